#pragma once
class QWidget;

namespace qilan {

// The embedded browser a window description asks for.
QWidget* createBrowserControl(QWidget* parent);

} // namespace qilan
