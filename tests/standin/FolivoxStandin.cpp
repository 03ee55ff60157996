// The recording stand-in for libFolivox.so. One source builds the working
// stand-in and the two broken ones that each lack an entry point
// (FOLIVOX_STANDIN_WITHOUT_GETFOLIVOX, FOLIVOX_STANDIN_WITHOUT_PAGECOUNT).

#include "FolivoxStandin.h"
#include "Folivox.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Owns the texts that the pointers in call refer to. Those pointers are taken after the record is
// in its deque, since a std::string may keep short text inside itself, and moving it would leave a
// pointer to the old place.
struct ExtractRecord {
    std::string pdfPath;
    std::string targetPath;
    std::string pagePrefix;
    FolivoxStandinExtractCall call{};
};

struct PageCountRecord {
    std::string pdfPath;
    FolivoxStandinPageCountCall call{};
};

struct State {
    // deque: records never move, so the pointers handed out stay valid.
    std::deque<ExtractRecord> extractCalls;
    std::deque<PageCountRecord> pageCountCalls;
    int callCount = 0;

    bool nullResult = false;
    std::string resultText;
    int32_t pageCount = 0;
    int fault = FOLIVOX_STANDIN_FAULT_NONE;

    // Grows but is never given back, so each answer lands where the last one was.
    std::vector<char> resultBuffer;
    const char* lastResult = nullptr;

    std::string logPath;

    // FOLIVOX_STANDIN_BY_NAME: a PDF's file name -> what its calls do.
    struct NameRule {
        // Tells a rule of "pages 0" from a name without a pages line, which falls back to
        // State::pageCount.
        bool hasPages = false;
        int32_t pages = 0;
        int sleepMs = 0;
        std::string action; // empty: answer as without a rule
        std::string argument;
    };
    std::map<std::string, NameRule> byName;
};

// Built on first use, because readEnvironment() runs while the library loads and may come before
// this file's other initialisers.
State& state() {
    static State* const instance = [] {
        auto* s = new State; // outlives every caller, even at exit
        // Room enough that answers of ordinary size always reuse one address.
        s->resultBuffer.reserve(64 * 1024);
        return s;
    }();
    return *instance;
}

std::string copyOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Doubling the backslash keeps the null marker apart: a null pointer gives \N, while a text of
// backslash and N gives \\N. A tab becomes \t, so a field can't hold a raw separator.
void appendEscaped(std::string& line, const char* text) {
    if (text == nullptr) {
        line += "\\N";
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (const char* p = text; *p != '\0'; ++p) {
        // With a signed char, 0xe4 would be negative, pass the test below 0x20 and be escaped
        // instead of copied.
        const auto byte = static_cast<unsigned char>(*p);
        switch (byte) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                line += "\\x";
                line += digits[byte >> 4];
                line += digits[byte & 0xf];
            } else {
                line += static_cast<char>(byte);
            }
        }
    }
}

// Has no caller when the library is built without GetFolivox.
[[maybe_unused]] void appendNumber(std::string& line, int32_t value) {
    line += '\t';
    line += std::to_string(value);
}

// The tab goes before the field, so an empty text still shows as a field of its own.
void appendText(std::string& line, const char* text) {
    line += '\t';
    appendEscaped(line, text);
}

// Opened and closed per line, so the log is complete even when the call
// that wrote it goes on to crash the process.
void writeLog(const std::string& line) {
    const std::string& path = state().logPath;
    if (path.empty()) {
        return;
    }
    // O_APPEND puts each write at the end of the file, so several processes can add to one log in
    // turn.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    // write() may take fewer bytes than asked, so the loop moves on by what was taken. An
    // interrupted write is tried again; another error drops the rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// The faults must really happen at run time: volatile keeps the compiler
// from proving them away, and the sanitizers are kept out of these
// functions so that the hardware, not a sanitizer, reports them.
volatile int zero = 0;
volatile int sink = 0;
int* volatile invalidAddress = reinterpret_cast<int*>(16);
// Depth starts at 0 and counts up, so -1 isn't met before the stack is used up.
volatile int recursionLimit = -1;

__attribute__((noinline, no_sanitize("address", "undefined"))) void invalidWrite() {
    *invalidAddress = 42;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void divideByZero() {
    volatile int dividend = 7;
    sink = dividend / zero;
}

// The addition after the inner call keeps this from being a tail call that could become a loop.
// With 256 bytes or more per level, an 8 MiB stack lasts at most 32768 levels.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == recursionLimit) {
        return frame[0];
    }
    return recurse(depth + 1) + frame[0];
}

