// The publisher's notice and announcement pages, served over loopback: the values read
// out of them, start-up's update check and announcement, and the two buttons that open
// the tutorial and download pages.
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "host/settings.h"
#include "host/loopback_server.h"
#include "host/version_info.h"
#include "app/notice_test_support.h"
#include "services/notices.h"
#include "services/ui/url_opener.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>

#include <memory>
#include <mutex>

using namespace qilan;
using namespace qilan::test;

namespace {

const std::string kGbkYes = "\xCA\xC7";      // 是 in GBK
const std::string kUtf8Yes = "\xE6\x98\xAF"; // 是 in UTF-8
// Kept as UTF-8 so that one constant serves both sides: gbk() turns it into the bytes the page
// sends, and u() into the text the label must show.
const std::string kAnnouncementUtf8 = "本周新增三门必修课，请及时学习。";

// Serves /notice.html and /announce.html with whatever bytes the test puts in, and counts
// how often each was asked for.
class PublisherSite {
public:
    // Both routes are registered before the server starts, so no request can arrive before there
    // is a handler for it. The handlers run on the server's threads while the test thread swaps
    // pages and reads counters, so pages and counters are touched under m_mutex. They also hold a
    // plain pointer to this object, which therefore has to stay where it was built.
    PublisherSite()
    {
        m_server.server().Get("/notice.html", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            ++m_noticeRequests;
            response.set_content(m_notice, "text/html");
        });
        m_server.server().Get("/announce.html", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            ++m_announcementRequests;
            response.set_content(m_announcement, "text/html");
        });
        m_server.start();
    }

    // Page and counter change under one lock, so the counter tells how often the page now set was
    // asked for. A test that sets the page anew for a case can then expect an exact number without
    // subtracting earlier requests.
    void setNotice(std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_notice = std::move(bytes);
        m_noticeRequests = 0;
    }
    void setAnnouncement(std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_announcement = std::move(bytes);
        m_announcementRequests = 0;
    }
    int noticeRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_noticeRequests;
    }
    int announcementRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_announcementRequests;
    }
    std::string url(const std::string& path) const { return m_server.url(path); }

private:
    LoopbackServer m_server;
    std::mutex m_mutex;
    std::string m_notice;
    std::string m_announcement;
    int m_noticeRequests = 0;
    int m_announcementRequests = 0;
};

// Stands for a publisher that cannot be connected to, as opposed to PublisherSite, which answers
// even when its page is empty.
std::string unreachableUrl(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + path;
}

// A settings file that does not exist: every setting starts empty.
QString noSettingsFile()
{
    return QDir::temp().filePath(QStringLiteral("qilan-test-no-settings.ini"));
}

class NoticeTest : public ::testing::Test {
protected:
    // One server serves the whole suite, so a notice page set by one test is still there in the
    // next. A test that depends on the notice has to set its own; the announcement is put back by
    // SetUp.
    static void SetUpTestSuite()
    {
        registerServiceMainWindow();
        s_site = new PublisherSite;
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
    }

    // Settings are built anew for each test, so an address that a test pointed elsewhere does not
    // carry over to the next one.
    void SetUp() override
    {
        m_settings = Settings::fromFile(noSettingsFile());
        m_settings.setValue("noticePageUrl", QString::fromStdString(s_site->url("/notice.html")));
        m_settings.setValue("announcementPageUrl", QString::fromStdString(s_site->url("/announce.html")));
        s_site->setAnnouncement("<html><body><p>" + gbk(kAnnouncementUtf8) + "over</p></body></html>");
        // Records the address instead of starting a browser, and returns true so that the caller
        // takes it for a successful open. The lambda holds this fixture's pointer, so TearDown has
        // to put the previous opener back before the fixture is gone.
        m_previousOpener = setUrlOpener([this](const QUrl& url) {
            m_opened.push_back(url);
            return true;
        });
    }

