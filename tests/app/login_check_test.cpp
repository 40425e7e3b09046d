// The login check, the credit refresh and the course window against the simulated
// college site, with the real browser engine under Xvfb.
#include "site/credentials_file.h"
#include "host/settings.h"
#include "toolkit/window_toolkit.h"
#include "app/login_splash_window.h"
#include "app/main_window.h"
#include "app/main_window_description.h"
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "host/cookie_store.h"
#include "host/run_directory.h"
#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "site/ui/course_window.h"
#include "support/message_box_recorder.h"
#include "support/sim_site.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

namespace qilan {
namespace {

constexpr int kPageTimeoutMs = 20000;
constexpr const char* kNumber = "20260001";

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kPageTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// The program of the current test, at the current site.
Program*& currentProgram()
{
    static Program* program = nullptr;
    return program;
}

// The main window as its description lays it out, with the login and personal
// information buttons bound; start-up's notice fetches and the other subsystems stay
// out of these tests.
class TestMainWindow : public ToolkitWindow {
public:
    TestMainWindow() : ToolkitWindow(kMainWindow, mainWindowDescription())
    {
        bind("按钮1", loginCheck);
        bind("按钮4", refreshCredit);
        bind("按钮9", openCourseList);
    }

private:
    void bind(const char* name, void (*handler)(Program&))
    {
        if (auto* button = control<QAbstractButton>(name)) {
            connect(button, &QAbstractButton::clicked, this, [handler] { handler(*currentProgram()); });
        }
    }
};

struct SeenBox {
    QString text;
    QString title;
    int icon = kIconNone;
    bool splashGone = false;        // the splash had been asked to close when the box showed
    bool courseButtonShown = false; // 按钮9 when the box showed
    QString creditCaption;          // 标签7 when the box showed
    qint64 shownAtMs = 0;
};

// Answers the program's message boxes with OK and remembers what each one said and
// what the main window looked like at the moment it showed.
class BoxAnswerer {
public:
    BoxAnswerer() { m_clock.start(); }

    QList<SeenBox> boxes;

private:
    void note(const test::ShownBox& box)
    {
        ToolkitWindow* main = mainWindow();
        boxes << SeenBox{box.text,
                         box.title,
                         box.icon,
                         existingWindow(kLoginSplashWindow) == nullptr,
                         main && !main->control<QWidget>("按钮9")->isHidden(),
                         controlCaption(main, "标签7"),
                         m_clock.elapsed()};
    }

    QElapsedTimer m_clock;
    test::MessageBoxRecorder m_recorder{[this](const test::ShownBox& box) { note(box); }};
};

// Notes whether the splash window was ever shown.
class SplashWatcher : public QObject {
public:
    SplashWatcher() { qApp->installEventFilter(this); }
    ~SplashWatcher() override { qApp->removeEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<LoginSplashWindow*>(watched)) {
            shown = true;
        }
        return false;
    }
};

class LoginCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerWindowFactory(kMainWindow, [] { return new TestMainWindow(); });
        registerLoginSplashWindow();
        registerCourseWindow([] { return mainWindow(); });
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The remembered-credentials file goes to this test's folder.
        setExecutablePathOverride(m_dir.filePath(QStringLiteral("qilan-study")));
        ASSERT_TRUE(m_site.start()) << m_site.lastError().toStdString();
        Settings settings;
        settings.setValue("siteBaseUrl", m_site.baseUrl());
        m_program = std::make_unique<Program>(settings);
        currentProgram() = m_program.get();
        sharedCookieStore().clear();
        m_main = loadWindow(kMainWindow);
        ASSERT_NE(m_main, nullptr);
        setControlCaption(m_main, "编辑框1", QString::fromLatin1(kNumber));
        setControlCaption(m_main, "编辑框2", u("不相干的密码"));
    }

    void TearDown() override
    {
        for (WindowKind kind : {kCourseWindow, kLoginSplashWindow, kMainWindow}) {
            if (ToolkitWindow* w = existingWindow(kind)) {
                destroyWindow(w);
            }
        }
        // Queued closes of the splash land before the next test counts windows.
        EXPECT_TRUE(QTest::qWaitFor([] {
            const QWidgetList tops = QApplication::topLevelWidgets();
            return std::none_of(tops.begin(), tops.end(),
                                [](QWidget* w) { return qobject_cast<LoginSplashWindow*>(w) != nullptr; });
        }));
        setExecutablePathOverride(QString());
    }

    void setScenario(const QByteArray& json)
    {
        ASSERT_TRUE(m_site.setScenario(json)) << m_site.lastError().toStdString();
        ASSERT_TRUE(m_site.resetLog());
    }

    bool shown(const char* name) const { return !m_main->control<QWidget>(name)->isHidden(); }
    int currentTab() const { return m_main->control<QTabWidget>("选择夹1")->currentIndex(); }
    QString caption(const char* name) const { return controlCaption(m_main, name); }
    BrowserView* courseBrowser() const
    {
        ToolkitWindow* w = existingWindow(kCourseWindow);
        return w ? w->control<BrowserView>(kCourseBrowserName) : nullptr;
    }
    bool requested(const QString& path) { return !m_site.requestsTo(path).isEmpty(); }

    Program& program() { return *m_program; }

    QTemporaryDir m_dir;
    test::SimSite m_site;
    // Freed after TearDown has destroyed the windows bound to it.
    std::unique_ptr<Program> m_program;
    ToolkitWindow* m_main = nullptr;
};

