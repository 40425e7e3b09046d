#include "host/ui/browser_view.h"

#include "host/ui/browser_page.h"
#include "host/ui/browser_profile.h"

#include <QHideEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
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

// The engine's view tells its page that it is hidden whenever the widget is hidden,
// and many course players pause as soon as their page reads itself hidden. A study
// window is hidden on purpose while a single-video course plays, so the page goes
// on as a shown page does: the engine keeps it visible, and the page reads
// document.hidden false and never sees a visibilitychange. The engine itself says
// so, with no script of ours in the page's world, and timers, media and the frames
// it renders keep running as they do for a shown page.
class AlwaysVisibleWebView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void hideEvent(QHideEvent* event) override { QWidget::hideEvent(event); }
};

} // namespace

BrowserView::BrowserView(QWidget* parent)
    : QWidget(parent)
{
    m_view = new AlwaysVisibleWebView(this);
    m_page = new BrowserPage(browserProfile(), m_view, m_view);
    m_page->setZoomFactor(kMediumTextZoom);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_view->setPage(m_page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        m_painted = false;
        ++m_document;
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { m_loading = false; });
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
        // A view that has never been shown (the study window is created hidden) would
        // have its page start hidden as well. The engine takes this only once the page
        // has something to load.
        m_page->setVisible(true);
    }
}

QString BrowserView::currentAddress() const
{
    return m_page->url().toString(QUrl::FullyEncoded);
}

bool BrowserView::pageHasBeenPainted()
{
    if (m_painted || m_askingPainted) {
        return m_painted;
    }
    // The page's paint timing holds its first contentful paint once that has been
    // presented. Asked in a world of our own, out of the page's scripts' way.
    m_askingPainted = true;
    const quint64 document = m_document;
    QPointer<BrowserView> self(this);
    m_page->runJavaScript(QStringLiteral("performance.getEntriesByName('first-contentful-paint').length > 0"),
                          QWebEngineScript::ApplicationWorld, [self, document](const QVariant& answer) {
                              if (!self) {
                                  return;
                              }
                              self->m_askingPainted = false;
                              if (document == self->m_document && answer.toBool()) {
                                  self->m_painted = true;
                              }
                          });
    return false;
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