    void TearDown() override
    {
        setUrlOpener(m_previousOpener);
        // A window is still here when a failed ASSERT left the test body early. It has to go, or
        // the next test would begin with it.
        if (ToolkitWindow* window = existingWindow(kMainWindow)) {
            destroyWindow(window);
        }
        // Runs what is still queued, so that work posted by this test is not carried out in the
        // middle of the next one.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The program as the current settings make it; made afresh, since the settings
    // change between cases.
    Program& program()
    {
        // The returned reference holds only until the next call, which destroys the Program behind
        // it. Settings therefore have to be changed before program() is called for a case, not
        // after.
        m_program = std::make_unique<Program>(m_settings);
        return *m_program;
    }

    // Declared before m_program, so the settings are destroyed after the program made from them.
    Settings m_settings;
    std::unique_ptr<Program> m_program;

    // Starts on tab 0, so that a later index of 5 can only come from the code under test and an
    // index of 0 shows that the tab was left alone.
    static ToolkitWindow* loadMainWindow()
    {
        ToolkitWindow* window = loadWindow(kMainWindow);
        window->control<QTabWidget>("选择夹1")->setCurrentIndex(0);
        return window;
    }

    static inline PublisherSite* s_site = nullptr;
    std::vector<QUrl> m_opened;
    UrlOpener m_previousOpener;
};

// ---- reading one value ----------------------------------------------------------

struct ValueCase {
    const char* name;
    std::string page;
    std::string start;
    std::string end;
    std::string expected;
};

// The page is percent-decoded first, then the first start marker is looked up, then the first end
// marker behind it. What lies between comes back byte for byte, with no trimming and no change of
// encoding. If either marker is missing, the result is empty.
TEST_F(NoticeTest, readNoticeValueCutsTheFirstValueOutOfTheDecodedPage)
{
    // "qlbanbenhao%3A2.0" holds the marker only once %3A has become a colon, which proves that
    // decoding comes before the search. In "</p>qlbanbenhao:3</p>" a search for the end from the
    // top of the page would stop at position 0 and lose the 3. The NUL case gives its length of 19
    // because a string built from the bare literal would end after the x.
    const ValueCase cases[] = {
        {"plain", "<p>jiaochengdizhi:http://a.example/t.html</p>", "jiaochengdizhi:", "</p>",
         "http://a.example/t.html"},
        {"percent-encoded value", "<p>qlbanbenhao:1%2E0%2E0%2E0</p>", "qlbanbenhao:", "</p>", "1.0.0.0"},
        {"percent-encoded GBK", "qlshifouxiaohui%CA%C7</p>", "qlshifouxiaohui", "</p>", kGbkYes},
        {"percent-encoded marker", "qlbanbenhao%3A2.0</p>", "qlbanbenhao:", "</p>", "2.0"},
        {"first of two start markers", "qlbanbenhao:0.9</p>qlbanbenhao:1.0.0.0</p>", "qlbanbenhao:", "</p>", "0.9"},
        {"end marker only after the start", "</p>qlbanbenhao:3</p>", "qlbanbenhao:", "</p>", "3"},
        {"no trimming", "qlbanbenhao: 1.0 </p>", "qlbanbenhao:", "</p>", " 1.0 "},
        {"exact case", "QLBANBENHAO:1.0</p>", "qlbanbenhao:", "</p>", ""},
        {"end marker missing", "qlbanbenhao:1.0.0.0", "qlbanbenhao:", "</p>", ""},
        {"start marker missing", "<p>1.0.0.0</p>", "qlbanbenhao:", "</p>", ""},
        {"text after a NUL byte is not part of the page", std::string("x\0qlbanbenhao:1</p>", 19),
         "qlbanbenhao:", "</p>", ""},
        {"GBK bytes as they arrive", "<p>" + gbk("公告内容") + "over", "<p>", "over", gbk("公告内容")},
    };
    for (const ValueCase& c : cases) {
        s_site->setNotice(c.page);
        EXPECT_EQ(readNoticeValue(s_site->url("/notice.html"), c.start, c.end), c.expected) << c.name;
    }
    // A failed fetch gives the same empty string as a missing marker, so callers cannot tell the
    // two apart. That is why the start-up test below expects the update box for an unreachable
    // page too.
    EXPECT_EQ(readNoticeValue(unreachableUrl("/notice.html"), "qlbanbenhao:", "</p>"), "");
}

// ---- start-up: update check, then announcement ------------------------------------

struct UpdateCase {
    const char* name;
    std::string notice; // empty: the page is unreachable
    // Stands for the box and for the move to the last tab, which are expected together.
    bool updateBox;
    bool quits;
};

// Each case runs the whole start-up once with a new window and a new Program, then looks at the
// state twice: directly after showStartUpNotices, and again after the queued events have run,
// since a quitting window disappears in two steps.
TEST_F(NoticeTest, startUpChecksForUpdateThenFillsTheAnnouncement)
{
    // The cases are written against this version; with another one "equal versions" would no
    // longer be equal, so the test stops here.
    ASSERT_EQ(ownFileVersion(), "1.0.0.0");
    const std::string quitFlag = "<p>qlshifouxiaohui" + kGbkYes + "</p>";
    const UpdateCase cases[] = {
        {"equal versions, quit flag set", "<p>qlbanbenhao:1.0.0.0</p>" + quitFlag, false, false},
        {"newer version, no quit flag", "<p>qlbanbenhao:1.0.0.1</p>", true, false},
        {"newer version, quit flag set", "<p>qlbanbenhao:1.0.0.1</p>" + quitFlag, true, true},
        {"older version, quit flag set", quitFlag + "<p>qlbanbenhao:0.9</p>", true, true},
        {"quit flag with a colon", "<p>qlbanbenhao:1.0.0.1</p><p>qlshifouxiaohui:" + kGbkYes + "</p>", true, false},
        {"quit flag with a space", "<p>qlbanbenhao:1.0.0.1</p><p>qlshifouxiaohui" + kGbkYes + " </p>", true, false},
        {"quit flag in UTF-8", "<p>qlbanbenhao:1.0.0.1</p><p>qlshifouxiaohui" + kUtf8Yes + "</p>", true, false},
        {"quit flag percent-encoded", "<p>qlbanbenhao:2</p><p>qlshifouxiaohui%CA%C7</p>", true, true},
        {"version percent-encoded", "<p>qlbanbenhao:1%2E0%2E0%2E0</p>" + quitFlag, false, false},
        {"version in other case letters", "<p>QLBANBENHAO:1.0.0.0</p>", true, false},
        {"version marker without end", "<p>qlbanbenhao:1.0.0.0", true, false},
        {"version with trailing space", "<p>qlbanbenhao:1.0.0.0 </p>", true, false},
        {"unreachable page", "", true, false},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the same page again puts its request counter back to zero, which the exact count
        // of 1 further down relies on.
        s_site->setAnnouncement("<html><body><p>" + gbk(kAnnouncementUtf8) + "over</p></body></html>");
        const bool reachable = !c.notice.empty();
        if (reachable) {
            s_site->setNotice(c.notice);
        } else {
            s_site->setNotice("");
            m_settings.setValue("noticePageUrl", QString::fromStdString(unreachableUrl("/notice.html")));
        }
        // The QPointer turns null when the window object is destroyed, which lets the checks below
        // tell a closed window from one that is still waiting to be deleted.
        QPointer<ToolkitWindow> window = loadMainWindow();
        auto* tabs = window->control<QTabWidget>("选择夹1");
        int tabWhileBoxShown = -1;
        // The callback runs while the box is up, the only moment at which the order of box and tab
        // change can be seen. Without a box the index stays at -1.
        MessageBoxRecorder boxes([&](const ShownBox&) { tabWhileBoxShown = tabs->currentIndex(); });

        showStartUpNotices(program());

        if (reachable) {
            EXPECT_EQ(s_site->noticeRequests(), 1) << "one fetch gives version and quit flag";
        }
        // Has to stop the case on a mismatch, since front() below needs a box to be there.
        ASSERT_EQ(boxes.boxes().size(), c.updateBox ? 1u : 0u);
        if (c.updateBox) {
            const ShownBox& box = boxes.boxes().front();
            EXPECT_EQ(box.text, u("软件有更新，可以点击更新选项下载最新版！"));
            EXPECT_EQ(box.title, u("信息："));
            EXPECT_EQ(box.icon, kIconInformation);
            EXPECT_EQ(box.buttons, 0) << "OK alone";
            EXPECT_FALSE(box.hasOwner);
            EXPECT_EQ(tabWhileBoxShown, 0) << "the tab changes only after OK";
        }
        ASSERT_TRUE(window) << "the window goes at the next dispatch, not inside start-up";
        // Tabs count from 0, so 5 is the sixth and last tab of the test window's description.
        EXPECT_EQ(tabs->currentIndex(), c.updateBox ? 5 : 0);
        EXPECT_EQ(s_site->announcementRequests(), 1);
        EXPECT_EQ(window->control<QLabel>("标签19")->text(), u(kAnnouncementUtf8.c_str()))
            << "the announcement is filled also when the window is about to close";
        // A quitting window is no longer found by name at this point, although the assertion above
        // has just shown that the object still exists.
        EXPECT_EQ(existingWindow(kMainWindow) == nullptr, c.quits);

        // Lets the pending deletion of a quitting window happen; a window that stays must survive
        // the same dispatch.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.isNull(), c.quits);
        if (!reachable) {
            m_settings.setValue("noticePageUrl", QString::fromStdString(s_site->url("/notice.html")));
        }
        // After a quit the pointer is already null and there is nothing left to destroy. Otherwise
        // the window is removed here so that the next case loads its own.
        if (window) {
            destroyWindow(window);
        }
    }
}

struct AnnouncementCase {
    const char* name;
    std::string page; // empty: unreachable
    QString expected;
};

// Uses the same cutting rule with "<p>" and "over" as markers, and adds what happens between the
// bytes and the label: GBK becomes Unicode and a CR LF pair becomes a single line feed. The blank
// before "over" belongs to the text, so "<p>a over" gives "a ".
TEST_F(NoticeTest, announcementIsTheTextBetweenTheFirstParagraphAndOver)
{
    s_site->setNotice("<p>qlbanbenhao:1.0.0.0</p>");
    const AnnouncementCase cases[] = {
        {"Chinese text", "<p>" + gbk("今晚维护，暂停学习") + "over", u("今晚维护，暂停学习")},
        {"first paragraph only", "<p>a over<p>b over", QStringLiteral("a ")},
        {"markup shown as it stands", "<p>1<b>2</b>over", QStringLiteral("1<b>2</b>")},
        {"two lines", "<p>one\r\ntwo over", QStringLiteral("one\ntwo ")},
        {"no over", "<p>nothing ends this", QString()},
        {"no paragraph", "just text over", QString()},
        {"unreachable", "", QString()},
    };
    for (const AnnouncementCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.page.empty()) {
            m_settings.setValue("announcementPageUrl",
                                          QString::fromStdString(unreachableUrl("/announce.html")));
        } else {
            s_site->setAnnouncement(c.page);
        }
        ToolkitWindow* window = loadMainWindow();
        auto* label = window->control<QLabel>("标签19");
        // Filled beforehand, so that the cases expecting an empty label prove that it was cleared
        // and not merely left untouched.
        label->setText(QStringLiteral("left over from before"));
        showAnnouncement(program());
        EXPECT_EQ(label->text(), c.expected);
        // With Qt's automatic format a text such as "1<b>2</b>" could be rendered as markup; plain
        // text keeps the tags visible.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        destroyWindow(window);
        // Undoes the unreachable address for the next case; for the other cases it changes
        // nothing.
        m_settings.setValue("announcementPageUrl", QString::fromStdString(s_site->url("/announce.html")));
    }
}

