#pragma once
// A recorder that answers every message box the handlers show and keeps what it saw.
#include "toolkit/window_toolkit.h"

#include <QString>

#include <functional>
#include <vector>

namespace qilan::test {

inline QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// What the program asked the box to show: the title as shown, the toolkit's icon and
// buttons codes (kIconWarning, 0 for OK alone, ...), whether it had an owner.
struct ShownBox {
    QString text;
    QString title;
    int icon = kIconNone;
    int buttons = 0;
    bool hasOwner = false;
};

// While it lives, message boxes are not shown: the toolkit hands each one to this
// recorder at the moment it would show, and it answers with OK (No for a Yes/No box).
// onShown runs at that moment, before the handler goes on, to look at the program's
// state while the box is up. Recorders nest: the one made last answers, and the one
// before answers again once it is gone.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(std::function<void(const ShownBox&)> onShown = {}) : m_onShown(std::move(onShown))
    {
        m_previous = setMessageBoxAnswerer([this](const MessageBoxRequest& request) { return answer(request); });
    }
    ~MessageBoxRecorder() { setMessageBoxAnswerer(std::move(m_previous)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<ShownBox>& boxes() const { return m_boxes; }
    std::vector<QString> texts() const
    {
        std::vector<QString> texts;
        for (const ShownBox& box : m_boxes) {
            texts.push_back(box.text);
        }
        return texts;
    }
    void clear() { m_boxes.clear(); }

private:
    int answer(const MessageBoxRequest& request)
    {
        const ShownBox shown{request.text, request.title, request.icon, request.buttons, request.owner != nullptr};
        m_boxes.push_back(shown);
        if (m_onShown) {
            m_onShown(shown);
        }
        constexpr int kOk = 0;
        constexpr int kNo = 6;
        return request.buttons == 4 ? kNo : kOk;
    }

    std::function<void(const ShownBox&)> m_onShown;
    MessageBoxAnswerer m_previous;
    std::vector<ShownBox> m_boxes;
};

} // namespace qilan::test
