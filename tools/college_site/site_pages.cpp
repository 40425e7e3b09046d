/*
 * Builds complete HTML pages as UTF-8 strings from the scenario's learner, courses and notice
 * settings, keeping no state between calls. The ordinary pages join the shared banner, and where
 * needed the menu and welcome line, to a body of their own and hand it to page(). The player,
 * error, notice and announcement pages write their whole frame themselves. Either way withCrlf
 * runs last over the finished string, so the builders write plain line feeds. The player page also
 * carries a script that measures its own playing time and reports it by heartbeats, media events,
 * clicks and dialog answers.
 */
#include "site_pages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qilan::sim {

namespace {

// toStdString gives UTF-8 whatever the locale, which matches the charset in the page heads. It
// escapes nothing; htmlEscape builds on it for text that may hold markup characters.
std::string u8(const QString& s)
{
    return s.toStdString();
}

// The title goes in unescaped, which holds as long as callers pass fixed titles, as the ones here
// do. A title taken from a course or a request would have to go through htmlEscape first.
std::string pageHead(const std::string& title, const std::string& extraStyle = {})
{
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
           "<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
           "<title>" +
           title +
           " - 栖岚市公务员网络学院</title>\n"
           "<style type=\"text/css\">\n"
           "body { margin: 0; font-family: \"Microsoft YaHei\", SimSun, sans-serif; font-size: 14px; "
           "background: #f2f5f9; }\n"
           "#header { background: #1f4e87; color: #fff; font-size: 22px; padding: 14px 24px; }\n"
           "#menu { background: #dbe6f3; padding: 6px 24px; }\n"
           "#main { padding: 16px 24px; }\n"
           ".font-red { color: #c00; }\n"
           ".list4 { list-style: none; height: 28px; line-height: 28px; border-bottom: 1px dashed #bbb; "
           "width: 960px; }\n" +
           extraStyle +
           "</style>\n"
           "</head>\n";
}

std::string banner()
{
    return "<div id=\"header\">栖岚市公务员网络学院</div>\n";
}

// The course link's exact spelling, with a lower-case "/my/", is repeated in finishedPage, so a
// change of address has to be made in both places.
std::string menu()
{
    return "<div id=\"menu\"><a href=\"/Default.aspx\">首页</a> | <a href=\"/My/Statistics.aspx\">学习统计</a> | "
           "<a href=\"/my/MyCourse.aspx?type=1\">我的课程</a> | <a href=\"/Logout.aspx\">退出登录</a></div>\n";
}

// Only the name sits inside the inner span, so looking up ctl00_CurrentUser yields the bare name
// without the greeting around it.
std::string welcome(const Learner& learner)
{
    return "<div class=\"top\"><span class=\"welcome\">尊敬的<span id=\"ctl00_CurrentUser\">" +
           htmlEscape(learner.name) + "</span></span>学员，欢迎您登录栖岚市公务员网络学院！</div>\n";
}

// head must already be closed with </head>, as pageHead leaves it, and body must be only the
// inside of the body element, because the tags around it are written here. Line ends are converted
// once over the joined text.
std::string page(const std::string& head, const std::string& body)
{
    return withCrlf(head + "<body>\n" + body + "</body>\n</html>\n");
}

} // namespace