// ---- the tutorial and update buttons ---------------------------------------------

struct OpenCase {
    const char* name;
    std::string address; // between the marker and "</p>"
    QString opened;      // empty: nothing opens
};

// Runs the same addresses through both buttons, since each reads its own marker from the shared
// notice page.
TEST_F(NoticeTest, buttonsOpenOnlyWebAddressesFromTheNoticePage)
{
    const OpenCase cases[] = {
        {"http", "http://help.example/tutorial.html", QStringLiteral("http://help.example/tutorial.html")},
        {"https with query", "https://help.example/t?a=1&b=2", QStringLiteral("https://help.example/t?a=1&b=2")},
        {"percent-encoded on the page", "http%3A//help.example/x", QStringLiteral("http://help.example/x")},
        {"ftp", "ftp://help.example/file", QString()},
        {"local path", "/usr/bin/xterm", QString()},
        {"windows path", "C:\\Windows\\system32\\calc.exe", QString()},
        {"file scheme", "file:///etc/passwd", QString()},
        {"javascript", "javascript:alert(1)", QString()},
        {"no host", "http:///etc/passwd", QString()},
        {"blank inside", "http://help.example/a b", QString()},
        {"leading blank", " http://help.example/", QString()},
        {"empty", "", QString()},
    };
    struct Button {
        const char* marker;
        void (*handler)(Program&);
    };
    const Button buttons[] = {{"jiaochengdizhi:", openTutorialPage}, {"qlgengxinwangzhi:", openUpdatePage}};
    for (const Button& button : buttons) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(std::string(button.marker) + " " + c.name);
            // The other button's address on the same page must not be the one opened.
            s_site->setNotice(
                "<p>" + std::string(button.marker) + c.address + "</p><p>" +
                (button.marker == std::string("jiaochengdizhi:") ? "qlgengxinwangzhi:" : "jiaochengdizhi:") +
                "http://other.example/</p>");
            // m_opened belongs to the fixture and would otherwise still hold the addresses opened
            // by earlier cases.
            m_opened.clear();
            MessageBoxRecorder boxes;
            button.handler(program());
            EXPECT_TRUE(boxes.boxes().empty());
            if (c.opened.isEmpty()) {
                // The message after << is evaluated only when the check fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(m_opened.empty()) << m_opened.front().toString().toStdString();
            } else {
                ASSERT_EQ(m_opened.size(), 1u);
                EXPECT_EQ(m_opened.front(), QUrl(c.opened));
            }
        }
    }
}

// No address is remembered between clicks: the page is changed between two calls, and the second
// call must already see the new one.
TEST_F(NoticeTest, eachClickFetchesTheNoticePageAgain)
{
    s_site->setNotice("<p>jiaochengdizhi:http://help.example/1</p>");
    openTutorialPage(program());
    s_site->setNotice("<p>jiaochengdizhi:http://help.example/2</p><p>jiaochengdizhi:http://help.example/3</p>");
    openTutorialPage(program());
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened[0], QUrl("http://help.example/1"));
    EXPECT_EQ(m_opened[1], QUrl("http://help.example/2")) << "the first of two addresses counts";

    m_settings.setValue("noticePageUrl", QString::fromStdString(unreachableUrl("/notice.html")));
    MessageBoxRecorder boxes;
    openUpdatePage(program());
    // Still the two addresses from before: with the page out of reach the button opens nothing,
    // not even an address read earlier, and shows no box.
    EXPECT_EQ(m_opened.size(), 2u);
    EXPECT_TRUE(boxes.boxes().empty());
}

} // namespace
