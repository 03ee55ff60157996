#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

// Where the Hunspell dictionaries lie, and every word looked up so far, per
// language: a word is looked up once however many texts hold it. Shared by
// the threads that measure (it locks).
class Lexicon {
public:
    explicit Lexicon(std::string folder = "/usr/share/hunspell");
    ~Lexicon();
    Lexicon(const Lexicon&) = delete;
    Lexicon& operator=(const Lexicon&) = delete;

    // Whether a dictionary for the CLD2 language code is installed.
    bool has(const std::string& language);
    // For each of `words` (NFC, UTF-8), whether the language's dictionary
    // knows it; nullopt when there is none.
    std::optional<std::vector<bool>> lookUp(const std::string& language,
                                            const std::vector<std::string_view>& words);
    // The same for one word.
    std::optional<bool> knows(const std::string& language, std::string_view word);
    // Distinct words handed to Hunspell, over all languages.
    std::uint64_t lookups() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace corpus