const QByteArray kLoggedIn = R"({
    "learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
    "courses": [{"id": "1001", "name": "公务员职业道德", "type": "三分屏", "progress": 40}]
})";

TEST_F(LoginCheckTest, successTellsTheLearnerThenFillsThePersonalTab)
{
    setScenario(kLoggedIn);
    // As after a failed check: both buttons hidden, old captions.
    setControlVisible(m_main, "按钮4", false);
    setControlVisible(m_main, "按钮9", false);
    setControlCaption(m_main, "标签7", u("旧分"));
    m_main->setVisibleProperty(false); // the check shows the main window again

    SplashWatcher splash;
    BoxAnswerer answerer;
    QElapsedTimer clock;
    clock.start();
    loginCheck(program());
    const qint64 totalMs = clock.elapsed();

    ASSERT_EQ(answerer.boxes.size(), 1);
    const SeenBox& box = answerer.boxes[0];
    EXPECT_EQ(box.text, u("恭喜您成功登陆！"));
    EXPECT_EQ(box.title, u("登陆成功！"));
    EXPECT_EQ(box.icon, kIconInformation);
    EXPECT_TRUE(splash.shown);
    EXPECT_TRUE(box.splashGone);
    // The captions change only after the learner has dismissed the box.
    EXPECT_FALSE(box.courseButtonShown);
    EXPECT_EQ(box.creditCaption, u("旧分"));

    EXPECT_TRUE(shown("按钮4"));
    EXPECT_TRUE(shown("按钮9"));
    EXPECT_EQ(currentTab(), 1);
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_EQ(caption("标签7"), u("12.5分"));
    EXPECT_EQ(caption("标签5"), u("张三"));

    const QList<QJsonObject> requests = m_site.events("request");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().value("target").toString(), "/Login.aspx?Kick=True&UserId=20260001");
    EXPECT_EQ(m_site.requestsTo("/My/Statistics.aspx").size(), 3);
    EXPECT_EQ(requests.size(), 4);

    // The password plays no part with the site but is remembered, like the number.
    const RememberedCredentials remembered = loadCredentials(configFilePath());
    EXPECT_EQ(remembered.studentNumber, kNumber);
    EXPECT_EQ(remembered.password, gbk("不相干的密码"));

    std::cout << "login check: " << box.shownAtMs << " ms to the message box, " << totalMs - box.shownAtMs
              << " ms after it, " << totalMs << " ms in all\n";
}

// A page fetch waits while the window's events go on, so the learner can press 登陆
// again while the site is slow: the second press makes a whole check of its own, as two
// presses in a row do.
TEST_F(LoginCheckTest, secondPressDuringASlowCheckMakesASecondWholeCheck)
{
    setScenario(kLoggedIn);
    ASSERT_TRUE(m_site.mergeScenario(R"({"delayPaths": {"/My/Statistics.aspx": 600}})"));
    auto* loginButton = m_main->control<QAbstractButton>("按钮1");
    BoxAnswerer answerer;
    int boxesAtSecondPress = -1;
    QTimer::singleShot(200, m_main, [&] {
        boxesAtSecondPress = static_cast<int>(answerer.boxes.size());
        QTest::mouseClick(loginButton, Qt::LeftButton);
    });
    QTest::mouseClick(loginButton, Qt::LeftButton);

    EXPECT_EQ(boxesAtSecondPress, 0) << "the second press came before the first check had answered";
    ASSERT_EQ(answerer.boxes.size(), 2);
    for (const SeenBox& box : answerer.boxes) {
        EXPECT_EQ(box.text, u("恭喜您成功登陆！"));
        EXPECT_TRUE(box.splashGone);
    }
    EXPECT_EQ(m_site.requestsTo("/Login.aspx").size(), 2) << "one kick request per check";
    EXPECT_EQ(m_site.requestsTo("/My/Statistics.aspx").size(), 6) << "three reads per check";
    EXPECT_EQ(caption("标签7"), u("12.5分"));
    EXPECT_EQ(caption("标签5"), u("张三"));
    EXPECT_EQ(currentTab(), 1);
    EXPECT_TRUE(QTest::qWaitFor([] { return existingWindow(kLoginSplashWindow) == nullptr; }));
}

