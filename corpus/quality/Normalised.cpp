// The score's normalisation and words.
//
// Each step is one pass over the text, and NFKC goes through ICU a piece
// of at most kPiece bytes at a time, cut where nothing composes across the
// cut, so that a text of hundreds of megabytes costs its length and no
// 32-bit length of ICU's is ever exceeded.

#include "corpus/quality/Normalised.h"
#include "corpus/quality/Words.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace corpus {

namespace {

// 16 MiB, far below the 2^31 that the cast to a 32-bit length in nfkcOf must stay under. The cut
// is sought from here forward, so a piece may run a little longer.
constexpr std::size_t kPiece = 16u << 20;

// Tab to carriage return are 9 to 13, so c - 9 gives 0 to 4; a smaller value wraps round (8 gives
// 255). No byte of a multi-byte character passes, so callers may test byte by byte.
bool asciiBlank(char c) {
    return c == ' ' || static_cast<unsigned char>(c - 9) <= 4;
}

// The code point at `i` (U+FFFD for a byte that begins no UTF-8 sequence)
// and where the next one begins.
UChar32 decodeAt(std::string_view text, std::size_t& i) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data()) + i;
    // No UTF-8 sequence is longer than four bytes, so the window keeps the length within 32 bits
    // however long the text. `i` must lie before the end of the text.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - i, 4));
    std::int32_t k = 0;
    UChar32 c;
    U8_NEXT(s, k, window, c);
    // At least one byte is consumed even on failure, which is what lets the callers' loops end.
    i += static_cast<std::size_t>(k);
    return c < 0 ? 0xfffd : c;
}

// Unchecked: `c` must be a valid code point, which takes at most the four bytes here.
void append(std::string& out, UChar32 c) {
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
}

// BOM, invalid bytes and line ends.
std::string cleaned(std::string_view text) {
    if (text.starts_with("\xef\xbb\xbf")) {
        text.remove_prefix(3);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c == '\r' ? '\n' : c;
            // "a\r\nb" steps over both bytes and yields one line feed, while "\r\r\n" yields two.
            i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        const std::size_t from = i;
        const UChar32 u = decodeAt(text, i);
        // A U+FFFD that the text really holds comes this way too, and is written back as the same
        // three bytes.
        if (u == 0xfffd) {
            append(out, u);
        } else {
            out.append(text.substr(from, i - from));
        }
    }
    return out;
}

std::string withoutPrefixes(std::string text, const PagePrefix& p) {
    if (p.prefix.empty()) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    const std::string_view all = text;
    // Counts every page, with or without its line: with a first page of 3, the second page is only
    // tested for number 4.
    long number = p.firstPage;
    for (std::size_t from = 0;; ++number) {
        const std::size_t end = std::min(all.find('\f', from), all.size());
        std::string_view page = all.substr(from, end - from);
        const std::string line = p.prefix + ' ' + std::to_string(number);
        // The line must end right after the number, or "page 1" would also match the start of
        // "page 12".
        if (page.starts_with(line) && (page.size() == line.size() || page[line.size()] == '\n')) {
            // The line feed goes with the line; a page that is nothing but the line has none,
            // hence the minimum.
            page.remove_prefix(std::min(page.size(), line.size() + 1));
        }
        out += page;
        if (end == all.size()) {
            break;
        }
        out += '\f';
        from = end + 1;
    }
    return out;
}

const icu::Normalizer2& nfkc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || n == nullptr) {
        throw std::runtime_error(std::string("ICU has no NFKC data: ") + u_errorName(status));
    }
    // The instance belongs to ICU and must not be deleted.
    return *n;
}

std::string nfkcOf(std::string_view text) {
    const icu::Normalizer2& n = nfkc();
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // The sink appends, so successive pieces land in `out` one after the other.
    icu::StringByteSink<std::string> sink(&out);
    while (!text.empty()) {
        std::size_t cut = text.size();
        if (cut > kPiece) {
            // Before a code point that nothing before it composes with.
            for (cut = kPiece; cut < text.size();) {
                std::size_t next = cut;
                if (n.hasBoundaryBefore(decodeAt(text, next))) {
                    break;
                }
                cut = next;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        n.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(cut)), sink,
                        nullptr, status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("NFKC failed: ") + u_errorName(status));
        }
        text.remove_prefix(cut);
    }
    return out;
}

