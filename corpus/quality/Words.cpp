#include "corpus/quality/Words.h"

namespace corpus {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
}

TextWords cut(std::string_view text, diff::Interner& interner) {
    TextWords out;
    out.pages.emplace_back();
    out.ids.emplace_back();
    if (text.find('\f') == std::string_view::npos) {
        out.pages.back().reserve(text.size() / 6);
        out.ids.back().reserve(text.size() / 6);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\f') {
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
        std::uint64_t hash = 14695981039346656037ull;
        std::size_t end = i;
        while (end < text.size() && !isBlank(text[end]) && text[end] != '\f') {
            hash = (hash ^ static_cast<unsigned char>(text[end])) * 1099511628211ull;
            ++end;
        }
        std::size_t blanks = end;
        while (blanks < text.size() && isBlank(text[blanks])) {
            ++blanks;
        }
        out.pages.back().push_back({text.data() + i, static_cast<std::uint32_t>(end - i),
                                    static_cast<std::uint32_t>(blanks - end)});
        out.ids.back().push_back(interner.id(hash));
        i = blanks;
    }
    return out;
}

} // namespace

std::uint64_t wordHash(std::string_view word) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : word) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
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
