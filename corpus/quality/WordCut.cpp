#include "corpus/quality/WordCut.h"

namespace corpus::cut {

std::size_t chunkEnd(std::string_view page, std::size_t at, bool& ascii) {
    unsigned high = 0;
#if defined(__SSE2__)
    while (at + 16 <= page.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + at));
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low);
        const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
        const auto bytes = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (ends != 0) {
            const unsigned before = (ends & (0u - ends)) - 1; // the bytes before the first end
            ascii = (high | (bytes & before)) == 0;
            return at + static_cast<std::size_t>(std::countr_zero(ends));
        }
        high |= bytes;
        at += 16;
    }
#endif
    for (; at < page.size() && !isBlankByte(static_cast<unsigned char>(page[at])); ++at) {
        high |= static_cast<unsigned char>(page[at]) & 0x80;
    }
    ascii = high == 0;
    return at;
}

bool isSeparator(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_WORD_BREAK) == U_WB_OTHER && !u_isalnum(c);
}

bool plainChunk(std::string_view page, std::size_t from, std::size_t to) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    for (auto i = static_cast<std::int64_t>(from); i < static_cast<std::int64_t>(to);) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, static_cast<std::int64_t>(to), c);
        if (c < 0 || !isSeparator(c)) {
            return false;
        }
    }
    return true;
}

} // namespace corpus::cut
