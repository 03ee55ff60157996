#pragma once

// How the measures cut a page into words: ICU's word segments that hold a
// letter or a digit. ICU's break iterator costs far more than the rest, so
// runs of "plain" chunks (text between blanks) are cut here instead, by the
// same word-break rules ICU applies to them: chunks of ASCII, separators
// (see isSeparator), the letters of two UTF-8 bytes that the rules join as
// they join ASCII letters (TwoByte.h: accented Latin, Greek, Cyrillic) and
// Hangul syllables. Letters, digits, "_" and "@" hold together; "." and "'"
// between letters, "." "," ";" between digits; a run of Hangul syllables
// is a word of its own. The tests hold both cuts to the same answers.
// Everything else goes to ICU.

#include "corpus/quality/Ascii16.h"
#include "corpus/quality/TwoByte.h"
#include "corpus/quality/Words.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corpus::cut {

// What the word loops ask of a byte, in one load: the branches of several
// comparisons a byte were most of their time. ICU's word rules take "@"
// for a letter (so that an address is one word), though it counts as none.
// kLead2: the first of a code point's two bytes, whose class the table of
// such code points tells; kLead3: a first byte of a Hangul syllable's three.
// kHangul: no byte's class, a Hangul syllable's (classAt).
enum ByteClass : std::uint8_t {
    kBlank = 1,
    kLetter = 2,
    kDigit = 4,
    kUnderscore = 8,
    kAt = 16,
    kLead2 = 32,
    kLead3 = 64,
    kHangul = 128
};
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
    for (int b = 0xc2; b <= 0xdf; ++b) {
        t[static_cast<std::size_t>(b)] = kLead2;
    }
    for (int b = 0xea; b <= 0xed; ++b) {
        t[static_cast<std::size_t>(b)] = kLead3;
    }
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

// Whether the chunk [from, to) holds nothing but ASCII, separators, letters
// of two bytes that join as ASCII letters do, and Hangul syllables.
bool plainChunk(std::string_view page, std::size_t from, std::size_t to);

// ICU reads the text as UTF-16, as `compare` hands it words: its
// dictionaries (Chinese, Japanese, Thai) cut UTF-16 a third faster than
// UTF-8 read through UText, which is worth a copy, and for Khmer, Lao and
// Burmese the two readings differ where no word of its dictionary fits.
// A long run is copied in pieces of at least `piece` bytes that end at a
// line feed, since ICU's word rules always break after one. Each code
// point that is no UTF-8 becomes U+FFFD.
inline constexpr std::size_t kUtf16Piece = 64 * 1024;

// The word segments of [from, to) of `page` that hold a letter or digit.
template <typename OnWord>
void icuWords(std::string_view page, std::size_t from, std::size_t to, UBreakIterator* bi,
              OnWord& onWord, std::size_t piece = kUtf16Piece) {
    // Not kept from call to call: a buffer that outlives the text's own
    // allocations leaves the heap in pieces that malloc hands back to the
    // system (madvise) after every text, which costs more than a
    // buffer a call.
    std::vector<UChar> units;
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const auto n = static_cast<std::int64_t>(to);
    for (auto begin = static_cast<std::int64_t>(from); begin < n;) {
        std::int64_t end = static_cast<std::size_t>(n - begin) > piece
                               ? begin + static_cast<std::int64_t>(piece)
                               : n;
        while (end < n && p[end - 1] != '\n') {
            ++end;
        }
        units.clear();
        for (std::int64_t i = begin; i < end;) {
            UChar32 c;
            U8_NEXT(p, i, end, c);
            if (c < 0) {
                c = 0xfffd;
            }
            if (c <= 0xffff) {
                units.push_back(static_cast<UChar>(c));
            } else {
                units.push_back(U16_LEAD(c));
                units.push_back(U16_TRAIL(c));
            }
        }
        UErrorCode error = U_ZERO_ERROR;
        ubrk_setText(bi, units.data(), static_cast<std::int32_t>(units.size()), &error);
        if (U_FAILURE(error)) {
            return;
        }
        // The bytes and the units of each segment walked side by side, a
        // code point at a time.
        std::int64_t byte = begin;
        std::int32_t unit = 0;
        for (std::int32_t next = ubrk_next(bi); next != UBRK_DONE; next = ubrk_next(bi)) {
            const std::int64_t start = byte;
            bool alnum = false;
            while (unit < next) {
                UChar32 c;
                U16_NEXT(units.data(), unit, next, c);
                alnum = alnum || u_isalnum(c);
                UChar32 ignored;
                U8_NEXT(p, byte, end, ignored);
            }
            if (alnum) {
                // Kana and ideographs: a word that ICU's dictionary found.
                const std::int32_t status = ubrk_getRuleStatus(bi);
                onWord(static_cast<std::size_t>(start), static_cast<std::size_t>(byte), -1, 0u,
                       status >= UBRK_WORD_KANA && status < UBRK_WORD_IDEO_LIMIT);
            }
        }
        begin = end;
    }
}

// The class of the code point at p[i], one of ByteClass's other than the
// leads, and its width in bytes: a two-byte letter that joins is a kLetter,
// a Hangul syllable a kHangul; any other byte of 0x80 or above is no joiner
// and is passed one byte at a time (in a plain chunk it is a separator's).
inline std::uint8_t classAt(const twobyte::Entry* table, const std::uint8_t* p, std::size_t i,
                            std::size_t n, std::size_t& width) {
    const std::uint8_t c = kByteClass[p[i]];
    width = 1;
    if (c == kLead2) {
        const UChar32 cp = twobyte::decode(p, i, n);
        if (cp != 0 && (twobyte::of(table, cp).flags & twobyte::kWordLetter) != 0) {
            width = 2;
            return kLetter;
        }
        return 0;
    }
    if (c == kLead3) {
        if (twobyte::decodeHangul(p, i, n) != 0) {
            width = 3;
            return kHangul;
        }
        return 0;
    }
    return c;
}

