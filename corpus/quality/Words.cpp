#include "corpus/quality/Words.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corpus {

namespace {

// Blanks and the form feed: the bytes 9 to 13, and 32.
bool endsWord(char c) {
    return c == ' ' || static_cast<unsigned char>(c - 9) <= 4;
}

bool isBlank(char c) {
    return c != '\f' && endsWord(c);
}

std::uint64_t chunk(const char* p, std::size_t n) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, n);
    return x;
}

TextWords cut(std::string_view text, diff::Interner& interner) {
    TextWords out;
    out.pages.emplace_back();
    out.ids.emplace_back();
    if (text.find('\f') == std::string_view::npos) {
        out.pages.back().reserve(text.size() / 6);
        out.ids.back().reserve(text.size() / 6);
    }
    // Words wait here for their ids, a batch at a time (see Interner::ids).
    constexpr std::size_t kBatch = 32;
    std::array<std::uint64_t, kBatch> hashes{};
    std::size_t waiting = 0;
    const auto flush = [&] {
        std::vector<diff::Symbol>& ids = out.ids.back();
        const std::size_t at = ids.size();
        ids.resize(at + waiting);
        interner.ids(std::span(hashes.data(), waiting), ids.data() + at);
        waiting = 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\f') {
            flush();
            const std::size_t last = out.pages.back().size();
            // Pages are alike in length.
            out.pages.emplace_back().reserve(last + last / 8);
            out.ids.emplace_back().reserve(last + last / 8);
            ++i;
            continue;
        }
        if (isBlank(c)) {
            ++i;
            continue;
        }
        const std::size_t end = wordEnd(text, i);
        std::size_t blanks = end;
        while (blanks < text.size() && isBlank(text[blanks])) {
            ++blanks;
        }
        out.pages.back().push_back({text.data() + i, static_cast<std::uint32_t>(end - i),
                                    static_cast<std::uint32_t>(blanks - end)});
        hashes[waiting++] = wordHash(text.substr(i, end - i), text.data() + text.size());
        if (waiting == kBatch) {
            flush();
        }
        i = blanks;
    }
    flush();
    return out;
}

} // namespace

namespace {

// Sixteen bytes at a time where the text has them, as most words are
// shorter; with `high`, the high bits of the word's bytes or'ed together.
template <bool kHigh> std::size_t endOfWord(std::string_view text, std::size_t i, unsigned& high) {
#if defined(__SSE2__)
    while (i + 16 <= text.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low);
        const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
        const auto bytes = kHigh ? static_cast<unsigned>(_mm_movemask_epi8(v)) : 0u;
        if (ends != 0) {
            high |= bytes & ((ends & (0u - ends)) - 1); // the bytes before the first end
            return i + static_cast<std::size_t>(std::countr_zero(ends));
        }
        high |= bytes;
        i += 16;
    }
#endif
    for (; i < text.size() && !endsWord(text[i]); ++i) {
        if constexpr (kHigh) {
            high |= static_cast<unsigned char>(text[i]) & 0x80u;
        }
    }
    return i;
}

} // namespace

std::size_t wordEnd(std::string_view text, std::size_t i) {
    unsigned high = 0;
    return endOfWord<false>(text, i, high);
}

std::size_t wordEnd(std::string_view text, std::size_t i, bool& ascii) {
    unsigned high = 0;
    const std::size_t end = endOfWord<true>(text, i, high);
    ascii = high == 0;
    return end;
}

// Eight bytes at a time, the length first. Each step is a bijection of
// the chunk, so that words of up to eight bytes and equal length never
// share a hash. The last chunk is one load and a mask where the text goes
// on past the word (`textEnd`).
std::uint64_t wordHash(std::string_view word, const char* textEnd) {
    const char* p = word.data();
    const std::size_t n = word.size();
    std::uint64_t h = (n + 1) * 0x9e3779b97f4a7c15ull;
    const auto step = [&h](std::uint64_t x) {
        h = (h ^ x) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    };
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        step(chunk(p + at, 8));
    }
    if (const std::size_t rest = n - at; rest > 0) {
        const std::uint64_t x = p + at + 8 <= textEnd ? chunk(p + at, 8) : chunk(p + at, rest);
        step(x & (~std::uint64_t{0} >> (64 - 8 * rest)));
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

std::uint64_t wordHash(std::string_view word) {
    return wordHash(word, word.data() + word.size());
}

WordPair wordsOf(std::string_view base, std::string_view fresh) {
    diff::Interner interner;
    WordPair pair;
    pair.base = cut(base, interner);
    pair.fresh = cut(fresh, interner);
    pair.alphabet = interner.size();
    return pair;
}

} // namespace corpus