// In place: every blank but line and form feeds as a space; a blank of
// several bytes shrinks to one.
void blanksAsSpaces(std::string& text) {
    // `to` never overtakes `i`, since no step writes more bytes than it read; that makes working
    // in place possible.
    std::size_t to = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            text[to++] = c != '\n' && c != '\f' && asciiBlank(c) ? ' ' : c;
            ++i;
            continue;
        }
        const std::size_t from = i;
        const UChar32 u = decodeAt(text, i);
        if (u_isUWhiteSpace(u)) {
            text[to++] = ' ';
        } else {
            // Source and target can overlap once an earlier blank has shrunk, so memcpy would not
            // do.
            std::memmove(text.data() + to, text.data() + from, i - from);
            to += i - from;
        }
    }
    text.resize(to);
}

// Punctuation among the ASCII characters, asked of ICU once.
const std::array<bool, 128>& asciiPunctuation() {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (UChar32 c = 0; c < 128; ++c) {
            // Symbols such as "$" and "+" are not punctuation to ICU, so "$5" stays one word.
            t[static_cast<std::size_t>(c)] = u_ispunct(c);
        }
        return t;
    }();
    return table;
}

} // namespace

std::string normalisedForScore(std::string_view text, const PagePrefix& prefix) {
    // Cleaning comes first because the prefix test looks for a line feed after the number, which
    // CR LF would hide. The prefix is compared with the text as it stands before NFKC.
    std::string plain = withoutPrefixes(cleaned(text), prefix);
    std::string out = nfkcOf(plain);
    // Gives up the first copy's memory, no longer needed once `out` is made.
    plain = std::string();
    blanksAsSpaces(out);
    return out;
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> scorePages(std::string_view text) {
    std::vector<std::string_view> pages;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\f', from)) != std::string_view::npos; from = at + 1) {
        pages.push_back(text.substr(from, at - from));
    }
    const std::string_view last = text.substr(from);
    // "a\fb\f" gives two pages and "a\f\fb" three, the middle one empty. An empty text still gives
    // one empty page.
    if (pages.empty() || !std::all_of(last.begin(), last.end(), asciiBlank)) {
        pages.push_back(last);
    }
    return pages;
}

std::string blanksCollapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (asciiBlank(c)) {
            blank = true;
            continue;
        }
        // A blank is written only when something follows it, and not at the start: " a \f b "
        // becomes "a b".
        if (blank && !out.empty()) {
            out += ' ';
        }
        blank = false;
        out += c;
    }
    return out;
}

// A page past the last is empty rather than an error, so texts with different page counts can be
// walked together. The span points into `ids`.
std::span<const diff::Symbol> ScoreWords::page(std::size_t k) const {
    if (k >= pageStarts.size()) {
        return {};
    }
    const std::size_t end = k + 1 < pageStarts.size() ? pageStarts[k + 1] : ids.size();
    return std::span(ids).subspan(pageStarts[k], end - pageStarts[k]);
}

// Ids of two texts can be compared only if both were given the same `interner`.
ScoreWords scoreWords(std::string_view text, bool punctuation, diff::Interner& interner) {
    const auto& asciiPunct = asciiPunctuation();
    ScoreWords out;
    out.ids.reserve(text.size() / 6);
    for (const std::string_view page : scorePages(text)) {
        // Noted before the page's words, so an empty page has the same start as the one after it.
        out.pageStarts.push_back(out.ids.size());
        std::size_t start = 0;
        const auto end = [&](std::size_t at) {
            // Separators in a row leave nothing between them, and no empty word is recorded.
            if (at > start) {
                out.ids.push_back(interner.id(wordHash(page.substr(start, at - start))));
            }
        };
        for (std::size_t i = 0; i < page.size();) {
            const char c = page[i];
            const std::size_t at = i;
            bool separates;
            if (static_cast<unsigned char>(c) < 0x80) {
                ++i;
                separates =
                    asciiBlank(c) || (punctuation && asciiPunct[static_cast<unsigned char>(c)]);
            } else if (!punctuation) {
                // Only ASCII blanks separate here, so the bytes of longer characters can be passed
                // singly without decoding.
                ++i;
                separates = false;
            } else {
                separates = u_ispunct(decodeAt(page, i));
            }
            if (separates) {
                // The word must be closed before `start` moves. In "Hello, world." the comma at 5
                // closes "Hello", the blank at 6 closes nothing, and the full stop at 12 closes
                // "world".
                end(at);
                start = i;
            }
        }
        // The page's end closes its last word, so no word spans two pages.
        end(page.size());
    }
    return out;
}

} // namespace corpus
