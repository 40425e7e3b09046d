// The search for other programs' message boxes: standard dialogs (class "#32770") that
// another thread opens, found by exact title through the ANSI calls with GBK texts, and
// pressed by the posted click, which closes the box with that button's answer.
#include "harness.h"

#include "host/win32/dialog_search.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace qilan::win32;
using namespace qilan::win32test;

namespace {

const std::wstring kPageTitle = L"来自网页的消息";

std::string gbk(const std::wstring& text)
{
    const int size =
        WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// An in-memory dialog template: a titled box with push buttons, all direct children.
class DialogTemplate {
public:
    explicit DialogTemplate(const std::wstring& title)
    {
        // DLGTEMPLATE: style, extended style, item count, place and size.
        putDword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
        putDword(0);
        m_countAt = m_words.size();
        m_words.push_back(0);
        putRect(10, 10, 200, 80);
        m_words.push_back(0); // no menu
        m_words.push_back(0); // the system's dialog class
        putText(title);
    }

    void addButton(const std::wstring& caption, WORD id)
    {
        while (m_words.size() % 2 != 0) { // every item starts on a DWORD
            m_words.push_back(0);
        }
        putDword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
        putDword(0);
        putRect(static_cast<short>(10 + 60 * m_words[m_countAt]), 50, 50, 14);
        m_words.push_back(id);
        m_words.push_back(0xFFFF);
        m_words.push_back(0x0080); // the system's button class
        putText(caption);
        m_words.push_back(0); // no creation data
        ++m_words[m_countAt];
    }

    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void putDword(DWORD value)
    {
        m_words.push_back(LOWORD(value));
        m_words.push_back(HIWORD(value));
    }
    void putRect(short x, short y, short cx, short cy)
    {
        for (const short v : {x, y, cx, cy}) {
            m_words.push_back(static_cast<WORD>(v));
        }
    }
    void putText(const std::wstring& text)
    {
        m_words.insert(m_words.end(), text.begin(), text.end());
        m_words.push_back(0);
    }

    std::vector<WORD> m_words;
    std::size_t m_countAt = 0;
};

constexpr LPARAM kNestedButton = 1;

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        if (lParam == kNestedButton) {
            // A "确定" button that is a grandchild: inside a panel, not the dialog itself.
            const HWND panel = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, dialog,
                                               nullptr, GetModuleHandleW(nullptr), nullptr);
            CreateWindowExW(0, L"Button", L"确定", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, panel,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), GetModuleHandleW(nullptr), nullptr);
        }
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A modal box on a thread of its own, as another program's box would run its own loop.
class BoxOnThread {
public:
    template <typename Open> explicit BoxOnThread(Open open) : m_thread([this, open] { m_answer = open(); }) {}
    ~BoxOnThread() { closeAndJoin(); }

    // The box's window once it is shown; null after five seconds without it.
    HWND waitShown(const std::wstring& title)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const HWND box = FindWindowExW(nullptr, nullptr, L"#32770", title.c_str())) {
                m_box = box;
                Sleep(100); // let it finish painting its buttons
                return box;
            }
            Sleep(20);
        }
        return nullptr;
    }

    // The button the box was closed with; -1 while it is still open after five seconds.
    int waitAnswer()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_answer == kOpen && std::chrono::steady_clock::now() < deadline) {
            Sleep(20);
        }
        return m_answer == kOpen ? -1 : static_cast<int>(m_answer);
    }

    bool stillOpen() const { return m_answer == kOpen; }

    void closeAndJoin()
    {
        if (!m_thread.joinable()) {
            return;
        }
        while (m_answer == kOpen) {
            if (m_box) {
                PostMessageW(m_box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            Sleep(50);
        }
        m_thread.join();
    }

private:
    static constexpr INT_PTR kOpen = -12345;
    std::atomic<INT_PTR> m_answer{kOpen};
    HWND m_box = nullptr;
    std::thread m_thread;
};

INT_PTR openDialog(const DialogTemplate& dialog, LPARAM how = 0)
{
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.data(), nullptr, dialogProc, how);
}

// The dismisser's step: find the box and its button, click the button at (5, 5).
bool press(const std::wstring& title, const std::wstring& caption)
{
    const WindowHandle button = findDialogButton(findDialog(gbk(title)), gbk(caption));
    if (button == 0) {
        return false;
    }
    postLeftClick(button, 5, 5);
    return true;
}

} // namespace

WIN32_TEST(titlesAndCaptionsAreGbkUnderTheChineseCodePage)
{
    // The ANSI calls take GBK only where the system code page is 936, as on the
    // learners' Chinese Windows; the script runs Wine under a Chinese locale for this.
    CHECK_EQ(GetACP(), 936u);
}

WIN32_TEST(matchingButtonIsPressedAndAnswersTheBox)
{
    struct Case {
        std::wstring caption;
        int answer;
    };
    const Case cases[] = {{L"确定", IDOK}, {L"是(&Y)", IDYES}};
    for (const Case& c : cases) {
        DialogTemplate dialog(kPageTitle);
        dialog.addButton(L"是(&Y)", IDYES);
        dialog.addButton(L"确定", IDOK);
        BoxOnThread box([&] { return openDialog(dialog); });
        REQUIRE(box.waitShown(kPageTitle) != nullptr);
        CHECK(reinterpret_cast<HWND>(findDialog(gbk(kPageTitle))) != nullptr);
        CHECK(press(kPageTitle, c.caption));
        CHECK_EQ(box.waitAnswer(), c.answer);
    }
}

WIN32_TEST(systemMessageBoxIsAnswered)
{
    // MessageBoxA as any program opens one, with the system's own caption for its button.
    const std::string title = gbk(kPageTitle);
    BoxOnThread box([&] { return static_cast<INT_PTR>(MessageBoxA(nullptr, "go on", title.c_str(), MB_YESNO)); });
    REQUIRE(box.waitShown(kPageTitle) != nullptr);
    CHECK(press(kPageTitle, L"是(&Y)"));
    CHECK_EQ(box.waitAnswer(), IDYES);
}

WIN32_TEST(otherBoxesAreNeverTouched)
{
    struct Case {
        const char* what;
        std::wstring title;
        std::wstring caption; // of the box's only button
        LPARAM how;
    };
    const Case cases[] = {
        {"another title", L"别的标题", L"确定", 0},
        {"a title that only starts alike", kPageTitle + L" ", L"确定", 0},
        {"another language's caption", kPageTitle, L"OK", 0},
        {"a button that is no direct child", kPageTitle, L"", kNestedButton},
    };
    for (const Case& c : cases) {
        DialogTemplate dialog(c.title);
        if (!c.caption.empty()) {
            dialog.addButton(c.caption, IDOK);
        }
        BoxOnThread box([&] { return openDialog(dialog, c.how); });
        REQUIRE(box.waitShown(c.title) != nullptr);
        if (press(kPageTitle, L"确定")) {
            recordFailure(__FILE__, __LINE__, std::string("found a button in ") + c.what);
        }
        CHECK(box.stillOpen());
    }
}
