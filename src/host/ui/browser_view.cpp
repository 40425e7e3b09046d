#include "host/ui/browser_view.h"

#include "host/ui/browser_page.h"
#include "host/ui/browser_profile.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace qilan {

namespace {

// The control's middle text size.
constexpr double kMediumTextZoom = 1.0;

QUrl navigableUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    QUrl url(trimmed, QUrl::TolerantMode);
    if (url.isRelative()) {
        url = QUrl::fromUserInput(trimmed);
    }
    // A page may name any address for a new window; a local file or a script address
    // opened from here would go around the engine's guard against pages reaching them.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return {};
    }
    return url;
}

} // namespace

BrowserView::BrowserView(QWidget* parent)
    : QWidget(parent)
{
    m_view = new QWebEngineView(this);
    m_page = new BrowserPage(browserProfile(), m_view, m_view);
    m_page->setZoomFactor(kMediumTextZoom);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_view->setPage(m_page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) { m_statusText = url; });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &BrowserView::onNewWindowRequested);
}

BrowserView::~BrowserView()
{
    if (m_page->hasOpenMessage()) {
        // The page's message box is still in its loop, somewhere down the stack: the
        // engine view and its page are set apart and go once that loop has returned.
        m_view->setParent(nullptr);
        m_page->retireAfterMessage(m_view);
    }
}

void BrowserView::navigate(const QString& address)
{
    const QUrl url = navigableUrl(address);
    if (!url.isEmpty()) {
        m_view->setUrl(url);
    }
}

QString BrowserView::currentAddress() const
{
    return m_page->url().toString(QUrl::FullyEncoded);
}

QWidget* BrowserView::windowHandle() const
{
    return m_view;
}

void BrowserView::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // The request is left unanswered, so the engine opens no window. The engine is in
    // the middle of creating one now: the answer comes once it is done.
    const QString address = request.requestedUrl().toString(QUrl::FullyEncoded);
    QTimer::singleShot(0, this, [this, address] {
        m_statusText = address;
        emit newWindowRequested();
        if (m_opensNewWindowsInPlace) {
            navigate(address);
        }
    });
}

} // namespace qilan
