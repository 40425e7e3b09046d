#pragma once
// A recorder that answers every message box the handlers show and keeps what it saw.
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
