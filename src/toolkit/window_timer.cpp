/*
 * Wraps a precise QTimer and passes its timeout on as tick.
 */
#include "toolkit/window_timer.h"

namespace qilan {

WindowTimer::WindowTimer(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowTimer::tick);
}

void WindowTimer::setPeriod(int ms)
{
    if (ms <= 0) {
        m_period = 0;
        m_timer.stop();
        return;
    }
    // Starting a running QTimer begins its interval anew, so frequent writes of one period would
    // keep putting off the tick.
    if (ms == m_period && m_timer.isActive()) {
        return;
    }
    m_period = ms;
    m_timer.start(ms);
}

} // namespace qilan
