#pragma once
// Deployment settings: [deployment] of settings.ini in the run directory, or the
// file given by --settings PATH. A missing file or key is the empty text.
#include <QString>

#include <map>

namespace qilan {

class Settings {
public:
    static Settings& instance();

    void loadFile(const QString& path); // replaces all values
    QString filePath() const { return m_path; }

    QString value(const QString& key) const; // empty when absent
    void setValue(const QString& key, const QString& value); // tests and demos

    QString siteBaseUrl() const { return value("siteBaseUrl"); }
    QString noticePageUrl() const { return value("noticePageUrl"); }
    QString announcementPageUrl() const { return value("announcementPageUrl"); }
    QString smtpServer() const { return value("smtpServer"); }
    QString smtpUser() const { return value("smtpUser"); }
    // The environment's QILAN_SMTP_PASSWORD wins over the file. Never print it.
    QString smtpPassword() const;
    QString submitMailTo() const { return value("submitMailTo"); }
    QString submitMailFrom() const { return value("submitMailFrom"); }
    int pollIntervalMs() const; // 300000 unless set to a positive number

private:
    QString m_path;
    std::map<QString, QString> m_values;
};

} // namespace qilan
