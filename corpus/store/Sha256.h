/*
 * Hashes bytes that arrive in pieces of whatever size: add() takes them in order and hex() closes
 * the message. The two helpers wrap this for a whole string and for a file, which is read in 64
 * KiB pieces so that its size does not drive memory use.
 */
#pragma once

// SHA-256 in lower-case hex, from nettle (the bundled library's own choice).

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace corpus {

class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void add(std::string_view bytes) {
        sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    // sha256_digest also resets the context, so a second call without add() gives the hash of
    // empty input.
    std::string hex() {
        std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
        sha256_digest(&context_, digest.size(), digest.data());
        static const char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(2 * digest.size());
        for (std::uint8_t byte : digest) {
            // High half first: the byte 0xa3 becomes "a3".
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
        return out;
    }

private:
    sha256_ctx context_{};
};

inline std::string sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.add(bytes);
    return h.hex();
}

// The file's hash, or nullopt when it cannot be read.
inline std::optional<std::string> sha256OfFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return std::nullopt;
    }
    Sha256 h;
    char buffer[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        h.add(std::string_view(buffer, n));
    }
    // fread returns 0 at the end of the file and on an error alike. This must be asked before
    // fclose, or the hash of a partly read file would pass for the whole.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return h.hex();
}

} // namespace corpus
