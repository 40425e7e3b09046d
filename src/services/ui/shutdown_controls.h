#pragma once
class QLineEdit;

namespace qilan {

// The minutes box's typing filter and focus-out normalisation.
void installMinutesBoxBehaviour(QLineEdit* minutesBox);

} // namespace qilan
