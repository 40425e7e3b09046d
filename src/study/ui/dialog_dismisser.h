#pragma once
// Answers the message boxes that pages open while nobody attends: a 100 ms timer
// bound to the study browser's window looks for a box with the selected title and
// presses its button with the selected caption.
#include "text/text.h"

class QWidget;

namespace qilan {

// The timer's fixed identity: arming again finds this one and restarts it.
inline constexpr const char* kDismisserTimerName = "qilanDismisserTimer";
inline constexpr int kDismisserPeriodMs = 100;

void dismisserTick(); // tick of the study window's 时钟2
// Records title|caption as the target and (re)starts the timer on window.
void armDismisser(QWidget* window, const Text& title, const Text& caption);
void dismissDialog(); // the timer's callback

} // namespace qilan
