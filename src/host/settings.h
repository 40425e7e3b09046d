#pragma once
// Deployment settings: [deployment] of settings.ini in the run directory, or the
// file given by --settings PATH. A missing file or key is the empty text. A plain
// value: the program reads it once and hands it to what uses it.
#include <QString>

#include <map>

namespace qilan {

// How the click automation clicks the play page.
enum class ClickInput {
    Pointer, // real clicks at screen points: the learner's pointer moves there
    Page,    // input events handed to the study page's view: the pointer stays put
};

class Settings {
public:
    // The values of the file; none when it cannot be read.
    static Settings fromFile(const QString& path);
    QString filePath() const { return m_path; }

    QString value(const QString& key) const; // empty when absent
    void setValue(const QString& key, const QString& value); // tests and demos

    QString siteBaseUrl() const { return value("siteBaseUrl"); }
    QString noticePageUrl() const { return value("noticePageUrl"); }
    QString announcementPageUrl() const { return value("announcementPageUrl"); }
    QString smtpServer() const { return value("smtpServer"); }
    // The name the mail server's certificate is checked against instead of smtpServer
    // (a server given by its address, or known by another name); empty: smtpServer.
    QString smtpTlsName() const { return value("smtpTlsName"); }
    // A PEM file of certificates trusted for the mail server besides the system's
    // (a private certificate authority); empty: the system's alone.
    QString smtpCaFile() const { return value("smtpCaFile"); }
    QString smtpUser() const { return value("smtpUser"); }
    // The environment's QILAN_SMTP_PASSWORD wins over the file. Never print it.
    QString smtpPassword() const;
    QString submitMailTo() const { return value("submitMailTo"); }
    QString submitMailFrom() const { return value("submitMailFrom"); }
    int pollIntervalMs() const; // 300000 unless set to a positive number
    // "page" (in any case) is ClickInput::Page; anything else, absent or empty
    // included, is the real pointer clicks.
    ClickInput clickInput() const;

private:
    QString m_path;
    std::map<QString, QString> m_values;
};

} // namespace qilan
