#pragma once
// Where the three-split-screen play page must be clicked to keep going, in client
// coordinates of the study window.
#include <array>

namespace qilan {

struct ClickPoint {
    int x;
    int y;
};

// The one click made when clicking starts; not one of the series' points.
inline constexpr ClickPoint kStartClickPoint{670, 560};

// One series, in the order it clicks. (360, 365) is clicked twice, 13th and 16th.
inline constexpr std::array<ClickPoint, 18> kClickPoints{{
    {670, 595},
    {668, 555},
    {639, 536},
    {385, 382},
    {450, 555},
    {536, 555},
    {670, 512},
    {379, 300},
    {650, 390},
    {750, 390},
    {640, 420},
    {753, 420},
    {360, 365},
    {700, 461},
    {815, 461},
    {360, 365},
    {658, 465},
    {770, 461},
}};

inline constexpr int kClickSeriesPeriodMs = 10000;
inline constexpr int kClickSpacingMs = 100;

} // namespace qilan
