#pragma once

// Sixteen bytes of ASCII looked at at once (SSE2), for the loops over
// text that is mostly ASCII. A mask holds 0xff in each byte that is so.

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace corpus::ascii16 {

inline __m128i load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// low < x < high, signed: no byte of 0x80 or above is within.
inline __m128i within(__m128i x, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(low)),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(high)));
}

inline __m128i letters(__m128i v) {
    return within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 0x60, 0x7b);
}

inline __m128i digits(__m128i v) {
    return within(v, 0x2f, 0x3a);
}

inline __m128i alnums(__m128i v) {
    return _mm_or_si128(letters(v), digits(v));
}

// The first k bytes (k from 0 to 16).
inline __m128i first(int k) {
    return _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                          _mm_set1_epi8(static_cast<char>(k)));
}

// The bytes a mask holds, summed by SAD, as baseline x86-64 has no popcount.
inline std::uint32_t count(__m128i mask) {
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(mask, _mm_set1_epi8(1)), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}

inline bool any(__m128i mask) {
    return _mm_movemask_epi8(mask) != 0;
}

} // namespace corpus::ascii16
#endif