// Runs after the call is recorded and logged. The two throw cases leave through the extern "C"
// entry point to its caller; FOLIVOX_STANDIN_FAULT_NONE and unknown numbers come back and let the
// call answer.
void faultIfAsked() {
    switch (state().fault) {
    case FOLIVOX_STANDIN_FAULT_SEGV:
        invalidWrite();
        break;
    case FOLIVOX_STANDIN_FAULT_FPE:
        divideByZero();
        break;
    case FOLIVOX_STANDIN_FAULT_STACK:
        sink = recurse(0);
        break;
    case FOLIVOX_STANDIN_FAULT_THROW:
        throw std::runtime_error(FOLIVOX_STANDIN_THROW_MESSAGE);
    case FOLIVOX_STANDIN_FAULT_THROW_UNKNOWN:
        throw 42;
    default:
        break;
    }
}

// After "Seite" as the first answer the buffer holds 6 bytes; answering "ab" then fills the first
// 5 with '#' and writes a, b and NUL over the first three, so an old pointer now reads "ab". The
// fill spares the last byte, which has been NUL since the buffer last grew.
[[maybe_unused]] const char* answerWith(const std::string& text) {
    State& s = state();
    std::vector<char>& buffer = s.resultBuffer;
    // Whatever the previous caller still points at is spoiled first.
    std::memset(buffer.data(), '#', buffer.size() > 0 ? buffer.size() - 1 : 0);
    // Up to 65535 bytes plus the NUL fit the reserved room. A longer text can move the buffer, and
    // pointers from earlier answers then no longer hold.
    if (buffer.size() < text.size() + 1) {
        buffer.resize(text.size() + 1, '#');
    }
    // Copied by size, so NUL bytes set through FolivoxStandin_setResultBytes() survive.
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\0';
    s.lastResult = buffer.data();
    return s.lastResult;
}

[[maybe_unused]] const char* answerText() {
    State& s = state();
    if (s.nullResult) {
        s.lastResult = nullptr;
        return nullptr;
    }
    return answerWith(s.resultText);
}

// Looks up the part after the last slash: /data/in.pdf is found as in.pdf, and a path without a
// slash as a whole. Null means that the general settings apply. The pointer stays good because the
// map is filled at load and not changed later.
const State::NameRule* ruleFor(const char* pdfPath) {
    const State& s = state();
    if (pdfPath == nullptr || s.byName.empty()) {
        return nullptr;
    }
    const char* slash = std::strrchr(pdfPath, '/');
    const auto it = s.byName.find(slash != nullptr ? slash + 1 : pdfPath);
    return it == s.byName.end() ? nullptr : &it->second;
}

// Replaces backslash-n and backslash-f; other backslashes stay, and there is no escape for the
// backslash itself. Two backslashes and an n come out as one backslash and a line feed.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'f')) {
            out += text[++i] == 'n' ? '\n' : '\f';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Kept for good: what "allocate" took is never given back.
std::vector<char*>* allocated = nullptr;

// What a rule's action does instead of the usual answer; the answer itself
// when the action returns one.
[[maybe_unused]] const char* actOn(const State::NameRule& rule) {
    // The wait comes before whichever action follows, so sleep can be combined with text, null or
    // a fault.
    if (rule.sleepMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.sleepMs));
    }
    const std::string& a = rule.action;
    if (a == "text") {
        return answerWith(unescaped(rule.argument));
    }
    if (a == "null") {
        state().lastResult = nullptr;
        return nullptr;
    }
    if (a == "segv") {
        invalidWrite();
    } else if (a == "fpe") {
        divideByZero();
    } else if (a == "throw") {
        throw std::runtime_error(FOLIVOX_STANDIN_THROW_MESSAGE);
    } else if (a == "abort") {
        std::abort();
    } else if (a == "exit") {
        std::exit(std::atoi(rule.argument.c_str()));
    } else if (a == "hang") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    } else if (a == "allocate") {
        if (allocated == nullptr) {
            allocated = new std::vector<char*>;
        }
        constexpr std::size_t chunk = 4 * 1024 * 1024;
        // Ends when new or push_back throws std::bad_alloc, which passes through GetFolivox to its
        // caller.
        for (;;) {
            char* block = new char[chunk];
            // Writing to the block makes the system back it with real memory, not just address
            // space.
            std::memset(block, 1, chunk);
            allocated->push_back(block);
        }
    }
    // Reached with an empty action, as when a name has just pages or sleep lines, and with names
    // not listed above, such as stack. The general text or null result then applies, but not the
    // general fault.
    return answerText();
}