TEST_F(LoginCheckTest, failureWarnsAndHidesBothButtons)
{
    setScenario(R"({"learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": false}})");
    setControlVisible(m_main, "按钮9", true);
    setControlCaption(m_main, "标签5", u("李四"));
    setControlCaption(m_main, "标签7", u("3分"));

    BoxAnswerer answerer;
    loginCheck(program());

    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes[0].text, u("未成功登陆！\r\n请检查用户名、密码或网络后重试！"));
    EXPECT_EQ(answerer.boxes[0].title, u("登陆失败！"));
    EXPECT_EQ(answerer.boxes[0].icon, kIconWarning);
    EXPECT_TRUE(answerer.boxes[0].splashGone);

    EXPECT_FALSE(shown("按钮4"));
    EXPECT_FALSE(shown("按钮9"));
    EXPECT_EQ(currentTab(), 0);
    EXPECT_EQ(caption("标签5"), u("李四"));
    EXPECT_EQ(caption("标签7"), u("3分"));

    const QList<QJsonObject> requests = m_site.events("request");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().value("target").toString(), "/Login.aspx?Kick=True&UserId=20260001");
    EXPECT_EQ(m_site.requestsTo("/My/Statistics.aspx").size(), 1);
}

TEST_F(LoginCheckTest, unreachableSiteFailsTheCheck)
{
    m_site.stop();
    BoxAnswerer answerer;
    loginCheck(program());
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes[0].title, u("登陆失败！"));
    EXPECT_FALSE(shown("按钮4"));
}

TEST_F(LoginCheckTest, refreshCreditReadsOnlyTheStatisticsPage)
{
    setScenario(kLoggedIn);
    // No session yet: the site sends the login page and the credit is empty.
    refreshCredit(program());
    EXPECT_EQ(caption("标签7"), u("分"));

    program().site().sendKickRequest(kNumber);
    ASSERT_TRUE(m_site.resetLog());
    refreshCredit(program());
    EXPECT_EQ(caption("标签7"), u("12.5分"));
    const QList<QJsonObject> requests = m_site.events("request");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value("path").toString(), "/My/Statistics.aspx");
}

TEST_F(LoginCheckTest, courseWindowIsLaidOutBesideTheMainWindow)
{
    ToolkitWindow* window = loadWindow(kCourseWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u("课程选择"));
    EXPECT_EQ(window->minimumSize(), QSize(1031, 559)) << "1037 x 588 with its frame on Windows";
    EXPECT_EQ(window->maximumSize(), QSize(1031, 559));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE((flags & Qt::Tool) == Qt::Tool);
    EXPECT_EQ(window->x(), m_main->x() + 200);
    ASSERT_NE(courseBrowser(), nullptr);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return existingWindow(kCourseWindow) == nullptr; }, 2000))
        << "Esc does not close the course window";
}

// The course window opens 200 px right of the main window's left edge where it fits on
// the screen there; beside a main window in the middle of a 1280 px screen it would run
// 400 px off the right edge, and opens against that edge instead.
TEST_F(LoginCheckTest, courseWindowOpensBesideTheMainWindowWhereItFitsAndInsideTheScreenWhereNot)
{
    const QRect area = m_main->screen()->availableGeometry();
    struct Case {
        const char* name;
        int mainLeft;
        int expectedLeft;
    };
    const Case cases[] = {
        {"main window at the left", area.left(), area.left() + 200},
        {"main window centred", area.center().x() - m_main->width() / 2, area.right() + 1 - 1031},
    };
    ASSERT_LT(area.width(), (area.width() - m_main->width()) / 2 + 200 + 1031) << "the screen is too wide for the case";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_main->move(c.mainLeft, m_main->y());
        openCourseWindowAt(program().site().courseListPageAddress());
        ToolkitWindow* window = existingWindow(kCourseWindow);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->x(), c.expectedLeft);
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "+" << window->frameGeometry().width();
        destroyWindow(window);
    }
}

