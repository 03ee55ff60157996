#include "text/Encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <stdexcept>
#include <strings.h>

namespace text {

namespace {

// Length of the UTF-8 sequence that starts with this byte; 1 for a byte that
// cannot start one, so that a bad byte is skipped on its own.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    if (lead >= 0xC2) {
        return 2;
    }
    return 1;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 character at the start of s, or 0 when there is none.
std::size_t validUtf8Length(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) {
        return 1;
    }
    const std::size_t n = utf8SequenceLength(lead);
    if (n == 1 || s.size() < n) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(s[1]);
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return n;
}

// Length of the longest prefix of s that is valid UTF-8. Extracted text is
// mostly ASCII, which is passed over a word at a time.
std::size_t validUtf8Prefix(std::string_view s) {
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    std::size_t i = 0;
    while (i < s.size()) {
        while (s.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if (word & highBits) {
                break;
            }
            i += sizeof word;
        }
        if (i == s.size()) {
            break;
        }
        const std::size_t n = validUtf8Length(s.substr(i));
        if (n == 0) {
            break;
        }
        i += n;
    }
    return i;
}

std::string sanitisedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t valid = validUtf8Prefix(s);
        out.append(s.substr(0, valid));
        s.remove_prefix(valid);
        if (!s.empty()) {
            out += '?';
            s.remove_prefix(1);
        }
    }
    return out;
}

const char* localeCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
}

bool isUtf8Codeset(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("No conversion from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; an input sequence that cannot be converted
    // becomes '?' and `skip` tells how many input bytes it takes.
    template <typename Skip> std::string convert(std::string_view in, Skip skip) {
        std::string out;
        out.resize(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        const auto grow = [&] {
            const std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        };
        while (srcLeft > 0) {
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                grow();
                continue;
            }
            // EILSEQ or EINVAL: a character the target cannot hold, or one
            // that the source does not form. Either way it becomes '?'.
            const std::size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
            src += n;
            srcLeft -= n;
            if (dstLeft < 8) {
                grow();
            }
            *dst++ = '?';
            --dstLeft;
        }
        // A stateful target (ISO-2022, say) may owe a sequence that returns
        // it to its initial state.
        while (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1) &&
               errno == E2BIG) {
            grow();
        }
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

bool isUtf8(Encoding encoding) {
    return encoding == Encoding::Utf8 || isUtf8Codeset(localeCodeset());
}

bool isValidUtf8(std::string_view bytes) {
    return validUtf8Prefix(bytes) == bytes.size();
}

std::string toLibraryText(std::string_view utf8, Encoding encoding) {
    if (isUtf8(encoding)) {
        return std::string(utf8);
    }
    Converter converter(localeCodeset(), "UTF-8");
    return converter.convert(utf8, [](std::string_view rest) {
        const std::size_t n = validUtf8Length(rest);
        return n == 0 ? std::size_t{1} : n;
    });
}

std::string fromLibraryText(std::string_view bytes, Encoding encoding) {
    if (isUtf8(encoding)) {
        return sanitisedUtf8(bytes);
    }
    Converter converter("UTF-8", localeCodeset());
    return converter.convert(bytes, [](std::string_view) { return std::size_t{1}; });
}

} // namespace text
