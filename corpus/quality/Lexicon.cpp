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
#include <chrono>
#include <condition_variable>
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
    // CLD2 keeps ISO 639's older codes for Hebrew and Norwegian, which
    // the dictionaries' file names do not.
    const std::string prefix = language == "iw" ? "he" : language == "no" ? "nb" : language;
    if (prefix != language) {
        upper = language == "iw" ? "IL" : "NO";
    }
    names.push_back(prefix + "_" + upper);
    names.push_back(prefix);
    std::error_code ec;
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".dic" && name.rfind(prefix + "_", 0) == 0) {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

// A dictionary's Hunspell, with its converter where the dictionary is in a
// legacy encoding. Neither is safe to share between threads: one thread at
// a time asks it (Dictionary::speaking).
struct Speller {
    std::unique_ptr<Hunspell> hunspell;
    UConverter* converter = nullptr; // null: the dictionary is UTF-8
    Speller() = default;
    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;
    ~Speller() {
        if (converter != nullptr) {
            ucnv_close(converter);
        }
    }

    bool spell(const std::string& word) {
        if (converter == nullptr) {
            return hunspell->spell(word);
        }
        // A dictionary in a legacy encoding knows no word it cannot spell.
        std::string out(word.size() * 4 + 4, '\0');
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        const std::int32_t n = ucnv_convert(ucnv_getName(converter, &error), "UTF-8", out.data(),
                                            static_cast<std::int32_t>(out.size()), word.data(),
                                            static_cast<std::int32_t>(word.size()), &error);
        if (U_FAILURE(error)) {
            return false;
        }
        out.resize(static_cast<std::size_t>(n));
        return hunspell->spell(out);
    }
};

// Hunspell keeps tables of its own for all its instances, set up and
// freed as they are made and destroyed: one at a time.
std::mutex& makingSpellers() {
    static std::mutex m;
    return m;
}

// A Hunspell of the dictionary at `base` (.aff, .dic); null when its
// encoding is one ICU cannot convert to.
std::unique_ptr<Speller> makeSpeller(const std::string& base) {
    std::lock_guard lock(makingSpellers());
    auto s = std::make_unique<Speller>();
    s->hunspell = std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
    std::string encoding = s->hunspell->get_dict_encoding();
    std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (encoding != "UTF-8" && encoding != "UTF8") {
        UErrorCode error = U_ZERO_ERROR;
        s->converter = ucnv_open(encoding.c_str(), &error);
        if (U_FAILURE(error)) {
            s->converter = nullptr;
            return nullptr;
        }
    }
    return s;
}

void destroy(std::unique_ptr<Speller>& s) {
    std::lock_guard lock(makingSpellers());
    s.reset();
}

} // namespace

struct Lexicon::Impl {
    enum Answer : std::int8_t { kUnknown = 0, kKnown = 1, kAsking = 2, kNotAsked = 3 };
    struct Dictionary {
        // Each word asked, by its hash (words are told apart by their
        // hashes, as the word table's are): its id, and by id the answer,
        // kAsking while a thread asks Hunspell.
        diff::Interner asked;
        std::vector<Answer> answers;
        // The dictionary's Hunspell: asked outside the lexicon's lock, so
        // that the words it knows answer at once, and other languages are
        // asked, while it looks up new words (microseconds each, tens of
        // them in German or French). One thread at a time asks it.
        std::unique_ptr<Speller> speller;
        bool speaking = false;
        std::condition_variable answered; // with the lexicon's mutex
        std::condition_variable freed;    // `speaking` false again
        ~Dictionary() { destroy(speller); }
    };
    std::string folder;
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Dictionary>> dictionaries; // null: none installed
    std::uint64_t lookups = 0;

    // Under `mutex`.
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
            auto speller = makeSpeller(base);
            if (!speller) {
                continue;
            }
            auto d = std::make_unique<Dictionary>();
            d->speller = std::move(speller);
            slot = std::move(d);
            break;
        }
        return slot.get();
    }

    // The answers for words[k] of ids[k] into out[k]: those known read, the
    // new ones asked of Hunspell, outside the lock. A word another thread
    // is asking about is waited for, so that each is asked once; a word
    // with an id and no answer yet (the call that gave it one ran out of
    // memory) is asked by the next call that meets it.
    void answer(Dictionary& d, const std::vector<std::string_view>& words,
                const std::vector<diff::Symbol>& ids, std::vector<bool>& out,
                std::unique_lock<std::mutex>& lock) {
        // What may run out of memory comes before any word is marked.
        std::vector<std::size_t> asking; // indexes into words
        asking.reserve(words.size());
        const auto most = std::max_element(ids.begin(), ids.end());
        if (most != ids.end() && *most >= d.answers.size()) {
            d.answers.resize(std::size_t{*most} + 1, kNotAsked);
        }
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (d.answers[ids[k]] == kNotAsked) {
                d.answers[ids[k]] = kAsking;
                asking.push_back(k);
            }
        }
        if (!asking.empty()) {
            ask(d, words, ids, asking, lock);
        }
        for (std::size_t k = 0; k < words.size(); ++k) {
            while (d.answers[ids[k]] == kAsking) {
                d.answered.wait(lock);
            }
            out[k] = d.answers[ids[k]] == kKnown;
        }
    }

    void ask(Dictionary& d, const std::vector<std::string_view>& words,
             const std::vector<diff::Symbol>& ids, const std::vector<std::size_t>& asking,
             std::unique_lock<std::mutex>& lock) {
        while (d.speaking) {
            d.freed.wait(lock);
        }
        d.speaking = true;
        lookups += asking.size();
        lock.unlock();
        std::vector<Answer> got;
        try {
            got.reserve(asking.size());
            for (const std::size_t k : asking) {
                got.push_back(d.speller->spell(std::string(words[k])) ? kKnown : kUnknown);
            }
        } catch (...) {
            // Out of memory, most likely: what was not asked counts unknown,
            // so that no thread waits for it for ever.
        }
        lock.lock();
        for (std::size_t n = 0; n < asking.size(); ++n) {
            d.answers[ids[asking[n]]] = n < got.size() ? got[n] : kUnknown;
        }
        d.speaking = false;
        d.freed.notify_one();
        d.answered.notify_all();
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
    std::unique_lock lock(impl_->mutex);
    Impl::Dictionary* d = impl_->find(language);
    if (d == nullptr) {
        return std::nullopt;
    }
    std::vector<bool> out(words.size());
    d->asked.ids(hashes, ids.data());
    impl_->answer(*d, words, ids, out, lock);
    return out;
}

std::optional<bool> Lexicon::knows(const std::string& language, std::string_view word) {
    const std::uint64_t hash = wordHash(word);
    std::unique_lock lock(impl_->mutex);
    Impl::Dictionary* d = impl_->find(language);
    if (d == nullptr) {
        return std::nullopt;
    }
    const diff::Symbol id = d->asked.id(hash);
    if (id < d->answers.size() &&
        (d->answers[id] == Impl::kKnown || d->answers[id] == Impl::kUnknown)) {
        return d->answers[id] == Impl::kKnown;
    }
    std::vector<bool> out(1);
    impl_->answer(*d, {word}, {id}, out, lock);
    return out.front();
}

std::uint64_t Lexicon::lookups() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lookups;
}

} // namespace corpus