void readRules(const char* file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, tab);
        std::string action = line.substr(tab + 1);
        std::string argument;
        // Splits at the first two tabs only: a.pdf, text, x and y separated by tabs give the
        // argument x, tab, y.
        if (const std::size_t second = action.find('\t'); second != std::string::npos) {
            argument = action.substr(second + 1);
            action.resize(second);
        }
        // Lines for one name add up in one rule. pages and sleep have fields of their own; a later
        // action replaces an earlier one.
        State::NameRule& rule = state().byName[name];
        if (action == "pages") {
            rule.hasPages = true;
            rule.pages = static_cast<int32_t>(std::strtol(argument.c_str(), nullptr, 10));
        } else if (action == "sleep") {
            rule.sleepMs = std::atoi(argument.c_str());
        } else {
            rule.action = action;
            rule.argument = argument;
        }
    }
}

// Clearing the records ends the life of pointers from FolivoxStandin_extractCall() and
// FolivoxStandin_pageCountCall(). logPath, byName and resultBuffer are left alone, so logging and
// name rules set at load go on after a reset.
void defaults(State& s) {
    s.extractCalls.clear();
    s.pageCountCalls.clear();
    s.callCount = 0;
    s.nullResult = false;
    s.resultText.clear();
    s.pageCount = 0;
    s.fault = FOLIVOX_STANDIN_FAULT_NONE;
    s.lastResult = nullptr;
}

// null isn't a fault here: it sets the flag and returns FOLIVOX_STANDIN_FAULT_NONE, which leaves
// GetPDFPageCount unaffected. Unknown names also give FOLIVOX_STANDIN_FAULT_NONE.
int faultNamed(const std::string& name, bool& nullResult) {
    if (name == "segv") {
        return FOLIVOX_STANDIN_FAULT_SEGV;
    }
    if (name == "fpe") {
        return FOLIVOX_STANDIN_FAULT_FPE;
    }
    if (name == "stack") {
        return FOLIVOX_STANDIN_FAULT_STACK;
    }
    if (name == "throw") {
        return FOLIVOX_STANDIN_FAULT_THROW;
    }
    if (name == "throw-unknown") {
        return FOLIVOX_STANDIN_FAULT_THROW_UNKNOWN;
    }
    if (name == "null") {
        nullResult = true;
    }
    return FOLIVOX_STANDIN_FAULT_NONE;
}

__attribute__((constructor)) void readEnvironment() {
    State& s = state();
    if (const char* text = std::getenv("FOLIVOX_STANDIN_RESULT")) {
        s.resultText = text;
    }
    if (const char* count = std::getenv("FOLIVOX_STANDIN_PAGECOUNT")) {
        s.pageCount = static_cast<int32_t>(std::strtol(count, nullptr, 10));
    }
    if (const char* fault = std::getenv("FOLIVOX_STANDIN_FAULT")) {
        s.fault = faultNamed(fault, s.nullResult);
    }
    if (const char* log = std::getenv("FOLIVOX_STANDIN_LOG")) {
        s.logPath = log;
    }
    if (const char* rules = std::getenv("FOLIVOX_STANDIN_BY_NAME")) {
        readRules(rules);
    }
}

} // namespace

