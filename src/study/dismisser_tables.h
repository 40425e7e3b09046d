#pragma once
// The message boxes that play pages open are answered by title and button caption.
// The selection walks both tables so that every title meets every caption.
#include "text/text.h"

#include <vector>

namespace qilan {

// GBK texts in table order: the four box titles and the two button captions.
const std::vector<Text>& dialogTitleTable();
const std::vector<Text>& dialogButtonTable();

// A fresh copy of both tables into the program-wide state, both indices at 1.
void resetDismisserSelection();

void advanceTitle();       // tick of the study window's 时钟1: titles 1, 2, 3, 4, 1, ...
void advanceButtonIndex(); // first step of each dismisser tick: captions 2, 1, 2, ...

// The texts the indices select now; empty before the first reset.
Text selectedTitle();
Text selectedButton();

// The dismisser's target is "title|caption".
Text makeDismissTarget(const Text& title, const Text& caption);
Text titleOfTarget(const Text& target);
Text captionOfTarget(const Text& target);

} // namespace qilan
