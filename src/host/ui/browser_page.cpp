#include "host/ui/browser_page.h"

#include "host/ui/web_message_dialog.h"

namespace qilan {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QWidget* dialogParent, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_dialogParent(dialogParent)
{
}

void BrowserPage::retireAfterMessage(QObject* owner)
{
    m_retiredOwner = owner;
    if (m_openMessage) {
        m_openMessage->reject();
    }
}

void BrowserPage::javaScriptAlert(const QUrl&, const QString& message)
{
    showMessage(message, false);
}

// Also asked for a page's leave-page question, with the engine's own wording.
bool BrowserPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    return showMessage(message, true);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // A page's script messages are the page's business; nothing is logged.
}

bool BrowserPage::showMessage(const QString& message, bool question)
{
    auto* dialog = new WebMessageDialog(message, question, m_dialogParent);
    m_openMessage = dialog;
    // The loop runs timers and input, among them the dismisser that answers this box
    // and possibly the closing of the view; see retireAfterMessage.
    const int answer = dialog->exec();
    delete m_openMessage; // null if its parent window went first
    if (m_retiredOwner) {
        m_retiredOwner->deleteLater();
    }
    return answer == QDialog::Accepted;
}

} // namespace qilan
