#include "Extraction.h"

#include "Failure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace folivox::reference {

namespace {

// What one page contributes before the pages are joined.
struct PageContent {
    std::string text;
    std::vector<PositionedWord> words; // for a word list with positions
};

PageContent readPage(const PdfFile& file, int index, const ExtractionSettings& settings) {
    PageContent page;
    if (settings.withPositions) {
        std::vector<PositionedWord> words = file.pageWords(index);
        if (settings.wordList)
            page.words = std::move(words);
        else
            page.text = shapeLines(positionLines(words), settings.shaping);
        return page;
    }
    std::string text = file.pageText(index, settings.layout);
    // Poppler ends a page with a form feed of its own; pages are joined here.
    while (!text.empty() && text.back() == '\f')
        text.pop_back();
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    page.text = shapeLines(text, settings.shaping);
    return page;
}

// "page k of m" on standard error, rewritten in place; only on a terminal,
// where a person watches, never into a log or a pipe.
class Sandclock {
public:
    Sandclock(bool wanted, int pages) : active_(wanted && ::isatty(STDERR_FILENO)), pages_(pages) {}
    ~Sandclock() {
        if (shown_)
            put("\r\033[K");
    }
    Sandclock(const Sandclock&) = delete;
    Sandclock& operator=(const Sandclock&) = delete;

    void show(int page) {
        if (!active_)
            return;
        const std::lock_guard lock(mutex_);
        put("\rpage " + std::to_string(page) + " of " + std::to_string(pages_));
        shown_ = true;
    }

private:
    static void put(const std::string& line) {
        // Progress is a courtesy: a failed write must not fail the extraction.
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    }
    bool active_;
    int pages_;
    bool shown_ = false;
    std::mutex mutex_;
};

// Every page, spread over the cores: each thread has a poppler document of
// its own (poppler documents are not shared between threads) and takes the
// next page not yet taken, so a slow page does not hold the others up.
std::vector<PageContent> readAllPagesInParallel(const PdfFile& file,
                                                const ExtractionSettings& settings,
                                                Sandclock& sandclock, unsigned threads) {
    const int pages = file.pages();
    std::vector<PageContent> contents(static_cast<std::size_t>(pages));
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;

    auto work = [&](const PdfFile& own) {
        try {
            for (int index = next++; index < pages && !failed; index = next++) {
                contents[static_cast<std::size_t>(index)] = readPage(own, index, settings);
                sandclock.show(++done);
            }
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    };

    std::vector<std::thread> helpers;
    std::vector<std::unique_ptr<PdfFile>> helperFiles;
    for (unsigned i = 1; i < threads; ++i) {
        helperFiles.push_back(file.reopen());
    }
    for (const auto& own : helperFiles) {
        try {
            helpers.emplace_back(work, std::cref(*own));
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the pages
        }
    }
    work(file);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return contents;
}

unsigned threadsFor(int pages) {
    constexpr int pagesPerThread = 4; // below that, opening another document costs more
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<int>(pages / pagesPerThread, 1, static_cast<int>(std::min(cores, 8u))));
}

} // namespace

Extract extract(const PdfFile& file, const ExtractionSettings& settings) {
    const int pages = file.pages();
    if (settings.pageNumber < 0 || settings.pageNumber > pages)
        throw Failure("page " + std::to_string(settings.pageNumber) +
                      " does not exist: " + quoted(file.path()) + " has " + std::to_string(pages) +
                      (pages == 1 ? " page" : " pages") + " (0 selects every page)");

    const int first = settings.pageNumber == 0 ? 1 : settings.pageNumber;
    const int last = settings.pageNumber == 0 ? pages : settings.pageNumber;
    Sandclock sandclock(settings.sandclock, pages);

    std::vector<PageContent> contents;
    std::optional<int> stoppedAfter;
    const unsigned threads = threadsFor(last - first + 1);
    if (settings.timeLimitSeconds == 0 && threads > 1) {
        contents = readAllPagesInParallel(file, settings, sandclock, threads);
    } else {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        const auto limit = seconds(settings.timeLimitSeconds);
        for (int number = first; number <= last; ++number) {
            contents.push_back(readPage(file, number - 1, settings));
            sandclock.show(number);
            if (settings.timeLimitSeconds > 0 && number < last &&
                steady_clock::now() - start >= limit) {
                stoppedAfter = number;
                break;
            }
        }
    }

    Extract result;
    result.pagesDone = static_cast<int>(contents.size());
    if (settings.wordList) {
        WordList list;
        for (const PageContent& page : contents) {
            if (settings.withPositions)
                list.addWords(page.words);
            else
                list.addText(page.text);
        }
        result.text = list.lines(settings.withPositions);
    } else {
        std::size_t size = 0;
        for (const PageContent& page : contents)
            size += page.text.size() + settings.pagePrefix.size() + 16;
        result.text.reserve(size);
        int number = first;
        for (const PageContent& page : contents) {
            if (number != first)
                result.text += '\f';
            if (!settings.pagePrefix.empty()) {
                result.text += settings.pagePrefix;
                result.text += ' ';
                result.text += std::to_string(number);
                result.text += '\n';
            }
            result.text += page.text;
            ++number;
        }
    }
    if (stoppedAfter)
        result.text += "[time limit of " + std::to_string(settings.timeLimitSeconds) +
                       " s reached after page " + std::to_string(*stoppedAfter) + " of " +
                       std::to_string(pages) + "]\n";
    return result;
}

} // namespace folivox::reference