// Values cut out of the site's pages go into the labels as text: markup in them is
// shown as it stands, so a page can neither restyle the window nor put a link into it.
TEST_F(LoginCheckTest, markupInTheLearnersNameAndCreditIsShownAsText)
{
    const QString name = u("<b>张三</b><a href=\"http://127.0.0.1:9/\">点此</a>");
    const QString credit = u("<font color=\"blue\">12.5</font>");
    QJsonObject statistics{
        {"contentType", "text/html; charset=utf-8"},
        {"body", u("<html><body>尊敬的<span><span id=\"CurrentUser\">") + name +
                     u("</span></span>学员，学分修满<span class=\"font-red\"><strong>") + credit +
                     u("</strong></span>学分</body></html>")}};
    QJsonObject scenario{
        {"learner", QJsonObject{{"number", kNumber}, {"loggedIn", true}}},
        {"rawPages", QJsonObject{{"/My/Statistics.aspx", statistics}}},
    };
    setScenario(QJsonDocument(scenario).toJson(QJsonDocument::Compact));

    BoxAnswerer answerer;
    loginCheck(program());
    ASSERT_EQ(answerer.boxes.size(), 1);
    ASSERT_EQ(answerer.boxes[0].text, u("恭喜您成功登陆！"));

    struct Shown {
        const char* label;
        QString text;
    };
    for (const Shown& shown : {Shown{"标签5", name}, Shown{"标签7", credit + u("分")}}) {
        SCOPED_TRACE(shown.label);
        auto* label = m_main->control<QLabel>(shown.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), shown.text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // As drawn: every character of the markup takes its room on the label's line,
        // where rich text would draw only 张三点此 or 12.5分.
        EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(shown.text));
    }
}

TEST_F(LoginCheckTest, courseWindowShowsTheListAndKeepsNewWindowLinksInside)
{
    setScenario(kLoggedIn);
    program().site().sendKickRequest(kNumber); // the session the browser shares with the fetches
    ASSERT_TRUE(m_site.resetLog());

    openCourseList(program());
    ToolkitWindow* window = existingWindow(kCourseWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QString listAddress = m_site.baseUrl() + "/my/MyCourse.aspx?type=1";
    BrowserView* browser = courseBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->currentAddress() == listAddress; }));
    // The list shows the learner's own courses: the page came with the session.
    ASSERT_TRUE(waitUntil([&] {
        return m_site.requestsTo("/my/MyCourse.aspx").size() == 1 &&
               m_site.requestsTo("/my/MyCourse.aspx")[0].value("status").toInt() == 200;
    }));

    // "进入学习" targets a new window.
    bool loaded = false;
    QObject::connect(browser->webView(), &QWebEngineView::loadFinished, window, [&](bool) { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    int loadsStarted = 0;
    QObject::connect(browser->webView(), &QWebEngineView::loadStarted, window, [&] { ++loadsStarted; });
    QStringList requestedWindows;
    QObject::connect(browser, &BrowserView::newWindowRequested, window,
                     [&] { requestedWindows << browser->statusText(); });
    loaded = false;
    browser->webView()->page()->runJavaScript(
        QStringLiteral("document.querySelector('a[target=\"_blank\"]').click();"));
    const QString playAddress = m_site.baseUrl() + "/play/play.aspx?course_id=1001";
    ASSERT_TRUE(waitUntil([&] { return loaded && browser->currentAddress() == playAddress; }));
    // The page asks the site for one more address: once the site has it, a second,
    // needless navigation queued before it would have started too.
    browser->webView()->page()->runJavaScript(QStringLiteral("fetch('/after-the-play-page');"));
    ASSERT_TRUE(waitUntil([&] { return requested(QStringLiteral("/after-the-play-page")); }));
    EXPECT_EQ(loadsStarted, 1);
    EXPECT_EQ(existingWindow(kCourseWindow), window);
    EXPECT_EQ(m_site.requestsTo("/play/redirect.aspx").size(), 1);
    EXPECT_EQ(requestedWindows, QStringList{m_site.baseUrl() + "/play/redirect.aspx?course_id=1001&user_id=20260001"});

    // Pressed again while open: the same window, back on the list.
    openCourseList(program());
    EXPECT_EQ(existingWindow(kCourseWindow), window);
    EXPECT_TRUE(waitUntil([&] { return browser->currentAddress() == listAddress; }));
}

TEST_F(LoginCheckTest, siteLoginInsideTheProgramLetsTheCheckSucceed)
{
    setScenario(R"({"learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": false}})");
    openSiteLoginPage(program());
    BrowserView* browser = courseBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser->currentAddress() == m_site.baseUrl() + "/Login.aspx"; }));

    // The learner logs in on the site's own form.
    browser->navigate(m_site.baseUrl() + "/Login.aspx?login=20260001");
    ASSERT_TRUE(waitUntil([&] { return browser->currentAddress() == m_site.baseUrl() + "/My/Statistics.aspx"; }));

    BoxAnswerer answerer;
    loginCheck(program());
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.boxes[0].title, u("登陆成功！"));
    EXPECT_EQ(caption("标签5"), u("张三"));
}

} // namespace
} // namespace qilan
