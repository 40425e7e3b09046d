#pragma once
// A window's timer: writing the period it already has changes nothing and keeps
// its count; 0 or a negative period stops it; another positive period restarts it.
// It dies with its window, and ticks while the window is hidden or a handler waits.
#include <QObject>
#include <QTimer>

namespace qilan {

class WindowTimer : public QObject {
    Q_OBJECT
public:
    explicit WindowTimer(const QString& name, QObject* parent);

    void setPeriod(int ms);
    int period() const { return m_period; }

signals:
    void tick();

private:
    QTimer m_timer;
    int m_period = 0;
};

} // namespace qilan
