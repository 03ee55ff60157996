// The measures' throughput: prose in several languages and scripts (a mix
// like a corpus's), measured on one thread, then on every core at once
// with one shared lexicon; many small texts, and what CLD2 alone costs of
// them; and one word of 100 MB.
//   cmake --preset release && cmake --build build/release --target measures_bench
//   build/release/bin/measures_bench [MB per text] [long|threads|small|word]
// (a part named runs alone: to profile it), or, over texts of your own (the
// text/ folder of a run), each measured as a document, on one thread or on
// THREADS at once:
//   build/release/bin/measures_bench [THREADS] files FILE...
// or what ICU's word break iterator and CLD2 alone cost on such texts,
// each read whole: no measure of them can be faster than these parts.
//   build/release/bin/measures_bench bounds FILE...

#include "corpus/quality/TextMeasures.h"

#include <cstdio> // before CLD2's header, which uses FILE

#include <compact_lang_det.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <time.h>

namespace {

const char* const kParagraphs[] = {
    "The committee met on Tuesday to discuss the annual budget and the plans for the new "
    "library. Several members argued that the building should be finished before winter, "
    "while others preferred to wait until the funding was certain (see table 3.2, p. 41).\n",
    "Die Stadtverwaltung hat am Dienstag beschlossen, die alte Brücke über den Fluss zu "
    "erneuern. Die Arbeiten sollen im nächsten Frühjahr beginnen und etwa zwei Jahre dauern.\n",
    "Le conseil municipal a décidé mardi de rénover le vieux pont qui traverse la rivière. "
    "Les travaux commenceront au printemps prochain et dureront environ deux ans.\n",
    "Городской совет во вторник решил отремонтировать старый мост через реку. Работы "
    "начнутся следующей весной и продлятся около двух лет.\n",
};

// How the languages mix: paragraph by paragraph, 7 in 10 English and the
// rest German, French or Russian; text by text, in the same shares; or
// English alone.
enum class Mix { Paragraphs, Texts, English };

// About `bytes` of text, pages of about 3 kB.
std::string corpusText(std::size_t bytes, unsigned seed, Mix mix = Mix::Paragraphs) {
    std::mt19937 random(seed);
    std::string out;
    std::size_t page = 0;
    const auto language = [&random] {
        const unsigned pick = random() % 10;
        return pick < 7 ? 0u : pick - 6;
    };
    const unsigned one = mix == Mix::Texts ? language() : 0;
    while (out.size() < bytes) {
        std::string p = kParagraphs[mix == Mix::Paragraphs ? language() : one];
        // A number in every paragraph, so that pages differ.
        p += std::to_string(random() % 100000) + "\n";
        out += p;
        page += p.size();
        if (page > 3000) {
            out += '\f';
            page = 0;
        }
    }
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The calling thread's processor time: on a machine shared with others,
// what a core does is this, not the wall clock.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

// The processor time of measuring each of `texts` in turn.
double measureAll(const std::vector<std::string>& texts, corpus::Lexicon& lexicon) {
    const double cpu = cpuSeconds();
    for (const std::string& text : texts) {
        corpus::measureText(text, lexicon);
    }
    return cpuSeconds() - cpu;
}

// The files named from argv[from] on, dealt out in turn to `lists` lists;
// false where one cannot be read.
bool readTexts(int argc, char** argv, int from, std::vector<std::vector<std::string>>& lists,
               std::size_t& count, std::size_t& bytes) {
    for (int k = from; k < argc; ++k) {
        std::ifstream in(argv[k], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[k]);
            return false;
        }
        auto& mine = lists[count++ % lists.size()];
        mine.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bytes += mine.back().size();
    }
    return true;
}

// ICU's word break iterator over each text whole, as UTF-16 converted
// from the UTF-8 (as the measures hand it the chunks they do not cut
// themselves, the conversion timed with it), and CLD2 over each text
// whole, each timed alone, twice.
int libraryBounds(int argc, char** argv) {
    std::vector<std::vector<std::string>> lists(1);
    std::size_t count = 0;
    std::size_t bytes = 0;
    if (!readTexts(argc, argv, 2, lists, count, bytes)) {
        return 2;
    }
    const std::vector<std::string>& texts = lists[0];
    UErrorCode error = U_ZERO_ERROR;
    UBreakIterator* bi = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
    if (U_FAILURE(error)) {
        std::fprintf(stderr, "ICU has no word break iterator: %s\n", u_errorName(error));
        return 1;
    }
    const double mb = double(bytes) / (1 << 20);
    std::uint64_t words = 0;
    for (int round = 0; round < 2; ++round) {
        double before = cpuSeconds();
        std::vector<UChar> units;
        for (const std::string& t : texts) {
            units.resize(t.size() + 1);
            std::int32_t length = 0;
            u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &length,
                                 t.data(), static_cast<std::int32_t>(t.size()), 0xfffd, nullptr,
                                 &error);
            ubrk_setText(bi, units.data(), length, &error);
            for (std::int32_t at = ubrk_first(bi); at != UBRK_DONE; at = ubrk_next(bi)) {
                words += ubrk_getRuleStatus(bi) >= UBRK_WORD_LETTER ? 1 : 0;
            }
        }
        const double icu = cpuSeconds() - before;
        before = cpuSeconds();
        for (const std::string& t : texts) {
            CLD2::Language language3[3];
            int percent3[3] = {0, 0, 0};
            int textBytes = 0;
            bool reliable = false;
            CLD2::ExtDetectLanguageSummary(t.data(), static_cast<int>(t.size()), true, language3,
                                           percent3, &textBytes, &reliable);
        }
        const double cld2 = cpuSeconds() - before;
        std::printf("%zu texts, %.1f MB: ICU's word breaks alone %.1f MB per processor second "
                    "(%llu words), CLD2 alone %.1f\n",
                    count, mb, mb / icu, static_cast<unsigned long long>(words), mb / cld2);
        words = 0;
    }
    ubrk_close(bi);
    return 0;
}

