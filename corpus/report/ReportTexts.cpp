/*
 * Splits a text into pages at form feeds and keeps as much of each as the limits allow, counting
 * the rest. readShownText() feeds a Pager in chunks and shownText() in one piece; both end with
 * finish(), which hands over the result and so is called once. sameWords() stands apart and
 * compares two texts without copying either.
 */
#include "corpus/report/ReportTexts.h"

#include "corpus/store/Json.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace corpus {

namespace {

class Pager {
public:
    // A page may run over several calls: it stays open in current_ until a form feed or finish()
    // closes it, so chunk borders leave no trace.
    void add(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size;) {
            const void* feed = std::memchr(bytes + i, '\f', size - i);
            const std::size_t end =
                feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - bytes) : size;
            append(bytes + i, end - i);
            i = end;
            if (feed) {
                close();
                ++i;
            }
        }
    }

    // "a\fb" gives two pages and "a\f" one. An empty text gives one empty page.
    ShownText finish() {
        // A form feed ends a page: one at the very end starts none.
        if (current_.bytes > 0 || (out_.pages.empty() && out_.pagesLeftOut == 0)) {
            close();
        }
        return std::move(out_);
    }

private:
    // The size is counted even when nothing more is stored, which is how close() notices that a
    // page was cut.
    void append(const char* bytes, std::size_t size) {
        current_.bytes += size;
        if (!kept_ || current_.text.size() >= kPageShown) {
            return;
        }
        current_.text.append(bytes, std::min(size, kPageShown - current_.text.size()));
    }

    void close() {
        if (!kept_) {
            ++out_.pagesLeftOut;
            out_.cut = true;
        } else {
            if (current_.bytes > current_.text.size()) {
                // Back to the start of the last character when the cut
                // split it, so that what is shown is no broken character.
                std::string& t = current_.text;
                // Steps back over at most four continuation bytes to the lead byte. If the cut
                // left E2 82 of the three bytes E2 82 AC, the sequence is incomplete and both
                // bytes go; a complete last character stays.
                std::size_t at = t.size();
                std::size_t lead = at;
                while (lead > 0 && at - lead < 4 &&
                       (static_cast<unsigned char>(t[lead - 1]) & 0xc0) == 0x80) {
                    --lead;
                }
                if (lead > 0 && static_cast<unsigned char>(t[lead - 1]) >= 0xc0) {
                    --lead;
                    if (json::utf8Sequence(std::string_view(t).substr(lead)) != at - lead) {
                        at = lead;
                    }
                }
                current_.text.resize(at);
                out_.cut = true;
            }
            total_ += current_.text.size();
            out_.pages.push_back(std::move(current_));
            // Tested after the page is added, so the total may pass kTextShown by less than one
            // page's limit. Later pages are only counted.
            kept_ = total_ < kTextShown;
        }
        current_ = PageText{};
    }

    ShownText out_;
    PageText current_;
    std::size_t total_ = 0;
    bool kept_ = true;
};

} // namespace

std::optional<ShownText> readShownText(const std::string& file) {
    const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) {
        return std::nullopt;
    }
    Pager pager;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        pager.add(buffer.data(), n);
        // A short read means the end of the file or an error, which ferror() tells apart below.
        if (n < buffer.size()) {
            break;
        }
    }
    if (std::ferror(in.get())) {
        return std::nullopt;
    }
    return pager.finish();
}

ShownText shownText(const std::string& text) {
    Pager pager;
    pager.add(text.data(), text.size());
    return pager.finish();
}

// Walks both texts at once. " a  b\n" equals "a b", while "ab" and "a b" differ.
bool sameWords(const std::string& a, const std::string& b) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < a.size() && space(a[i])) {
            ++i;
        }
        while (j < b.size() && space(b[j])) {
            ++j;
        }
        // With white space skipped, a text at its end has no word left; they match only if both
        // have none.
        if (i == a.size() || j == b.size()) {
            return i == a.size() && j == b.size();
        }
        // Word against word: both end at a space or at their text's end.
        while (i < a.size() && j < b.size() && !space(a[i]) && !space(b[j])) {
            if (a[i++] != b[j++]) {
                return false;
            }
        }
        // For "ab" and "a b" the loop stops after the first letter: only the second word has
        // ended, so they differ.
        const bool endA = i == a.size() || space(a[i]);
        const bool endB = j == b.size() || space(b[j]);
        if (endA != endB) {
            return false;
        }
    }
}

} // namespace corpus
