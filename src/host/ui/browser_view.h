#pragma once
// The embedded browser control of the study and course windows.
#include <QString>
#include <QWidget>

class QWebEngineNewWindowRequest;
class QWebEngineView;

namespace qilan {

class BrowserPage;

class BrowserView : public QWidget {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    // Starts loading an http(s) address and returns at once; other schemes are ignored.
    void navigate(const QString& address);
    // The address of the document shown now; empty before the first navigation.
    QString currentAddress() const;
    // The last status text: the link under the pointer, or the address of a window the
    // page wanted to open.
    QString statusText() const { return m_statusText; }
    // The widget the page is drawn in, for timers bound to the browser's window. (It
    // hides QWidget::windowHandle on purpose: callers want the control, not a QWindow.)
    QWidget* windowHandle() const;
    QWebEngineView* webView() const { return m_view; }
    // True from the start of a navigation until its document has loaded (or failed).
    bool isLoading() const { return m_loading; }
    // True once the document shown now has been painted: the engine drops the input
    // sent to a page before its first paint. While not yet known, this asks the page
    // and returns false; the answer counts at a later call.
    bool pageHasBeenPainted();

    // On (the default), a link or script that wants a new window opens in this view
    // after newWindowRequested; off, the view only signals and the window is dropped.
    void setOpensNewWindowsInPlace(bool inPlace) { m_opensNewWindowsInPlace = inPlace; }
    bool opensNewWindowsInPlace() const { return m_opensNewWindowsInPlace; }

signals:
    // The page wants a new window; statusText() holds its address. No window opens.
    void newWindowRequested();

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

    QWebEngineView* m_view = nullptr;
    BrowserPage* m_page = nullptr;
    QString m_statusText;
    bool m_opensNewWindowsInPlace = true;
    bool m_loading = false;
    bool m_painted = false;
    bool m_askingPainted = false;
    quint64 m_document = 0; // counts the documents shown, so a late answer is not taken for a newer one
};

} // namespace qilan
