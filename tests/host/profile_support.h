#pragma once
// Helpers for tests of files the program writes beside itself.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qilan::testing {

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs check in a child process that cannot override file permissions: root ignores
// a read-only directory, so a child of root becomes "nobody" first. The result is
// whether check returned true.
inline bool runUnprivileged(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qilan::testing
