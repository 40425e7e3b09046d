#pragma once
// The page behind a BrowserView: shows the page's message boxes in the program's own
// box and keeps the engine's console quiet.
#include <QPointer>
#include <QWebEnginePage>

namespace qilan {

class WebMessageDialog;

class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, QWidget* dialogParent, QObject* parent = nullptr);

    bool hasOpenMessage() const { return !m_openMessage.isNull(); }
    // Called when the view goes away while a message box of this page waits for an
    // answer: the box is cancelled, and `owner` (which owns this page) is deleted once
    // the box's loop has returned, not under its feet.
    void retireAfterMessage(QObject* owner);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    bool showMessage(const QString& message, bool question);

    QPointer<QWidget> m_dialogParent;
    QPointer<WebMessageDialog> m_openMessage;
    QPointer<QObject> m_retiredOwner;
};

} // namespace qilan