extern "C" {

#ifndef FOLIVOX_STANDIN_WITHOUT_GETFOLIVOX
// Records, logs, then answers, in that order, so a call that crashes or throws has already left
// its trace. A name rule is asked first and replaces the general fault.
FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option,
                                                   int32_t hashAsResult, int32_t fastWay,
                                                   const char* targetPath, int32_t noLeadingSpaces,
                                                   const char* pagePrefix, int32_t withPositions,
                                                   int32_t pageNumber, int32_t sandclock,
                                                   int32_t noMultipleSpaces,
                                                   int32_t timeLimitSeconds, int32_t wordList) {
    State& s = state();
    // Stored first and filled in place, so the c_str() pointers below refer to the strings that
    // stay.
    ExtractRecord& record = s.extractCalls.emplace_back();
    record.pdfPath = copyOf(pdfPath);
    record.targetPath = copyOf(targetPath);
    record.pagePrefix = copyOf(pagePrefix);
    FolivoxStandinExtractCall& call = record.call;
    call.sequence = s.callCount++;
    call.pdfPath = record.pdfPath.c_str();
    call.pdfPathWasNull = pdfPath == nullptr;
    call.option = option;
    call.hashAsResult = hashAsResult;
    call.fastWay = fastWay;
    call.targetPath = record.targetPath.c_str();
    call.targetPathWasNull = targetPath == nullptr;
    call.noLeadingSpaces = noLeadingSpaces;
    call.pagePrefix = record.pagePrefix.c_str();
    call.pagePrefixWasNull = pagePrefix == nullptr;
    call.withPositions = withPositions;
    call.pageNumber = pageNumber;
    call.sandclock = sandclock;
    call.noMultipleSpaces = noMultipleSpaces;
    call.timeLimitSeconds = timeLimitSeconds;
    call.wordList = wordList;

    if (!s.logPath.empty()) {
        std::string line = "GetFolivox";
        appendText(line, pdfPath);
        appendNumber(line, option);
        appendNumber(line, hashAsResult);
        appendNumber(line, fastWay);
        appendText(line, targetPath);
        appendNumber(line, noLeadingSpaces);
        appendText(line, pagePrefix);
        appendNumber(line, withPositions);
        appendNumber(line, pageNumber);
        appendNumber(line, sandclock);
        appendNumber(line, noMultipleSpaces);
        appendNumber(line, timeLimitSeconds);
        appendNumber(line, wordList);
        line += '\n';
        writeLog(line);
    }

    if (const State::NameRule* rule = ruleFor(pdfPath)) {
        return actOn(*rule);
    }
    faultIfAsked();
    return answerText();
}
#endif

#ifndef FOLIVOX_STANDIN_WITHOUT_PAGECOUNT
FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    State& s = state();
    PageCountRecord& record = s.pageCountCalls.emplace_back();
    record.pdfPath = copyOf(pdfPath);
    record.call.sequence = s.callCount++;
    record.call.pdfPath = record.pdfPath.c_str();
    record.call.pdfPathWasNull = pdfPath == nullptr;

    if (!s.logPath.empty()) {
        std::string line = "GetPDFPageCount";
        appendText(line, pdfPath);
        line += '\n';
        writeLog(line);
    }

    // Actions such as segv or sleep have no effect here, yet a rule for the name still bypasses
    // the general fault.
    if (const State::NameRule* rule = ruleFor(pdfPath)) {
        return rule->hasPages ? rule->pages : s.pageCount;
    }
    faultIfAsked();
    return s.pageCount;
}
#endif

FOLIVOX_EXPORT void FolivoxStandin_reset(void) {
    defaults(state());
}

FOLIVOX_EXPORT void FolivoxStandin_setResultText(const char* text) {
    State& s = state();
    s.nullResult = text == nullptr;
    s.resultText = copyOf(text);
}

FOLIVOX_EXPORT void FolivoxStandin_setResultBytes(const char* bytes, size_t size) {
    State& s = state();
    s.nullResult = false;
    s.resultText.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
}

// The flag stays until a text, bytes or a reset clears it.
FOLIVOX_EXPORT void FolivoxStandin_setNullResult(void) {
    state().nullResult = true;
}

FOLIVOX_EXPORT void FolivoxStandin_setPageCount(int32_t count) {
    state().pageCount = count;
}

FOLIVOX_EXPORT void FolivoxStandin_setFault(int kind) {
    state().fault = kind;
}

FOLIVOX_EXPORT const char* FolivoxStandin_lastResult(void) {
    return state().lastResult;
}

FOLIVOX_EXPORT int FolivoxStandin_callCount(void) {
    return state().callCount;
}

FOLIVOX_EXPORT int FolivoxStandin_extractCallCount(void) {
    return static_cast<int>(state().extractCalls.size());
}

FOLIVOX_EXPORT int FolivoxStandin_pageCountCallCount(void) {
    return static_cast<int>(state().pageCountCalls.size());
}

FOLIVOX_EXPORT const FolivoxStandinExtractCall* FolivoxStandin_extractCall(int index) {
    auto& calls = state().extractCalls;
    const long size = static_cast<long>(calls.size());
    // With 3 calls, -1 becomes 2, the last one; -4 becomes -1 and gives null.
    const long at = index < 0 ? size + index : index;
    return at >= 0 && at < size ? &calls[static_cast<std::size_t>(at)].call : nullptr;
}

FOLIVOX_EXPORT const FolivoxStandinPageCountCall* FolivoxStandin_pageCountCall(int index) {
    auto& calls = state().pageCountCalls;
    const long size = static_cast<long>(calls.size());
    const long at = index < 0 ? size + index : index;
    return at >= 0 && at < size ? &calls[static_cast<std::size_t>(at)].call : nullptr;
}

} // extern "C"
