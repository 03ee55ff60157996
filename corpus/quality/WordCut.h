#pragma once

// How the measures cut a page into words: ICU's word segments that hold a
// letter or a digit. ICU's break iterator costs far more than the rest, so
// runs of chunks (text between blanks) of ASCII and separators (see
// isSeparator) are cut here instead, by the same word-break rules ICU
// applies to them (letters, digits, "_" and "@" hold together; "." and "'"
// between letters, "." "," ";" between digits); the tests hold both cuts to
// the same answers. Everything else goes to ICU.

#include "corpus/quality/Ascii16.h"
#include "corpus/quality/Words.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corpus::cut {

// What the word loops ask of a byte, in one load: the branches of several
// comparisons a byte were most of their time. ICU's word rules take "@"
// for a letter (so that an address is one word), though it counts as none.
enum ByteClass : std::uint8_t { kBlank = 1, kLetter = 2, kDigit = 4, kUnderscore = 8, kAt = 16 };
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (const char c : {' ', '\t', '\n', '\r', '\f', '\v'}) {
        t[static_cast<unsigned char>(c)] = kBlank;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t[static_cast<std::size_t>(c)] = kLetter;
        t[static_cast<std::size_t>(c - 'a' + 'A')] = kLetter;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t[static_cast<std::size_t>(c)] = kDigit;
    }
    t['_'] = kUnderscore;
    t['@'] = kAt;
    return t;
}();

inline std::uint8_t classOf(char c) {
    return kByteClass[static_cast<unsigned char>(c)];
}

// A code point that ICU's word rules break on either side of, as they do
// on ASCII punctuation: of no word-break class of its own ("Other") and
// neither letter nor digit. Printed text holds many (the minus sign that
// typesetters put for "-", quotation marks, bullets); words beside them are
// cut as ASCII.
bool isSeparator(UChar32 c);

// Whether the chunk [from, to) holds nothing but ASCII and separators.
bool plainChunk(std::string_view page, std::size_t from, std::size_t to);

// The word segments of [from, to) of `page` that hold a letter or digit.
template <typename OnWord>
void icuWords(std::string_view page, std::size_t from, std::size_t to, UBreakIterator* bi,
              OnWord& onWord) {
    UErrorCode error = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* text =
        utext_openUTF8(&storage, page.data() + from, static_cast<std::int64_t>(to - from), &error);
    ubrk_setUText(bi, text, &error);
    if (U_FAILURE(error)) {
        utext_close(text);
        return;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    for (std::int32_t start = ubrk_first(bi), end = ubrk_next(bi); end != UBRK_DONE;
         start = end, end = ubrk_next(bi)) {
        const auto b = static_cast<std::int64_t>(from) + start;
        const auto e = static_cast<std::int64_t>(from) + end;
        for (std::int64_t i = b; i < e;) {
            UChar32 c;
            U8_NEXT(p, i, e, c);
            if (c >= 0 && u_isalnum(c)) {
                onWord(static_cast<std::size_t>(b), static_cast<std::size_t>(e), -1);
                break;
            }
        }
    }
    utext_close(text);
}

// ICU's word-break rules as they apply to ASCII alone. Each word is
// handed on with its count of letters.
template <typename OnWord>
[[gnu::noinline]] void asciiWords(std::string_view page, std::size_t from, std::size_t to,
                                  OnWord& onWord) {
    constexpr std::uint8_t kJoins = kLetter | kDigit | kUnderscore | kAt;
    constexpr std::uint8_t kAlnum = kLetter | kDigit;
    constexpr std::uint8_t kLetterLike = kLetter | kAt;
    std::size_t i = from;
    while (i < to) {
        const std::uint8_t c = classOf(page[i]);
        if ((c & kJoins) == 0) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool alnum = (c & kAlnum) != 0;
        std::uint32_t letters = c == kLetter ? 1 : 0;
        ++i;
        while (i < to) {
#if defined(__SSE2__)
            // The word's joiners up to sixteen at a time, a long word's
            // bytes not one after another.
            if (i + 16 <= to) {
                namespace a16 = ascii16;
                const __m128i v = a16::load(page.data() + i);
                const __m128i alnums = _mm_or_si128(a16::letters(v), a16::digits(v));
                const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
                const auto joins =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alnums, other)));
                const int k = std::countr_zero(~joins);
                if (k > 0) {
                    const __m128i first = a16::first(k);
                    letters += a16::count(_mm_and_si128(a16::letters(v), first));
                    alnum = alnum || a16::any(_mm_and_si128(alnums, first));
                    i += static_cast<std::size_t>(k);
                    if (k == 16) {
                        continue;
                    }
                }
            }
#endif
            const std::uint8_t cur = classOf(page[i]);
            if ((cur & kJoins) != 0) {
                alnum = alnum || (cur & kAlnum) != 0;
                letters += cur == kLetter ? 1 : 0;
                ++i;
                continue;
            }
            if (i + 1 < to) {
                const std::uint8_t prev = classOf(page[i - 1]);
                const std::uint8_t next = classOf(page[i + 1]);
                const char mid = page[i];
                const bool midLetter = mid == '.' || mid == '\'';
                const bool midNumber = midLetter || mid == ',' || mid == ';';
                if (((prev & kLetterLike) != 0 && midLetter && (next & kLetterLike) != 0) ||
                    (prev == kDigit && midNumber && next == kDigit)) {
                    letters += next == kLetter ? 1 : 0;
                    i += 2;
                    continue;
                }
            }
            break;
        }
        if (alnum) {
            onWord(start, i, static_cast<std::int32_t>(letters));
        }
    }
}

// Every word of the page, in order: runs of chunks of ASCII and separators
// cut here, the rest by ICU. onWord(begin, end, letters): the word's count
// of letters where it is all ASCII, -1 for a word of ICU's.
template <typename OnWord>
void forEachWord(std::string_view page, UBreakIterator* bi, bool icuOnly, OnWord&& onWord) {
    if (icuOnly) {
        icuWords(page, 0, page.size(), bi, onWord);
        return;
    }
    const std::size_t n = page.size();
    std::size_t pos = 0;
    // The next chunk after `at`: its start; `at` becomes its end.
    const auto chunk = [&page, n](std::size_t& at, bool& ascii) {
        while (at < n && classOf(page[at]) == kBlank) {
            ++at;
        }
        const std::size_t begin = at;
        at = wordEnd(page, at, ascii);
        ascii = ascii || plainChunk(page, begin, at);
        return begin;
    };
    while (pos < n) {
        bool ascii = true;
        std::size_t end = pos;
        const std::size_t begin = chunk(end, ascii);
        if (begin == n) {
            break;
        }
        // Runs of chunks of one kind, with the blanks between them.
        for (;;) {
            std::size_t next = end;
            bool nextAscii = true;
            const std::size_t nextBegin = chunk(next, nextAscii);
            if (nextBegin == n || nextAscii != ascii) {
                break;
            }
            end = next;
        }
        if (ascii) {
            asciiWords(page, begin, end, onWord);
        } else {
            icuWords(page, begin, end, bi, onWord);
        }
        pos = end;
    }
}

} // namespace corpus::cut