#if defined(__SSE2__)
// The ASCII bytes besides letters and digits that hold a word together.
inline __m128i otherJoiners(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
}
#endif

// ICU's word-break rules as they apply to a plain chunk. Each word is
// handed on with its count of letters and of the bytes of its code points
// past the first of each.
template <typename OnWord>
[[gnu::noinline]] void plainWords(std::string_view page, std::size_t from, std::size_t to,
                                  OnWord& onWord) {
    constexpr std::uint8_t kJoins = kLetter | kDigit | kUnderscore | kAt;
    constexpr std::uint8_t kAlnum = kLetter | kDigit;
    constexpr std::uint8_t kLetterLike = kLetter | kAt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
    const twobyte::Entry* table = twobyte::table();
    std::size_t i = from;
    while (i < to) {
#if defined(__SSE2__)
        // What stands between words (blanks, a line's indentation,
        // punctuation) passed sixteen bytes at a time, up to a joiner or a
        // byte of 0x80 or above.
        if (i + 16 <= to) {
            namespace a16 = ascii16;
            const __m128i v = a16::load(page.data() + i);
            const __m128i joins = _mm_or_si128(a16::alnums(v), otherJoiners(v));
            const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(joins, v)));
            if (stops == 0) {
                i += 16;
                continue;
            }
            i += static_cast<std::size_t>(std::countr_zero(stops));
        }
#endif
        std::size_t width = 1;
        const std::uint8_t c = classAt(table, p, i, to, width);
        if (c == kHangul) {
            // Hangul syllables hold together with each other alone.
            const std::size_t start = i;
            std::uint32_t syllables = 0;
            do {
                i += 3;
                ++syllables;
            } while (i < to && twobyte::decodeHangul(p, i, to) != 0);
            onWord(start, i, static_cast<std::int32_t>(syllables), 2 * syllables, false);
            continue;
        }
        if ((c & kJoins) == 0) {
            i += width;
            continue;
        }
        const std::size_t start = i;
        bool alnum = (c & kAlnum) != 0;
        std::uint32_t letters = c == kLetter ? 1 : 0;
        auto extra = static_cast<std::uint32_t>(width - 1);
        i += width;
        while (i < to) {
#if defined(__SSE2__)
            // The word's ASCII joiners up to sixteen at a time, a long
            // word's bytes not one after another.
            if (i + 16 <= to) {
                namespace a16 = ascii16;
                const __m128i v = a16::load(page.data() + i);
                const __m128i alnums = a16::alnums(v);
                const auto joins =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alnums, otherJoiners(v))));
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
            const std::uint8_t cur = classAt(table, p, i, to, width);
            if ((cur & kJoins) != 0) {
                alnum = alnum || (cur & kAlnum) != 0;
                letters += cur == kLetter ? 1 : 0;
                extra += static_cast<std::uint32_t>(width - 1);
                i += width;
                continue;
            }
            if (i + 1 < to) {
                // The code point before is a joiner: ASCII, or a letter of
                // two bytes.
                const std::uint8_t prev =
                    p[i - 1] < 0x80 ? kByteClass[p[i - 1]] : std::uint8_t{kLetter};
                std::size_t nextWidth = 1;
                const std::uint8_t next = classAt(table, p, i + 1, to, nextWidth);
                const char mid = page[i];
                const bool midLetter = mid == '.' || mid == '\'';
                const bool midNumber = midLetter || mid == ',' || mid == ';';
                if (((prev & kLetterLike) != 0 && midLetter && (next & kLetterLike) != 0) ||
                    (prev == kDigit && midNumber && next == kDigit)) {
                    // "@.u" is a word for its "u": "@" holds it together
                    // without being a letter.
                    alnum = alnum || (next & kAlnum) != 0;
                    letters += next == kLetter ? 1 : 0;
                    extra += static_cast<std::uint32_t>(nextWidth - 1);
                    i += 1 + nextWidth;
                    continue;
                }
            }
            break;
        }
        if (alnum) {
            onWord(start, i, static_cast<std::int32_t>(letters), extra, false);
        }
    }
}

// Every word of the page, in order: runs of plain chunks cut here, the rest
// by ICU. onWord(begin, end, letters, extra, ideographic): where the word is
// cut here, its count of letters and of the bytes of its code points past
// the first of each (one a letter of two bytes, two a Hangul syllable; its
// other code points are ASCII), letters -1 for a word of ICU's; whether it
// is of kana or ideographs (ICU's rule status says so).
// `ascii`: the caller knows that the page holds no byte of 0x80 or above,
// as most pages do; it is then one plain run, not looked at chunk by chunk.
template <typename OnWord>
void forEachWord(std::string_view page, UBreakIterator* bi, bool icuOnly, bool ascii,
                 OnWord&& onWord) {
    if (icuOnly) {
        // The whole page in one piece: the pieces are tested too.
        icuWords(page, 0, page.size(), bi, onWord, page.size());
        return;
    }
    if (ascii) {
        plainWords(page, 0, page.size(), onWord);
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
            plainWords(page, begin, end, onWord);
        } else {
            icuWords(page, begin, end, bi, onWord);
        }
        pos = end;
    }
}

} // namespace corpus::cut
