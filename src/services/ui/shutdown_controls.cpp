#include "services/ui/shutdown_controls.h"

#include "services/shutdown_command.h"
#include "text/codepage.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace qilan {

namespace {

bool isMinutesCharacter(QChar c)
{
    return c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isPrintable(QChar c)
{
    return !c.isNull() && c.category() != QChar::Other_Control;
}

// Typing lets through only what a whole number is made of; everything else printable
// vanishes without a sound. Control keys (Backspace, arrows, the clipboard's shortcuts)
// and pasted text are left alone. Losing the focus rewrites the box as its whole number.
class MinutesBoxBehaviour : public QObject {
public:
    explicit MinutesBoxBehaviour(QLineEdit* box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box) {
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
            return discardsTyping(static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
            filterComposedText(static_cast<QInputMethodEvent*>(event));
            return false;
        case QEvent::FocusOut:
            normalise();
            return false;
        default:
            return false;
        }
    }

private:
    static bool discardsTyping(const QKeyEvent* key)
    {
        // Shortcuts with Ctrl or Alt are commands, not typing.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return false;
        }
        const QString text = key->text();
        for (const QChar c : text) {
            if (isPrintable(c) && !isMinutesCharacter(c)) {
                return true;
            }
        }
        return false;
    }

    // Characters typed through an input method arrive as composed text, not key presses.
    static void filterComposedText(QInputMethodEvent* event)
    {
        const QString composed = event->commitString();
        QString kept;
        for (const QChar c : composed) {
            if (!isPrintable(c) || isMinutesCharacter(c)) {
                kept += c;
            }
        }
        if (kept != composed) {
            event->setCommitString(kept, event->replacementStart(), event->replacementLength());
        }
    }

    void normalise()
    {
        const QString text = toQString(normalisedMinutesText(fromQString(m_box->text())));
        if (text != m_box->text()) {
            m_box->setText(text);
        }
    }

    QLineEdit* m_box;
};

} // namespace

void installMinutesBoxBehaviour(QLineEdit* minutesBox)
{
    if (!minutesBox) {
        return;
    }
    minutesBox->installEventFilter(new MinutesBoxBehaviour(minutesBox));
}

} // namespace qilan
