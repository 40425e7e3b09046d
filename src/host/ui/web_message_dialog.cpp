#include "host/ui/web_message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qilan {

QString WebMessageDialog::title()
{
    return QStringLiteral("来自网页的消息");
}

QString WebMessageDialog::okCaption()
{
    return QStringLiteral("确定");
}

QString WebMessageDialog::cancelCaption()
{
    return QStringLiteral("取消");
}

WebMessageDialog::WebMessageDialog(const QString& message, bool question, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(title());
    // Modal to the window of its page only, as the page waits for the answer.
    setWindowModality(Qt::WindowModal);

    auto* icon = new QLabel(this);
    const QStyle::StandardPixmap kind = question ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxWarning;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(kind, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    auto* text = new QLabel(this);
    text->setTextFormat(Qt::PlainText); // a page's text is never markup to us
    text->setText(message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The buttons belong to the box itself; the layouts only place them.
    auto* ok = new QPushButton(okCaption(), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QPushButton* cancel = nullptr;
    if (question) {
        cancel = new QPushButton(cancelCaption(), this);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    auto* messageRow = new QHBoxLayout;
    messageRow->addWidget(icon);
    messageRow->addWidget(text, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    if (cancel) {
        buttonRow->addWidget(cancel);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(messageRow);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace qilan
