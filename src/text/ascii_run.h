#pragma once
// Where a run of ASCII bytes ends. Pages are mostly ASCII markup, so the text searches
// step over ASCII sixteen bytes at a time where the processor allows, else eight.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qilan {

// Offset of the first byte of 0x80 or above in [from, end), or end.
inline std::size_t skipAscii(const unsigned char* p, std::size_t from, std::size_t end)
{
    std::size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
    // Long runs (scripts, styles, attributes) a cache line at a time.
    for (; i + 64 <= end; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
    }
    for (; i + 16 <= end; i += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
        }
    }
#else
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    for (; i + 8 <= end; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
    }
#endif
    while (i < end && p[i] < 0x80) {
        ++i;
    }
    return i;
}

} // namespace qilan