// The single quote is left alone, so an escaped value may stand in text or in a double-quoted
// attribute, but not in a single-quoted one.
std::string htmlEscape(const QString& text)
{
    std::string out;
    // Going byte by byte is enough for UTF-8: each byte of a multi-byte character is 0x80 or above
    // and cannot be mistaken for one of the four ASCII characters. Since each input byte is looked
    // at once, the "&" of an entity just written is not escaped again.
    for (char c : u8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Running it twice changes nothing more: "a\nb" becomes "a\r\nb", and that comes back as it is. A
// carriage return without a line feed is kept unchanged.
std::string withCrlf(const std::string& text)
{
    std::string out;
    // The sixteenth on top is room for the added carriage returns. A 1600-byte page has space for
    // 100 of them; with more lines than that the string just grows.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The look back is into the input, not into out, so a carriage return added a moment ago
        // does not count. The test for i == 0 keeps a text that starts with a line feed from
        // reading before its beginning.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

// The learner is used only when signedIn is true. A signed-out visitor gets neither the menu nor a
// name, just a link to the login page.
std::string homePage(const Learner& learner, bool signedIn)
{
    std::string body = banner();
    if (signedIn) {
        body += menu() + "<div id=\"main\">\n" + welcome(learner) + "</div>\n";
    } else {
        body += "<div id=\"main\">\n<p>您尚未登录。<a href=\"/Login.aspx\">登录学院</a></p>\n</div>\n";
    }
    return page(pageHead("首页"), body);
}

// returnUrl travels in the form's own action address, so it comes back with the post without a
// hidden field. An empty returnUrl or message leaves its part out altogether.
std::string loginPage(const Learner& learner, const std::string& message, const std::string& returnUrl)
{
    std::string action = "/Login.aspx";
    if (!returnUrl.empty()) {
        // The escaping is for the attribute the address stands in, and the browser undoes it
        // before posting. A value such as /my/MyCourse.aspx?type=1 holds none of the four
        // characters and passes unchanged.
        action += "?ReturnUrl=" + htmlEscape(QString::fromStdString(returnUrl));
    }
    std::string body = banner() + "<div id=\"main\">\n";
    if (!message.empty()) {
        body += "<p class=\"font-red\">" + message + "</p>\n";
    }
    // A browser submits fields by their name attributes, so the names, not the matching ids,
    // decide what the post contains. The demonstration link below the form carries the learner
    // number in a plain GET instead and needs no typing.
    body += "<form name=\"aspnetForm\" method=\"post\" action=\"" + action +
            "\" id=\"aspnetForm\">\n"
            "<table>\n"
            "<tr><td>学员编号：</td><td><input name=\"txtUserName\" type=\"text\" id=\"txtUserName\" /></td></tr>\n"
            "<tr><td>密　　码：</td><td><input name=\"txtPassword\" type=\"password\" id=\"txtPassword\" /></td></tr>\n"
            "<tr><td></td><td><input type=\"submit\" name=\"btnLogin\" value=\"登录\" id=\"btnLogin\" /></td></tr>\n"
            "</table>\n"
            "</form>\n"
            "<p>演示学员：<a href=\"/Login.aspx?login=" +
            htmlEscape(learner.number) + "\">以 " + htmlEscape(learner.number) + " 登录</a></p>\n</div>\n";
    return page(pageHead("学员登录"), body);
}

// Both course counts are taken from the list passed in at the time of the call, while the credit
// is the learner's own text, printed as set and not added up from the finished courses. The demo
// scenario gives 3 chosen and 0 finished.
std::string statisticsPage(const Learner& learner, const std::vector<Course>& courses)
{
    int finished = 0;
    for (const Course& c : courses) {
        finished += c.finished() ? 1 : 0;
    }
    std::string body = banner() + menu() + "<div id=\"main\">\n" + welcome(learner) +
                       "<div class=\"stat\">\n"
                       "<p>学员编号：" +
                       htmlEscape(learner.number) +
                       "</p>\n"
                       "<p>已选课程<span class=\"font-red\"><strong>" +
                       std::to_string(courses.size()) + "</strong></span>门，已完成<span class=\"font-red\"><strong>" +
                       std::to_string(finished) +
                       "</strong></span>门。</p>\n"
                       "<p>本年度学分修满<span class=\"font-red\"><strong>" +
                       htmlEscape(learner.credit) +
                       "</strong></span>学分。</p>\n"
                       "</div>\n</div>\n";
    return page(pageHead("学习统计"), body);
}

// listed is shown in the order given and without filtering, so the caller decides which courses
// belong on the page. Links are absolute: base is put straight before paths that begin with "/",
// which is why it must not end in one.
std::string courseListPage(const std::string& base, const Learner& learner, const std::vector<Course>& listed)
{
    std::string body =
        banner() + menu() + "<div id=\"main\">\n" + welcome(learner) + "<div class=\"course-list\">\n<ul>\n";
    // The empty notice is a list item too, so the list element is never left without content.
    if (listed.empty()) {
        body += "<li class=\"empty\">您还没有选择需要学习的课程。</li>\n";
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Course& c = listed[i];
        // Pads to at least two digits so the ids follow one pattern: row 7 gives ctl07, row 12
        // gives ctl12, and row 100 simply gives ctl100. Counting starts at 0, so the first row is
        // ctl00.
        const std::string index = (i < 10 ? "0" : "") + std::to_string(i);
        // The id goes into the addresses unescaped. That relies on readCourse, which lets only
        // decimal digits through.
        const std::string id = u8(c.id);
        // A whole number from 0 to 100, used both as the bar's width in pixels and as the printed
        // percentage. With 42000 ms studied of 120000 it is 35 in both places.
        const std::string pct = std::to_string(c.progress());
        body += "<li class=\"list4\"><span style=\"float: left;\"><a href=\"" + base +
                "/course/Course.aspx?course_id=" + id + "\">" + htmlEscape(c.name) +
                "</a></span><span style=\"float: right;\">类型：<span id=\"ctl00_rptCourseList_ctl" + index +
                "_lab_courseTypeName\">" + htmlEscape(c.type) + "</span>　学分：" + htmlEscape(c.score) +
                "　进度：<img src='/images/bar.gif' width='" + pct + "' height='10' alt='' /> " + pct +
                "%　<a href=\"" + base + "/play/redirect.aspx?course_id=" + id +
                "&amp;user_id=" + htmlEscape(learner.number) + "\" target=\"_blank\">进入学习</a></span></li>\n";
    }
    body += "</ul>\n</div>\n</div>\n";
    return page(pageHead("我的课程"), body);
}

// A null course is an ordinary case here and gives a page with a "not found" sentence inside the
// same frame, so callers can pass the result of findCourse directly.
std::string coursePage(const Course* course)
{
    std::string body = banner() + "<div id=\"main\">\n";
    if (!course) {
        body += "<p>未找到该课程。</p>\n";
    } else {
        // Each value has a span with an id of its own, so it can be read without the label beside
        // it. The duration goes through QString::number, which writes 600 as "600" and 0.5 as
        // "0.5", where std::to_string on a double would add six decimals.
        body += "<table class=\"course\">\n"
                "<tr><td>课程名称：</td><td><span id=\"lbCourseName\">" +
                htmlEscape(course->name) +
                "</span></td></tr>\n"
                "<tr><td>课程学分：</td><td><span id=\"lbScore\">" +
                htmlEscape(course->score) +
                "</span></td></tr>\n"
                "<tr><td>课程类型：</td><td><span id=\"lbCourseType\">" +
                htmlEscape(course->type) +
                "</span></td></tr>\n"
                "<tr><td>学习时长：</td><td><span id=\"lbDuration\">" +
                u8(QString::number(course->requiredSeconds)) + "</span> 秒</td></tr>\n</table>\n";
    }
    body += "</div>\n";
    return page(pageHead("课程信息"), body);
}

// The player. Like the college's own, it is a <video> that has to really play: study
// time is reported as playing only while the media's clock moves, so a browser that
// refuses to play without a gesture, a page that pauses when hidden, or a start click
// that misses all show up as time not credited. Every point the study window clicks
// lands on an element; the pause overlay covers all of them, and on a three-split
// page only the start click hits the start button.
std::string playPage(const Course& course, int heartbeatMs)
{
    // The type is compared as exact text. Any other wording, even an unknown one, gets the
    // three-split page with its start button, and only this one gets the wide video that starts by
    // itself.
    const bool singleVideo = course.type == QStringLiteral("单视频");
    // The script looks only at the front of this list, so the steps must be in order of atMs;
    // readCourse sorts them. A step with atMs 0 is due at the first beat, before any play. A beat
    // that showed a box is reported as "dialog" and adds no playing time.
    QJsonArray dialogs;
    for (const DialogStep& d : course.dialogs) {
        dialogs.append(QJsonObject{{"atMs", d.atMs}, {"kind", d.kind}, {"text", d.text}});
    }
    // What the script knows of the course. The time already credited is not among it: the script
    // counts playedMs from 0 on each load, so dialogs and pauses are timed by play on this page.
    // Reopening a course with 42 s credited still brings a 5 s dialog after 5 s of new play.
    const QJsonObject config{
        {"courseId", course.id},
        {"heartbeatMs", heartbeatMs},
        {"pauseEveryMs", course.pauseEveryMs},
        {"dialogs", dialogs},
        {"requiredSeconds", course.requiredSeconds},
        {"singleVideo", singleVideo},
        {"pauseWhenHidden", course.pauseWhenHidden},
    };
    // JSON written this way is also a valid JavaScript literal, so it can be pasted after "var cfg
    // =" with quotes and line breaks in the texts already escaped.
    std::string configJson = QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString();
    // An HTML parser ends a script element at "</script" even inside a string, so a dialog text
    // holding it would cut the script short. Writing "<\/" hides it from the parser, while
    // JavaScript reads "\/" as "/". The replacement is three characters long, hence the step of 3
    // past it.
    for (std::size_t at = configJson.find("</"); at != std::string::npos; at = configJson.find("</", at + 3)) {
        configJson.replace(at, 2, "<\\/");
    }
    const std::string id = u8(course.id);

    // The page has a fixed size and no scrolling, so a point clicked in the window stays the same
    // point in the layout. The start button spans x 632 to 692 and y 501 to 531, inside the
    // overlay's 320 to 840 and 220 to 560; the overlay's higher z-index therefore makes it take
    // clicks meant for the button. Without side panes, video and controls stretch to 1116 px and
    // end at x 1126, where the panes would otherwise end.
    const std::string style =
        "html, body { width: 1136px; height: 608px; overflow: hidden; background: #e8eef5; }\n"
        ".pane { position: absolute; box-sizing: border-box; border: 1px solid #9ab; margin: 0; }\n"
        "#top { left: 0; top: 0; width: 1136px; height: 44px; background: #1f4e87; color: #fff; font-size: 18px; "
        "line-height: 44px; padding-left: 16px; }\n"
        "#video { left: 10px; top: 52px; height: 444px; background: #111; color: #ccc; text-align: center; "
        "overflow: hidden; }\n"
        "#media { position: absolute; left: 0; top: 0; width: 100%; height: 100%; background: #000; }\n"
        "#video .clock { position: absolute; left: 0; right: 0; top: 180px; font-size: 40px; z-index: 1; }\n"
        "#slides { left: 720px; top: 52px; width: 406px; height: 300px; background: #fff; padding: 12px; }\n"
        "#outline { left: 720px; top: 360px; width: 406px; height: 238px; background: #fff; padding: 4px 12px; }\n"
        "#controls { left: 10px; top: 496px; height: 102px; background: #dde4ee; padding: 12px; }\n"
        "#start { position: absolute; left: 632px; top: 501px; width: 60px; height: 30px; z-index: 5; margin: 0; "
        "padding: 0; box-sizing: border-box; font-size: 13px; }\n"
        "#overlay { position: absolute; left: 320px; top: 220px; width: 520px; height: 340px; z-index: 10; "
        "display: none; background: rgba(0, 0, 0, 0.78); color: #fff; text-align: center; }\n"
        "#overlay p { margin-top: 96px; font-size: 20px; }\n"
        "#resume { font-size: 28px; padding: 10px 40px; }\n" +
        std::string(singleVideo ? "#video { width: 1116px; }\n#controls { width: 1116px; }\n"
                                : "#video { width: 700px; }\n#controls { width: 700px; }\n");

    // With loop, study time can run longer than the media itself. The script's test for a moving
    // clock asks only whether the position differs from the last one, so the jump back to the
    // start still counts as play. Autoplay is given to the single video alone, and the script
    // takes it away again when the page opens hidden and should pause then.
    std::string body = "<div id=\"top\" class=\"pane\">栖岚市公务员网络学院　正在学习：" + htmlEscape(course.name) +
                       "（" + htmlEscape(course.type) + "）</div>\n" +
                       "<div id=\"video\" class=\"pane\"><video id=\"media\" src=\"/play/media?course_id=" + id +
                       "\" preload=\"auto\" loop" + (singleVideo ? " autoplay" : "") +
                       "></video><div class=\"clock\" id=\"clock\">00:00</div></div>\n";
    // These panes take the space to the right of the 700 px video. They are fixed text and the
    // script does not touch them.
    if (!singleVideo) {
        body += "<div id=\"slides\" class=\"pane\"><h3>讲义</h3><p>本课程讲义随视频同步显示。</p></div>\n"
                "<div id=\"outline\" class=\"pane\"><h4>章节目录</h4><ol><li>第一章 概述</li><li>第二章 要点解读</li>"
                "<li>第三章 案例分析</li><li>第四章 总结</li></ol></div>\n";
    }
    // These are the values at the time of loading, with 42000 ms shown as 42 seconds. Later the
    // script overwrites progress and studied with the answer to each heartbeat, so the displayed
    // credit is the server's count and not the page's playedMs. The required time stays as written
    // here.
    body += "<div id=\"controls\" class=\"pane\">学习进度：<span id=\"progress\">" + std::to_string(course.progress()) +
            "</span>%　已学习 <span id=\"studied\">" + std::to_string(course.studiedMs / 1000) +
            "</span> 秒 / 共需 <span id=\"required\">" + u8(QString::number(course.requiredSeconds)) +
            "</span> 秒　状态：<span id=\"state\">未播放</span></div>\n";
    // Whether this button exists steers the script: it attaches its start handler only if it finds
    // the element. On the three-split page nothing plays until that handler has set started.
    if (!singleVideo) {
        body += "<button id=\"start\" type=\"button\">开始学习</button>\n";
    }
    // Each beat first answers due boxes, then counts as playing only if the media is started,
    // unpaused and its clock has moved; such a beat adds one heartbeat to playedMs. lastTick is
    // set after the boxes close, so beats queued behind an open box arrive within half a heartbeat
    // and are dropped. With 1000 ms beats and pauseEveryMs 30000, the thirtieth playing beat
    // raises the overlay. Overlay, hidden page and refused box are separate holds: when one ends,
    // play resumes only if the other two are clear.
    body +=
        "<div id=\"overlay\"><p>学习已暂停，请点击继续学习</p><button id=\"resume\" type=\"button\">继续学习</button>"
        "</div>\n"
        "<script type=\"text/javascript\">\n"
        "(function () {\n"
        "  var cfg = " +
        configJson +
        ";\n"
        "  function $(id) { return document.getElementById(id); }\n"
        "  var media = $('media');\n"
        "  var playedMs = 0, sincePause = 0, finished = false, lastTick = 0, lastMt = media.currentTime;\n"
        "  // started: the start button was pressed, or (single video) the media has played.\n"
        "  var started = false, overlay = false, hiddenPause = false, heldByBox = false, resumeAfterBox = false;\n"
        "  // Our own pause() rejects a play() still on its way; that is no refusal by the browser.\n"
        "  var pauses = 0;\n"
        "  var pending = cfg.dialogs.slice();\n"
        "  var stateText = { playing: '播放中', paused: '已暂停', stopped: '未播放', dialog: '提示中' };\n"
        "  function send(path) { return fetch(path, { cache: 'no-store', credentials: 'same-origin' }); }\n"
        "  // A report's answer is read and dropped, as a player's XHR would: an answer left\n"
        "  // unread keeps its body and stream in the browser until the page goes.\n"
        "  function report(path) { send(path).then(function (r) { return r.text(); }).catch(function () {}); }\n"
        "  function mt() { return Math.round(media.currentTime * 1000); }\n"
        "  function mediaEvent(event, detail) {\n"
        "    report('/play/media-event?course_id=' + cfg.courseId + '&event=' + event + '&detail=' +\n"
        "         encodeURIComponent(detail === undefined ? '' : String(detail)) + '&mt=' + mt());\n"
        "  }\n"
        "  function pauseMedia() { if (!media.paused) { pauses++; media.pause(); } }\n"
        "  function playMedia() {\n"
        "    var at = pauses, p = media.play();\n"
        "    if (p && p.catch) {\n"
        "      p.catch(function (e) { if (pauses === at) { mediaEvent('blocked', (e && e.name) || 'Error'); } });\n"
        "    }\n"
        "  }\n"
        "  function mayPlay() { return started || cfg.singleVideo; }\n"
        "  function showOverlay(on) {\n"
        "    overlay = on;\n"
        "    $('overlay').style.display = on ? 'block' : 'none';\n"
        "  }\n"
        "  media.addEventListener('playing', function () {\n"
        "    mediaEvent('play');\n"
        "    if (cfg.singleVideo) { started = true; }\n"
        "    if (cfg.pauseWhenHidden && document.hidden) { hiddenPause = true; pauseMedia(); }\n"
        "  });\n"
        "  media.addEventListener('pause', function () { mediaEvent('pause'); });\n"
        "  media.addEventListener('error', function () {\n"
        "    mediaEvent('error', media.error ? media.error.code : '');\n"
        "  });\n"
        "  function reportVisibility(initial) {\n"
        "    report('/play/visibility?course_id=' + cfg.courseId + '&state=' + document.visibilityState +\n"
        "         (initial ? '&initial=1' : ''));\n"
        "  }\n"
        "  document.addEventListener('visibilitychange', function () {\n"
        "    reportVisibility(false);\n"
        "    if (!cfg.pauseWhenHidden || !mayPlay()) { return; }\n"
        "    if (document.hidden) {\n"
        "      hiddenPause = true;\n"
        "      pauseMedia();\n"
        "    } else if (hiddenPause) {\n"
        "      hiddenPause = false;\n"
        "      if (!overlay && !heldByBox) { playMedia(); }\n"
        "    }\n"
        "  });\n"
        "  document.addEventListener('click', function (e) {\n"
        "    var resumed = overlay;\n"
        "    if (overlay) {\n"
        "      showOverlay(false);\n"
        "      if (!hiddenPause && !heldByBox) { playMedia(); }\n"
        "    }\n"
        "    var t = e.target && (e.target.id || (e.target.tagName || '').toLowerCase());\n"
        "    // How the click came: from the browser's input (trusted) or a script, by which\n"
        "    // device, where on the screen, whether the element under it reads itself hovered\n"
        "    // and whether the page had the input focus.\n"
        "    var hovered = !!(e.target && e.target.matches && e.target.matches(':hover'));\n"
        "    report('/play/click?course_id=' + cfg.courseId + '&x=' + Math.round(e.pageX) + '&y=' +\n"
        "         Math.round(e.pageY) + '&target=' + encodeURIComponent(t || '') + '&resumed=' + (resumed ? 1 : 0) +\n"
        "         '&trusted=' + (e.isTrusted ? 1 : 0) + '&pointerType=' + encodeURIComponent(e.pointerType || '') +\n"
        "         '&screenX=' + Math.round(e.screenX) + '&screenY=' + Math.round(e.screenY) +\n"
        "         '&hover=' + (hovered ? 1 : 0) + '&focus=' + (document.hasFocus() ? 1 : 0));\n"
        "  }, true);\n"
        "  if ($('start')) {\n"
        "    $('start').addEventListener('click', function () {\n"
        "      if (started) { return; }\n"
        "      started = true;\n"
        "      $('start').style.display = 'none';\n"
        "      playMedia();\n"
        "    });\n"
        "  }\n"
        "  // A due box pauses the media and blocks the page until answered; a refused confirm\n"
        "  // keeps the media paused and comes back at the next beat. 'none' when no box was due.\n"
        "  function runDueDialogs() {\n"
        "    if (!pending.length || pending[0].atMs > playedMs) { return 'none'; }\n"
        "    if (!heldByBox) { resumeAfterBox = !media.paused; }\n"
        "    pauseMedia();\n"
        "    while (pending.length && pending[0].atMs <= playedMs) {\n"
        "      var d = pending[0], answer = 1;\n"
        "      if (d.kind === 'confirm') { answer = window.confirm(d.text) ? 1 : 0; } else { window.alert(d.text); }\n"
        "      report('/play/dialog?course_id=' + cfg.courseId + '&kind=' + d.kind + '&answer=' + answer);\n"
        "      if (!answer) { heldByBox = true; return 'refused'; }\n"
        "      pending.shift();\n"
        "    }\n"
        "    heldByBox = false;\n"
        "    if (resumeAfterBox && !overlay && !hiddenPause) { playMedia(); }\n"
        "    return 'answered';\n"
        "  }\n"
        "  function tick() {\n"
        "    if (finished || Date.now() - lastTick < cfg.heartbeatMs / 2) { return; }\n"
        "    var boxes = runDueDialogs();\n"
        "    lastTick = Date.now();\n"
        "    // A real player keeps trying when the browser refused to start it.\n"
        "    if (cfg.singleVideo && !started && !hiddenPause && !heldByBox && media.paused) { playMedia(); }\n"
        "    var now = media.currentTime, moved = now !== lastMt;\n"
        "    lastMt = now;\n"
        "    var state = 'stopped';\n"
        "    if (boxes !== 'none') {\n"
        "      state = 'dialog';\n"
        "    } else if (overlay || hiddenPause) {\n"
        "      state = 'paused';\n"
        "    } else if (started && !media.paused && !media.ended && moved) {\n"
        "      state = 'playing';\n"
        "    }\n"
        "    if (state === 'playing') { playedMs += cfg.heartbeatMs; sincePause += cfg.heartbeatMs; }\n"
        "    var s = Math.floor(playedMs / 1000);\n"
        "    $('clock').textContent = ('0' + Math.floor(s / 60)).slice(-2) + ':' + ('0' + s % 60).slice(-2);\n"
        "    $('state').textContent = stateText[state];\n"
        "    send('/play/heartbeat?course_id=' + cfg.courseId + '&state=' + state + '&t=' + playedMs +\n"
        "         '&mt=' + Math.round(now * 1000) + '&vis=' + document.visibilityState)\n"
        "      .then(function (r) { return r.json(); })\n"
        "      .then(function (j) {\n"
        "        $('progress').textContent = j.progress;\n"
        "        $('studied').textContent = Math.floor(j.studiedMs / 1000);\n"
        "        if (j.finished && !finished) {\n"
        "          finished = true;\n"
        "          window.location.href = '/play/finished.aspx?course_id=' + cfg.courseId;\n"
        "        }\n"
        "      })\n"
        "      .catch(function () {});\n"
        "    if (state === 'playing' && cfg.pauseEveryMs > 0 && sincePause >= cfg.pauseEveryMs) {\n"
        "      sincePause = 0;\n"
        "      pauseMedia();\n"
        "      showOverlay(true);\n"
        "    }\n"
        "  }\n"
        "  reportVisibility(true);\n"
        "  if (cfg.pauseWhenHidden && document.hidden) {\n"
        "    // Not a moment of play before the learner can see the page.\n"
        "    media.removeAttribute('autoplay');\n"
        "    hiddenPause = cfg.singleVideo;\n"
        "  } else if (cfg.singleVideo) {\n"
        "    playMedia();\n"
        "  }\n"
        "  // A worker keeps the beat when the window is hidden and the page's own timers are throttled.\n"
        "  try {\n"
        "    var src = 'setInterval(function () { postMessage(0); }, ' + cfg.heartbeatMs + ');';\n"
        "    var worker = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));\n"
        "    worker.onmessage = tick;\n"
        "  } catch (e) {\n"
        "    setInterval(tick, cfg.heartbeatMs);\n"
        "  }\n"
        "})();\n"
        "</script>\n";
    // The frame is written here so that the shared styles of pageHead, with their own body and
    // menu rules, do not disturb the fixed layout. Line breaks inside dialog texts are JSON
    // escapes by now, so the line-end conversion leaves them alone.
    return withCrlf("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>" + htmlEscape(course.name) +
                    " - 课程学习</title>\n<style type=\"text/css\">\n" + style + "</style>\n</head>\n<body>\n" + body +
                    "</body>\n</html>\n");
}

// Unlike the id of a known course, this text has passed no check for digits, so it is escaped
// before it is shown.
std::string unknownCoursePage(const std::string& courseId)
{
    return page(pageHead("课程学习"), banner() + "<div id=\"main\"><p>课程不存在（编号 " +
                                          htmlEscape(QString::fromStdString(courseId)) + "）。</p></div>\n");
}

// With a null course the page still congratulates, with nothing between the title marks. It reads
// no progress and so does not itself decide whether the course is finished.
std::string finishedPage(const Course* course)
{
    const std::string name = course ? htmlEscape(course->name) : std::string();
    return page(pageHead("学习完成"), banner() + "<div id=\"main\"><p>恭喜您，已完成课程《" + name +
                                          "》的学习！</p><p><a href=\"/my/MyCourse.aspx?type=1\">返回我的课程</a></p>"
                                          "</div>\n");
}

// Has neither banner nor menu and takes its wording from an ASP.NET error page. Status 404 with
// the title "Not Found" gives the heading "HTTP 404 - Not Found". The status appears only as text;
// setting it on the response is up to the caller.
std::string errorPage(int status, const std::string& title, const std::string& detail)
{
    return withCrlf("<html>\n<head>\n<title>" + title +
                    "</title>\n</head>\n<body>\n<h1>Server Error in '/' "
                    "Application.</h1>\n<h2>HTTP " +
                    std::to_string(status) + " - " + title + "</h2>\n<p>" + detail + "</p>\n</body>\n</html>\n");
}

std::string tutorialPage()
{
    return page(pageHead("图文教程"),
                banner() + "<div id=\"main\"><h2>栖岚学习助手 图文教程</h2>"
                           "<p>1. 在学院网站登录并选好课程。</p><p>2. 在助手中输入学员编号，点击登陆。</p>"
                           "<p>3. 点击开始自动学习。</p></div>\n");
}

// The version in this text is fixed. Setting another one in the scenario's notice does not change
// it.
std::string downloadPage()
{
    return page(pageHead("下载最新版"),
                banner() + "<div id=\"main\"><h2>栖岚学习助手 下载</h2><p>当前最新版本：1.0.0.0</p></div>\n");
}

// Each setting becomes a paragraph with a marker word in front of its value, and a setting that is
// absent leaves its paragraph out. That way a scenario can test a notice without a version or
// without addresses.
std::string noticePageUtf8(const NoticeConfig& notice, const std::string& base)
{
    // Puts the site's address in place of each "{base}", so a scenario can be written before the
    // port is known: "{base}/help/tutorial.html" becomes base followed by "/help/tutorial.html".
    const auto withBase = [&](const QString& url) {
        std::string s = u8(url);
        // The 6 below is the length of "{base}". The search goes on behind the inserted address,
        // so inserted text is never searched and the loop must come to an end.
        for (std::size_t at = s.find("{base}"); at != std::string::npos; at = s.find("{base}", at + base.size())) {
            s.replace(at, 6, base);
        }
        return s;
    };
    // The charset named here is that of the bytes as sent. This string is still UTF-8 and has to
    // be converted before the tag is true.
    std::string body = "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\n"
                       "<title>栖岚学习助手 通知</title>\n</head>\n<body>\n";
    // The test is for presence, not for content: an empty version still writes its marker with
    // nothing behind it, while a null one writes no paragraph.
    if (notice.version) {
        body += "<p>qlbanbenhao:" + u8(*notice.version) + "</p>\n";
    }
    // A quitFlag, once set, is written exactly as given and makes quit irrelevant, so values other
    // than the usual one can be tried. This marker, unlike the other three, has no colon before
    // its value.
    if (notice.quitFlag) {
        body += "<p>qlshifouxiaohui" + u8(*notice.quitFlag) + "</p>\n";
    } else if (notice.quit) {
        body += "<p>qlshifouxiaohui是</p>\n";
    }
    // The two addresses are plain strings rather than optionals, so here empty and missing mean
    // the same and both drop the paragraph.
    if (!notice.tutorialUrl.isEmpty()) {
        body += "<p>jiaochengdizhi:" + withBase(notice.tutorialUrl) + "</p>\n";
    }
    if (!notice.updateUrl.isEmpty()) {
        body += "<p>qlgengxinwangzhi:" + withBase(notice.updateUrl) + "</p>\n";
    }
    body += "</body>\n</html>\n";
    return withCrlf(body);
}

// The word "over" follows the text directly, without a space or tag between them. An empty
// announcement still gives a paragraph that holds "over" alone.
std::string announcementPageUtf8(const AnnouncementConfig& announcement)
{
    return withCrlf("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\n"
                    "<title>栖岚学习助手 公告</title>\n</head>\n<body>\n<p>" +
                    u8(announcement.text) + "over</p>\n</body>\n</html>\n");
}

} // namespace qilan::sim
