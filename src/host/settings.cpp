/*
 * Parses an INI file into a map of strings, from which getters produce typed values. Entries stay
 * plain text until a getter interprets them, and a malformed one falls back to its default there.
 * The getters read the map on each call, so a later setValue shows at once.
 */
#include "host/settings.h"

#include <QFile>

namespace qilan {

namespace {
constexpr int kDefaultPollIntervalMs = 300000;
}

Settings Settings::fromFile(const QString& path)
{
    Settings settings;
    settings.m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return settings;
    }
    // One key=value a line, UTF-8; only the [deployment] section is ours.
    bool inDeployment = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[') && line.endsWith(']')) {
            // Case counts here: "[ deployment ]" opens the section, while "[Deployment]" ends it
            // like any other header.
            inDeployment = line.mid(1, line.size() - 2).trimmed() == QLatin1String("deployment");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inDeployment || eq <= 0) {
            continue;
        }
        // Only the first "=" splits, so "a=b=c" stores "b=c" under "a". A repeated key keeps its
        // last value.
        settings.m_values[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return settings;
}

QString Settings::value(const QString& key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? QString() : it->second;
}

void Settings::setValue(const QString& key, const QString& value)
{
    m_values[key] = value;
}

QString Settings::smtpPassword() const
{
    const QByteArray fromEnvironment = qgetenv("QILAN_SMTP_PASSWORD");
    // An empty variable counts as unset, so it cannot blank out the file's password.
    if (!fromEnvironment.isEmpty()) {
        return QString::fromUtf8(fromEnvironment);
    }
    return value("smtpPassword");
}

int Settings::pollIntervalMs() const
{
    bool ok = false;
    const int ms = value("pollIntervalMs").toInt(&ok);
    // toInt fails on trailing text: "5000" gives 5000, but "5000ms", "0" and "-1" all give 300000.
    return ok && ms > 0 ? ms : kDefaultPollIntervalMs;
}

ClickInput Settings::clickInput() const
{
    const bool page = value("clickInput").compare(QLatin1String("page"), Qt::CaseInsensitive) == 0;
    return page ? ClickInput::Page : ClickInput::Pointer;
}

} // namespace qilan
