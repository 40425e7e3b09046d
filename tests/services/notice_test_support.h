#pragma once
// What the service tests share: a main window with the controls the services act on,
// and a recorder that answers every message box the handlers show and keeps what it saw.
#include "app/toolkit/window_toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace qilan::test {

inline QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The main window's tab control, announcement label and shutdown controls, by their form names.
inline const WindowDescription& serviceMainWindowDescription()
{
    static const WindowDescription d{
        .name = "MainWindow",
        .title = "main",
        .clientSize = {384, 260},
        .place = {0, 0},
        .centred = true,
        .escCloses = true,
        // clang-format off
        .controls =
            {
                {ControlKind::TabControl, "选择夹1", nullptr, -1, {5, 56, 368, 168},
                 "登陆注册|个人信息|自动学习|学习帮助|自动关机|公告设置"},
                {ControlKind::GroupBox, "分组框5", "选择夹1", 4, {8, 32, 344, 110}, ""},
                {ControlKind::Edit, "编辑框4", "分组框5", -1, {181, 24, 56, 24}, "", true, true, 0, kIntegerInput},
                {ControlKind::Button, "按钮13", "分组框5", -1, {61, 64, 80, 32}, "自动关机"},
                {ControlKind::Button, "按钮14", "分组框5", -1, {173, 64, 80, 32}, "取消关机"},
                {ControlKind::GroupBox, "分组框6", "选择夹1", 5, {15, 26, 337, 132}, ""},
                {ControlKind::Label, "标签19", "分组框6", -1, {20, 36, 200, 72}, "", true, true, 0, kWordWrap},
            },
        // clang-format on
    };
    return d;
}

inline void registerServiceMainWindow()
{
    registerWindowFactory(WindowKind::Main,
                          [] { return new ToolkitWindow(WindowKind::Main, serviceMainWindowDescription()); });
}

struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasOwner = false;
};

// Answers each message box with its default button as soon as it is up. onShown runs
// while the box is still open, to look at the program's state at that moment.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(std::function<void(const ShownBox&)> onShown = {}) : m_onShown(std::move(onShown))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start(10);
    }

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
    void answer()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->property("qilanAnswered").toBool()) {
                continue;
            }
            box->setProperty("qilanAnswered", true);
            ShownBox shown{box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                           box->parentWidget() != nullptr};
            m_boxes.push_back(shown);
            if (m_onShown) {
                m_onShown(shown);
            }
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->reject();
            }
        }
    }

    std::function<void(const ShownBox&)> m_onShown;
    QTimer m_poll;
    std::vector<ShownBox> m_boxes;
};

} // namespace qilan::test
