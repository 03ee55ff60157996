// Hunspell's answers kept per language, by the word's hash: Hunspell is
// slow to answer a word it does not know, and a corpus asks the same words
// over and over.

#include "corpus/quality/Lexicon.h"

#include "corpus/quality/WordDiff.h"
#include "corpus/quality/Words.h"

#include <hunspell.hxx>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>

namespace corpus {

namespace {

namespace fs = std::filesystem;

// The Hunspell file names for a CLD2 language code, best first.
std::vector<std::string> dictionaryNames(const std::string& folder, const std::string& language) {
    std::string upper = language;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::vector<std::string> names;
    if (language == "en") {
        names.push_back("en_US");
        names.push_back("en_GB");
    }
    names.push_back(language + "_" + upper);
    names.push_back(language);
    std::error_code ec;
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".dic" && name.rfind(language + "_", 0) == 0) {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

} // namespace

struct Lexicon::Impl {
    struct Dictionary {
        std::unique_ptr<Hunspell> hunspell;
        UConverter* converter = nullptr; // null: the dictionary is UTF-8
        // Each word asked, by its hash (words are told apart by their
        // hashes, as the word table's are): its id, and by id whether the
        // dictionary knows it.
        diff::Interner asked;
        std::vector<bool> known;
        ~Dictionary() {
            if (converter != nullptr) {
                ucnv_close(converter);
            }
        }
    };
    std::string folder;
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Dictionary>> dictionaries; // null: none installed
    std::uint64_t lookups = 0;

    Dictionary* find(const std::string& language) {
        if (auto it = dictionaries.find(language); it != dictionaries.end()) {
            return it->second.get();
        }
        auto& slot = dictionaries[language];
        if (language.empty() || language == "un") {
            return nullptr;
        }
        for (const std::string& name : dictionaryNames(folder, language)) {
            const std::string base = folder + "/" + name;
            std::error_code ec;
            if (!fs::is_regular_file(base + ".aff", ec) ||
                !fs::is_regular_file(base + ".dic", ec)) {
                continue;
            }
            auto d = std::make_unique<Dictionary>();
            d->hunspell =
                std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
            std::string encoding = d->hunspell->get_dict_encoding();
            std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (encoding != "UTF-8" && encoding != "UTF8") {
                UErrorCode error = U_ZERO_ERROR;
                d->converter = ucnv_open(encoding.c_str(), &error);
                if (U_FAILURE(error)) {
                    continue;
                }
            }
            slot = std::move(d);
            break;
        }
        return slot.get();
    }

    // The answer for `word`, of id `id` in d.asked: Hunspell's, the first
    // time. New ids come in order, each the next.
    bool answer(Dictionary& d, diff::Symbol id, std::string_view word) {
        if (id == d.known.size()) {
            d.known.push_back(spell(d, std::string(word)));
        }
        return d.known[id];
    }

    bool spell(Dictionary& d, const std::string& word) {
        ++lookups;
        if (d.converter == nullptr) {
            return d.hunspell->spell(word);
        }
        // A dictionary in a legacy encoding knows no word it cannot spell.
        std::string out(word.size() * 4 + 4, '\0');
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setFromUCallBack(d.converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        const std::int32_t n = ucnv_convert(ucnv_getName(d.converter, &error), "UTF-8", out.data(),
                                            static_cast<std::int32_t>(out.size()), word.data(),
                                            static_cast<std::int32_t>(word.size()), &error);
        if (U_FAILURE(error)) {
            return false;
        }
        out.resize(static_cast<std::size_t>(n));
        return d.hunspell->spell(out);
    }
};

Lexicon::Lexicon(std::string folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
}

Lexicon::~Lexicon() = default;

bool Lexicon::has(const std::string& language) {
    std::lock_guard lock(impl_->mutex);
    return impl_->find(language) != nullptr;
}

std::optional<std::vector<bool>> Lexicon::lookUp(const std::string& language,
                                                 const std::vector<std::string_view>& words) {
    // Hashed before the lock is taken; the ids then fetched together, as
    // a corpus's words outgrow the caches.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(words.size());
    for (const std::string_view word : words) {
        hashes.push_back(wordHash(word));
    }
    std::vector<diff::Symbol> ids(words.size());
    std::lock_guard lock(impl_->mutex);
    Impl::Dictionary* d = impl_->find(language);
    if (d == nullptr) {
        return std::nullopt;
    }
    d->asked.ids(hashes, ids.data());
    std::vector<bool> out;
    out.reserve(words.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
        out.push_back(impl_->answer(*d, ids[k], words[k]));
    }
    return out;
}

std::optional<bool> Lexicon::knows(const std::string& language, std::string_view word) {
    std::lock_guard lock(impl_->mutex);
    Impl::Dictionary* d = impl_->find(language);
    if (d == nullptr) {
        return std::nullopt;
    }
    return impl_->answer(*d, d->asked.id(wordHash(word)), word);
}

std::uint64_t Lexicon::lookups() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lookups;
}

} // namespace corpus