// Texts of the user's own, measured one after another on each of
// `threads` threads (the texts dealt out in turn), one lexicon shared: once
// with the dictionaries loaded and no word looked up yet, as a run starts,
// then again, every word known to the lexicon.
int measureFiles(unsigned threads, int argc, char** argv) {
    std::vector<std::vector<std::string>> texts(threads);
    std::size_t count = 0;
    std::size_t bytes = 0;
    if (!readTexts(argc, argv, 3, texts, count, bytes)) {
        return 2;
    }
    corpus::Lexicon lexicon;
    for (const char* language : {"en", "de", "fr", "es", "it", "pt", "nl", "ru", "pl"}) {
        lexicon.has(language);
    }
    const double mb = double(bytes) / (1 << 20);
    for (const char* pass : {"first", "again"}) {
        const std::uint64_t asked = lexicon.lookups();
        std::vector<double> cpu(threads);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> running;
        for (unsigned t = 0; t < threads; ++t) {
            running.emplace_back([&, t] { cpu[t] = measureAll(texts[t], lexicon); });
        }
        for (std::thread& t : running) {
            t.join();
        }
        const double wall = seconds(start);
        double c = 0;
        for (const double x : cpu) {
            c += x;
        }
        std::printf("%zu texts, %.1f MB, %s: %.3f s of processor time, %.1f MB per processor "
                    "second, %.0f us a text; %llu words asked of Hunspell",
                    count, mb, pass, c, mb / c, 1e6 * c / double(count),
                    static_cast<unsigned long long>(lexicon.lookups() - asked));
        if (threads > 1) {
            std::printf("; %u threads: %.3f s, %.1f MB/s in all", threads, wall, mb / wall);
        }
        std::printf("\n");
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "bounds") {
        return libraryBounds(argc, argv);
    }
    if (argc > 2 && std::string(argv[2]) == "files") {
        return measureFiles(std::max(1u, unsigned(std::strtoul(argv[1], nullptr, 10))), argc, argv);
    }
    const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto runs = [&only](const char* part) {
        return only.empty() || only == part;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    corpus::Lexicon lexicon;
    corpus::measureText(corpusText(1 << 20, 1), lexicon); // dictionaries loaded
    if (runs("long")) {
        const std::string text = corpusText(mb << 20, 1);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds();
        const corpus::Measures m = corpus::measureText(text, lexicon).document;
        const double s = seconds(start);
        const double c = cpuSeconds() - cpu;
        std::printf("one thread:  %zu MB, %llu words, %llu pages in %.2f s (%.2f s of processor "
                    "time): %.1f MB per processor second\n",
                    mb, static_cast<unsigned long long>(m.words),
                    static_cast<unsigned long long>(m.pages), s, c, double(mb) / c);
    }
    if (runs("threads")) {
        std::vector<std::string> texts;
        for (unsigned k = 0; k < cores; ++k) {
            texts.push_back(corpusText(mb << 20, 2 + k));
        }
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> cpu(cores);
        std::vector<std::jthread> threads;
        for (unsigned k = 0; k < cores; ++k) {
            threads.emplace_back([&, k] {
                const double before = cpuSeconds();
                corpus::measureText(texts[k], lexicon);
                cpu[k] = cpuSeconds() - before;
            });
        }
        threads.clear();
        const double s = seconds(start);
        double most = 0;
        for (double c : cpu) {
            most = std::max(most, c);
        }
        std::printf("%u threads:   %zu MB each in %.2f s: %.1f MB/s in all; the slowest thread "
                    "%.1f MB per processor second\n",
                    cores, mb, s, double(mb * cores) / s, double(mb) / most);
    }
    // Many small texts, as a corpus of one-page documents gives: what each
    // text costs beyond its bytes. Mixed by paragraph, most of them hold two
    // or more languages, and a third have too few English words for the
    // English dictionary, so that CLD2 reads them again, whole (the worst
    // case); each in one language, CLD2 reads each once, in a small sample.
    const std::pair<Mix, const char*> mixes[] = {
        {Mix::Paragraphs, "languages mixed by paragraph"},
        {Mix::Texts, "each in one language, 7 in 10 English"},
        {Mix::English, "in English"}};
    for (const auto& [mix, name] : mixes) {
        if (!runs("small")) {
            break;
        }
        std::vector<std::string> small;
        std::size_t bytes = 0;
        for (unsigned k = 0; k < 20000; ++k) {
            small.push_back(corpusText(2000, 100 + k, mix));
            bytes += small.back().size();
        }
        const double c = measureAll(small, lexicon);
        std::printf("20 000 texts of 2 kB, %s: %.2f s of processor time, %.1f MB per "
                    "processor second, %.0f us a text\n",
                    name, c, double(bytes) / (1 << 20) / c, 1e6 * c / 20000);
        // What CLD2 alone costs of that at the least: a sample of an eighth
        // of each text, as the measures give it.
        const double cld2 = cpuSeconds();
        for (const std::string& text : small) {
            const std::size_t size = std::max<std::size_t>(256, text.size() / 8);
            const std::string_view sample = std::string_view(text).substr(
                (text.size() - std::min(text.size(), size)) / 2, size);
            CLD2::Language language3[3];
            int percent3[3];
            int textBytes = 0;
            bool reliable = false;
            CLD2::ExtDetectLanguageSummary(sample.data(), static_cast<int>(sample.size()), true,
                                           language3, percent3, &textBytes, &reliable);
        }
        const double l = cpuSeconds() - cld2;
        std::printf(
            "  of which CLD2 on each text's sample of an eighth: %.0f us a text (%.0f %%)\n",
            1e6 * l / 20000, 100 * l / c);
    }
    if (runs("word")) {
        const std::string word(100u << 20, 'a');
        const auto start = std::chrono::steady_clock::now();
        const corpus::Measures m = corpus::measureText(word, lexicon).document;
        std::printf("one word of 100 MB: %.2f s (%llu word, %llu run-together)\n", seconds(start),
                    static_cast<unsigned long long>(m.words),
                    static_cast<unsigned long long>(m.runTogether));
    }
    return 0;
}
