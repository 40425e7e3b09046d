#include "site/credentials_file.h"

#include "host/data_protection.h"
#include "host/private_profile.h"
#include "host/run_directory.h"
#include "text/codepage.h"

namespace qilan {

namespace {

Text numberName()
{
    return gbk("学号");
}

Text passwordName()
{
    return gbk("密码");
}

// The name as the program's text helpers strip it; a name with characters that GBK
// cannot hold is stripped the same way in UTF-16 instead of turning into "?".
QString nameWithoutExe(const QString& executable)
{
    const Text name = fromQString(executable);
    if (toQString(name) != executable) {
        return QString(executable).remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
    }
    return toQString(replacePairs(name, {{".exe", Text()}}));
}

} // namespace

QString configFilePath()
{
    return dataDirectory() + QLatin1Char('/') + nameWithoutExe(executableName()) + QStringLiteral("配置.ini");
}

RememberedCredentials loadCredentials(const QString& path)
{
    RememberedCredentials remembered;
    remembered.studentNumber = readProfileString(numberName(), numberName(), path);
    const Text stored = readProfileString(passwordName(), passwordName(), path);
    if (!isProtectedValue(stored)) {
        remembered.password = stored;
        return remembered;
    }
    bool ok = false;
    remembered.password = unprotectSecret(stored, &ok);
    remembered.passwordLost = !ok;
    return remembered;
}

void saveCredentials(const QString& path, const Text& studentNumber, const Text& password)
{
    writeProfileString(numberName(), numberName(), studentNumber, path);
    writeProfileString(passwordName(), passwordName(), protectSecret(password), path);
}

} // namespace qilan
