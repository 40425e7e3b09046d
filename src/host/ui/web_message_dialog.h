#pragma once
// The box in which a page's alert, confirmation and leave-page questions are shown.
// The study window's dismisser finds it by its title and presses its buttons by their
// captions, so both stay fixed and the buttons are direct children of the box.
#include <QDialog>

namespace qilan {

class WebMessageDialog : public QDialog {
    Q_OBJECT
public:
    static QString title(); // "来自网页的消息"
    static QString okCaption(); // "确定"
    static QString cancelCaption(); // "取消"

    // question: a confirmation with "确定" and "取消"; otherwise a notice with "确定" only.
    WebMessageDialog(const QString& message, bool question, QWidget* parent = nullptr);
};

} // namespace qilan
