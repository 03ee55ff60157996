// folivox-probe: runs a build of the library over a corpus of PDFs, each
// document isolated in a worker process, and compares two such runs.

#include "corpus/Help.h"
#include "corpus/reduce/Reduce.h"
#include "corpus/report/HtmlReport.h"
#include "corpus/report/Reports.h"
#include "corpus/run/ForeignRuntimes.h"
#include "corpus/run/Runner.h"
#include "corpus/store/Numbers.h"
#include "text/Trim.h"
#include "text/WholeNumber.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef FOLIVOX_PROBE_VERSION
// Used only when the build does not define the macro itself; --version prints it after the program
// name.
#define FOLIVOX_PROBE_VERSION "0"
#endif

namespace {

using namespace corpus::help;

// Prints the message with the help command to try, and gives the exit code 2 that the callers hand
// straight back. An empty command stands for the program itself and drops the extra space: "run"
// ends in (see 'folivox-probe run --help'), "" in (see 'folivox-probe --help').
int usageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "folivox-probe%s%s: %s (see 'folivox-probe%s%s --help')\n",
                 command[0] ? " " : "", command, message.c_str(), command[0] ? " " : "", command);
    return 2;
}

// Walks the arguments: options with their values (--name VALUE or
// --name=VALUE), the rest positional; "--" ends the options.
class Arguments {
public:
    // `first` skips the words already dealt with: dispatch passes 2, so that the program's name
    // and the command's are left out.
    Arguments(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) {
            items_.emplace_back(argv[i]);
        }
    }

    // Must be false before next() is called, since next() reads an item without checking that one
    // is left.
    bool done() const { return at_ >= items_.size(); }

    // The next option's name ("" for a positional argument, in `positional`).
    std::string next(std::string& positional) {
        std::string item = items_[at_++];
        // Only the first "--" ends the options; a later one is an ordinary positional argument,
        // because optionsOver_ is then set.
        if (!optionsOver_ && item == "--") {
            optionsOver_ = true;
            // With nothing behind the "--" there is no positional to give, so the "--" itself
            // comes back as the name; "" would make the caller store an empty input.
            if (done()) {
                positional.clear();
                return "--";
            }
            item = items_[at_++];
        }
        // A lone "-" or an empty argument is shorter than two characters and counts as positional.
        // After "--" even "-x.pdf" is one.
        if (optionsOver_ || item.size() < 2 || item[0] != '-') {
            positional = item;
            return {};
        }
        // Only names with two dashes are split, at the first '=': "--timeout=5" gives the name
        // "--timeout" and the value "5", "--prefix=a=b" the value "a=b". "-o=dir" stays whole and
        // is then an unknown option.
        if (const std::size_t eq = item.find('=');
            item.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue_ = item.substr(eq + 1);
            return item.substr(0, eq);
        }
        // Drops what an earlier option may have left, so that value() cannot hand it to this one.
        inlineValue_.reset();
        return item;
    }

    // The option's value into `out`; false when the arguments end first.
    bool value(std::string& out) {
        // A value after '=' comes first and may be empty, as in "--prefix="; callers that need a
        // text test for that themselves. It is used up here, so a second call would read on in the
        // arguments.
        if (inlineValue_) {
            out = std::move(*inlineValue_);
            inlineValue_.reset();
            return true;
        }
        if (done()) {
            return false;
        }
        // The next argument is taken as it stands, even when it begins with a dash: in "--prefix
        // --fast" the prefix is "--fast" and no switch is set.
        out = items_[at_++];
        return true;
    }

    // Lets a switch refuse "--quiet=yes" rather than ignore the value.
    bool hasInlineValue() const { return inlineValue_.has_value(); }

private:
    std::vector<std::string> items_;
    // Index of the first argument not yet read; next() and value() both move it on, so an option's
    // value never comes back as a positional.
    std::size_t at_ = 0;
    bool optionsOver_ = false;
    // Set by next() for "--name=VALUE" and emptied by value(), or by the next option that has no
    // '='.
    std::optional<std::string> inlineValue_;
};

// Digits only, as in every locale.
std::optional<long> positiveWhole(const std::string& text) {
    // Stays 0 when nothing can be parsed, which the test v <= 0 would refuse as well.
    long v = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, v);
    // The whole text must be the number: "12x" stops short of the end and "+5" does not parse.
    // "-5" parses but is not above 0, and neither is "0". "007" is 7. More than 12 characters are
    // refused whatever their value.
    if (text.empty() || text.size() > 12 || ec != std::errc() || at != end || v <= 0) {
        return std::nullopt;
    }
    return v;
}

// Numbers in options are read alike in every locale: "0.95", never "0,95".
std::optional<double> positiveNumber(const std::string& text) {
    // A text that does not parse and a number of 0 or below both end as nullopt, so the caller has
    // one case to report.
    const auto v = corpus::parseNumber(text);
    return v && *v > 0 ? v : std::nullopt;
}

// Both ends belong to the range: with 0 and 1, "0" and "1" pass. A caller that must leave out the
// lower end tests for it afterwards.
std::optional<double> numberWithin(const std::string& text, double low, double high) {
    const auto v = corpus::parseNumber(text);
    return v && *v >= low && *v <= high ? v : std::nullopt;
}

// Bytes, with k, M or G for powers of 1024: "1M", "512k", "0".
std::optional<std::uint64_t> byteSize(const std::string& text) {
    // Counts the leading digits; what follows them must be nothing or a single unit letter, so
    // "1.5M" and "1MB" are refused.
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string unit = text.substr(digits);
    // At most 12 digits, which always fit 64 bits; the from_chars below therefore needs no check
    // of its result.
    if (digits == 0 || digits > 12 || unit.size() > 1) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    const std::string_view units = "kMG";
    if (!unit.empty()) {
        // The place in "kMG" gives the power: k is 0, M is 1, G is 2. 'K' is taken as 'k', but a
        // small 'm' or 'g' is not found and is refused.
        const std::size_t power = units.find(unit[0] == 'K' ? 'k' : unit[0]);
        if (power == std::string_view::npos) {
            return std::nullopt;
        }
        // Ten bits for each power of 1024: "1M" shifts by 20 and gives 1048576, "512k" by 10 and
        // gives 524288.
        const unsigned shift = 10 * static_cast<unsigned>(power + 1);
        // Keeps the shifted value at or below 2^63, so no bits are lost. With at most 12 digits
        // only G can go past it: its shift is 30, so the largest number taken is 2^33, or
        // 8589934592.
        if (value > (std::uint64_t{1} << (63 - shift))) {
            return std::nullopt;
        }
        value <<= shift;
    }
    return value;
}

// The request's switches, as the window's check boxes: 1 when named.
struct RequestFlag {
    std::string_view name;
    // A pointer to the member the switch sets, so that one table serves all switches without a
    // branch for each.
    std::int32_t folivox::ExtractionRequest::*field;
};

// Both run and reduce look names up here: a row added to the table is accepted by both, run
// setting the field and reduce passing the name on.
constexpr RequestFlag kRequestFlags[] = {
    {"--fast", &folivox::ExtractionRequest::fastWay},
    {"--no-leading-spaces", &folivox::ExtractionRequest::noLeadingSpaces},
    {"--positions", &folivox::ExtractionRequest::withPositions},
    {"--sandclock", &folivox::ExtractionRequest::sandclock},
    {"--no-multiple-spaces", &folivox::ExtractionRequest::noMultipleSpaces},
    {"--word-list", &folivox::ExtractionRequest::wordList},
    {"--hash", &folivox::ExtractionRequest::hashAsResult},
};

// The pointer leads into the constant table and stays valid for the program's life; nullptr means
// the name is no request switch. run uses the field, reduce only asks whether there is one.
const RequestFlag* requestFlag(std::string_view name) {
    for (const RequestFlag& f : kRequestFlags) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

// A request option's value into `request`; what is wrong with it, or "".
// reduce checks what it hands on to run with the same words.
std::string setRequestValue(const std::string& name, const std::string& v,
                            folivox::ExtractionRequest& request) {
    if (name == "--option") {
        // The text must be exactly one of the three digits, so the subtraction below gives 1 to 3:
        // '2' - '0' is 2, cast to the enumeration.
        if (v != "1" && v != "2" && v != "3")
            return "--option takes 1, 2 or 3";
        request.option = static_cast<folivox::ExtractionOption>(v[0] - '0');
    } else if (name == "--prefix") {
        // Every job carries it to a worker, through a pipe of bounded room.
        if (v.size() > 65536)
            return "--prefix: at most 65536 bytes";
        request.pagePrefix = v;
    } else {
        // The window's own conversion, as FolivoxDemoConsole reads its fields.
        try {
            // The conversion comes before the assignment, so a text that throws leaves the request
            // as it was; the error's own words are returned behind the option's name. Every name
            // but "--page" ends in the time limit here, which is why callers ask isRequestValue
            // first.
            const std::int32_t n =
                text::toWholeNumber(text::trimmed(v), text::NumberDialect::Console);
            (name == "--page" ? request.pageNumber : request.timeLimitSeconds) = n;
        } catch (const text::ConversionError& e) {
            return name + ": " + e.what();
        }
    }
    return {};
}

// Must agree with setRequestValue: a name added here alone would be read as a whole number and
// stored as the time limit.
bool isRequestValue(const std::string& name) {
    return name == "--option" || name == "--prefix" || name == "--page" || name == "--time-limit";
}

// Shared by run and reduce, which check the value with the same timeoutSeconds.
constexpr const char* kTimeoutNeeds =
    "--timeout needs a number of seconds above 0, at most 1000000";

// Fractions are allowed: "0.5" passes, as does 1000000 itself, while "0" is refused.
std::optional<double> timeoutSeconds(const std::string& text) {
    const auto n = positiveNumber(text);
    return n && *n <= 1e6 ? n : std::nullopt;
}

// Reads the whole command line into the options before runCorpus starts, so a wrong word anywhere
// costs no work. Options and inputs may be mixed; inputs add up, while an option given twice keeps
// its last value. The first mistake or --help ends the reading, whichever comes first.
int runMain(Arguments& args) {
    corpus::RunOptions o;
    // What the request holds unless --option or --prefix replaces it.
    o.request.option = folivox::ExtractionOption::ReturnedString;
    o.request.pagePrefix = "page";
    const char* cmd = "run";
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            o.inputs.push_back(positional);
            continue;
        }
        if (name == "--") {
            break;
        }
        std::string v;
        if (name == "-h" || name == "--help") {
            std::fputs(kRunHelp, stdout);
            return 0;
        } else if (const RequestFlag* f = requestFlag(name)) {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            // The arrow binds tighter than .*, so this reads f->field first and then sets that
            // member of o.request.
            o.request.*f->field = 1;
        } else if (name == "--restart" || name == "--quiet" || name == "--fail-on-error-text" ||
                   name == "--leaks") {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            (name == "--restart"              ? o.restart
             : name == "--quiet"              ? o.quiet
             : name == "--fail-on-error-text" ? o.failOnErrorText
                                              : o.leaks) = true;
        } else if (isRequestValue(name)) {
            // Reached only when the arguments end after the name. A value that is there but wrong
            // gets its message from setRequestValue.
            if (!args.value(v))
                return usageError(cmd, name == "--option"   ? "--option takes 1, 2 or 3"
                                       : name == "--prefix" ? "--prefix needs a text (it may be "
                                                              "empty: --prefix '')"
                                                            : name + " needs a whole number");
            if (const std::string wrong = setRequestValue(name, v, o.request); !wrong.empty())
                return usageError(cmd, wrong);
        } else if (name == "--library") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--library needs a file or a folder");
            o.library = v;
        } else if (name == "--library-sha256") {
            // Exactly 64 characters, with the letters in small case only; "AB" in the digest is
            // refused.
            if (!args.value(v) || v.size() != 64 ||
                v.find_first_not_of("0123456789abcdef") != std::string::npos)
                return usageError(cmd, "--library-sha256 needs 64 hexadecimal digits");
            o.librarySha256 = v;
        } else if (name == "--jobs") {
            // A missing value and a bad one both end in nullopt and share one message. The upper
            // limit also makes the cast to int below lossless.
            const auto n = args.value(v) ? positiveWhole(v) : std::nullopt;
            if (!n || *n > 1024)
                return usageError(cmd, "--jobs needs a whole number from 1 to 1024");
            o.jobs = static_cast<int>(*n);
        } else if (name == "--timeout") {
            const auto n = args.value(v) ? timeoutSeconds(v) : std::nullopt;
            if (!n)
                return usageError(cmd, kTimeoutNeeds);
            o.timeout = *n;
        } else if (name == "--output-limit") {
            // "0" is a valid size here, unlike the numbers of --jobs and --memory-limit, which
            // must be above 0.
            const auto n = args.value(v) ? byteSize(v) : std::nullopt;
            if (!n)
                return usageError(cmd,
                                  "--output-limit needs a size in bytes, for example 1M or 64k");
            o.outputLimit = *n;
        } else if (name == "--target") {
            // Known only to be refused with a hint at what to use instead; its value is not read,
            // as the command ends here.
            return usageError(cmd, "--target names one file, and a corpus has many documents: "
                                   "with --option 1 each text is delivered to "
                                   "RUN_DIR/delivered/ instead");
        } else if (name == "--memory-limit") {
            const auto n = args.value(v) ? positiveWhole(v) : std::nullopt;
            if (!n)
                return usageError(cmd, "--memory-limit needs a whole number of megabytes above 0");
            o.memoryLimitMb = *n;
        } else if (name == "--shard") {
            const bool have = args.value(v);
            // Splits at the first slash: "2/8" gives 2 and 8. In "2/8/1" the second part is "8/1",
            // which is no whole number, so the option is refused. Without a slash both parts stay
            // empty.
            const std::size_t slash = have ? v.find('/') : std::string::npos;
            const auto k =
                slash != std::string::npos ? positiveWhole(v.substr(0, slash)) : std::nullopt;
            const auto n =
                slash != std::string::npos ? positiveWhole(v.substr(slash + 1)) : std::nullopt;
            // Shards count from 1, so 8/8 is the last of eight and 0/8 is refused. With N at most
            // 1000000 and K no larger, both casts fit an int.
            if (!k || !n || *k > *n || *n > 1000000)
                return usageError(cmd, "--shard needs K/N with 1 <= K <= N, for example 2/8");
            o.shardIndex = static_cast<int>(*k);
            o.shardCount = static_cast<int>(*n);
        } else if (name == "-o" || name == "--output") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "-o needs the run folder");
            o.runDir = v;
        } else {
            return usageError(cmd, "unknown option " + name);
        }
    }
    while (!args.done()) {
        std::string rest;
        args.next(rest);
        o.inputs.push_back(rest);
    }
    // Checked after the loop, since -o may stand anywhere, also behind the inputs.
    if (o.runDir.empty()) {
        return usageError(cmd, "no run folder: give -o RUN_DIR");
    }
    if (o.inputs.empty()) {
        return usageError(cmd, "no PDF or folder given");
    }
    return corpus::runCorpus(o);
}

// The count of pages for compare and report. "0" needs its own case because positiveWhole refuses
// it; any other text must be from 1 to 1000.
std::optional<int> renderPages(const std::string& text) {
    if (text == "0") {
        return 0;
    }
    const auto n = positiveWhole(text);
    return n && *n <= 1000 ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

// Gathers the limits and the files to write, then hands exactly two runs to compareRuns. Limits
// that are not given keep the defaults of CompareOptions. An option's text is passed through
// visible() before a message quotes it.
int compareMain(Arguments& args) {
    corpus::CompareOptions o;
    const char* cmd = "compare";
    std::vector<std::string> runs;
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            runs.push_back(positional);
            continue;
        }
        std::string v;
        // The option's value as a number within [low, high] (above low when
        // `aboveLow`), or nullopt after saying what was wrong.
        const auto number = [&](double low, double high, bool aboveLow,
                                const char* need) -> std::optional<double> {
            // Remembers whether there was a value at all: only then does the message add what it
            // got, as v is otherwise empty.
            const bool given = args.value(v);
            auto n = given ? numberWithin(v, low, high) : std::nullopt;
            // numberWithin lets the lower end pass, so "--max-slowdown 0" gets this far and is
            // dropped here; "--min-seconds 0" is kept.
            if (n && aboveLow && !(*n > low)) {
                n.reset();
            }
            if (!n) {
                // The message is already printed here, so the callers return a plain 2, the same
                // code usageError gives.
                usageError(cmd, name + " needs " + need +
                                    (given ? " (got '" + corpus::visible(v) + "')" : ""));
            }
            return n;
        };
        if (name == "-h" || name == "--help") {
            std::fputs(kCompareHelp, stdout);
            return 0;
        } else if (name == "--min-agreement") {
            const auto r = number(0, 1, false, "a number from 0 to 1, for example 0.95");
            if (!r)
                return 2;
            o.minAgreement = *r;
        } else if (name == "--max-slowdown") {
            const auto f = number(0, 1e9, true, "a ratio above 0, for example 1.5");
            if (!f)
                return 2;
            o.maxSlowdown = *f;
        } else if (name == "--min-seconds") {
            const auto f = number(0, 1e9, false, "a number of seconds, 0 or more, for example 0.1");
            if (!f)
                return 2;
            o.minSeconds = *f;
        } else if (name == "--max-memory-growth") {
            const auto f = number(0, 1e9, true, "a ratio above 0, for example 1.5");
            if (!f)
                return 2;
            o.maxMemoryGrowth = *f;
        } else if (name == "--allow-incomplete") {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            o.allowIncomplete = true;
        } else if (name == "--accept-better") {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            o.acceptBetter = true;
        } else if (name == "--junit" || name == "--json") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, name + " needs a file");
            (name == "--junit" ? o.junitFile : o.jsonFile) = v;
        } else if (name == "--html") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--html needs a folder");
            o.htmlDir = v;
        } else if (name == "--render-pages") {
            const auto n = args.value(v) ? renderPages(v) : std::nullopt;
            if (!n)
                return usageError(cmd, "--render-pages needs a whole number from 0 to 1000");
            o.renderPages = *n;
        } else if (name != "--") {
            return usageError(cmd, "unknown option " + corpus::visible(name));
        }
    }
    // The order tells the two apart: the first is the base, the second the new run measured
    // against it. One or three runs are refused rather than guessed at.
    if (runs.size() != 2) {
        return usageError(cmd, "needs two runs, BASE_RUN and NEW_RUN (got " +
                                   std::to_string(runs.size()) + ")");
    }
    o.base = runs[0];
    o.fresh = runs[1];
    return corpus::compareRuns(o);
}

// Takes one run as a positional argument and, unlike compare, the other by name with --base.
// --base may be left out; the output folder may not.
int reportMain(Arguments& args) {
    corpus::ReportOptions o;
    const char* cmd = "report";
    std::vector<std::string> runs;
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            runs.push_back(positional);
            continue;
        }
        std::string v;
        if (name == "-h" || name == "--help") {
            std::fputs(kReportHelp, stdout);
            return 0;
        } else if (name == "--base" || name == "-o" || name == "--output") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, name + " needs a folder");
            (name == "--base" ? o.base : o.output) = v;
        } else if (name == "--render-pages") {
            const auto n = args.value(v) ? renderPages(v) : std::nullopt;
            if (!n)
                return usageError(cmd, "--render-pages needs a whole number from 0 to 1000");
            o.renderPages = *n;
        } else if (name != "--") {
            return usageError(cmd, "unknown option " + corpus::visible(name));
        }
    }
    if (runs.size() != 1) {
        return usageError(cmd, "needs one RUN (got " + std::to_string(runs.size()) +
                                   "); the other is given with --base");
    }
    if (o.output.empty()) {
        return usageError(cmd, "no report folder: give -o DIR");
    }
    o.run = runs[0];
    return corpus::reportRuns(o);
}

// Takes any number of runs from one up and passes them on in the order given. jsonFile stays empty
// unless --json is named, and an empty name after --json is refused, so empty always means not
// asked for.
int summaryMain(Arguments& args) {
    std::vector<std::string> runs;
    std::string jsonFile;
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            runs.push_back(positional);
        } else if (name == "-h" || name == "--help") {
            std::fputs(kSummaryHelp, stdout);
            return 0;
        } else if (name == "--json") {
            if (!args.value(jsonFile) || jsonFile.empty())
                return usageError("summary", "--json needs a file");
        } else if (name != "--") {
            return usageError("summary", "unknown option " + name);
        }
    }
    if (runs.empty()) {
        return usageError("summary", "no run given");
    }
    return corpus::summarizeRuns(runs, jsonFile);
}

// Scores runs, folders of texts or both against one folder of reference texts. --texts may be
// repeated and each folder is added, while a second --truth replaces the first.
int scoreMain(Arguments& args) {
    corpus::ScoreOptions o;
    const char* cmd = "score";
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            o.runs.push_back(positional);
            continue;
        }
        std::string v;
        if (name == "-h" || name == "--help") {
            std::fputs(kScoreHelp, stdout);
            return 0;
        } else if (name == "--truth") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--truth needs the folder of reference texts");
            o.truth = v;
        } else if (name == "--texts") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--texts needs a folder of texts");
            o.texts.push_back(v);
        } else if (name == "--raw") {
            o.raw = true;
        } else if (name == "--min-score") {
            const auto s = args.value(v) ? numberWithin(v, 0, 1) : std::nullopt;
            if (!s)
                return usageError(cmd, "--min-score needs a number from 0 to 1, for example 0.95");
            o.minScore = *s;
        } else if (name == "--junit" || name == "--json") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, name + " needs a file");
            (name == "--junit" ? o.junitFile : o.jsonFile) = v;
        } else if (name != "--") {
            return usageError(cmd, "unknown option " + corpus::visible(name));
        }
    }
    // Either source is enough on its own; only when both lists are empty is there nothing to
    // score.
    if (o.runs.empty() && o.texts.empty()) {
        return usageError(cmd, "nothing to score: give a run or --texts DIR");
    }
    if (o.truth.empty()) {
        return usageError(cmd, "no reference texts: give --truth DIR");
    }
    return corpus::scoreRuns(o);
}

// Reads the options for one PDF or, with --run, for a whole run folder. Single options are checked
// as they are read; how they fit together is checked after the loop, so their order does not
// matter.
int reduceMain(Arguments& args) {
    corpus::ReduceOptions o;
    const char* cmd = "reduce";
    std::vector<std::string> inputs;
    std::string positional;
    bool keepChosen = false;
    const auto choose = [&](corpus::KeepKind kind) {
        // Compared before o.keep is overwritten. Naming the same kind twice is fine; --keep-status
        // followed by --keep-text returns false, and the caller then ends with a usage error.
        // keepChosen tells a kind the user named from the default in o.keep.
        const bool again = keepChosen && o.keep != kind;
        keepChosen = true;
        o.keep = kind;
        return !again;
    };
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            inputs.push_back(positional);
            continue;
        }
        if (name == "--") {
            break;
        }
        std::string v;
        if (name == "-h" || name == "--help") {
            std::fputs(kReduceHelp, stdout);
            return 0;
        } else if (requestFlag(name)) {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            // Only the name is kept: the switch is handed on as an option word, not set in a
            // request here.
            o.requestOptions.push_back(name);
        } else if (isRequestValue(name)) {
            if (!args.value(v))
                return usageError(cmd, name + " needs a value");
            // Checked as run checks it, so that no trial is refused later.
            folivox::ExtractionRequest checked;
            if (const std::string wrong = setRequestValue(name, v, checked); !wrong.empty())
                return usageError(cmd, wrong);
            // Kept as two separate words, however it was written: "--page=3" becomes "--page" and
            // "3". A value that begins with a dash or holds an '=' thus stays apart from its name.
            o.requestOptions.insert(o.requestOptions.end(), {name, v});
        } else if (name == "--keep-status" || name == "--keep-regression" || name == "--lacking" ||
                   name == "--quiet") {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            if (name == "--lacking")
                o.lacking = true;
            else if (name == "--quiet")
                o.quiet = true;
            else if (!choose(name == "--keep-status" ? corpus::KeepKind::Status
                                                     : corpus::KeepKind::Regression))
                return usageError(cmd, "one of --keep-status, --keep-regression, --keep-text");
        } else if (name == "--keep-text") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--keep-text needs the text");
            if (!choose(corpus::KeepKind::Text))
                return usageError(cmd, "one of --keep-status, --keep-regression, --keep-text");
            o.text = v;
        } else if (name == "--min-agreement") {
            const auto r = args.value(v) ? numberWithin(v, 0, 1) : std::nullopt;
            // numberWithin lets 0 pass, so it is refused here: the lower end is open and 1 is
            // allowed.
            if (!r || !(*r > 0))
                return usageError(cmd, "--min-agreement needs a number above 0, at most 1");
            o.minAgreement = *r;
        } else if (name == "--library" || name == "--base-library" || name == "--json" ||
                   name == "--run" || name == "--base" || name == "-o" || name == "--output") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, name + " needs a path");
            (name == "--library"        ? o.library
             : name == "--base-library" ? o.baseLibrary
             : name == "--json"         ? o.jsonFile
             : name == "--run"          ? o.runDir
             : name == "--base"         ? o.baseRunDir
                                        : o.output) = v;
        } else if (name == "--jobs") {
            const auto n = args.value(v) ? positiveWhole(v) : std::nullopt;
            if (!n || *n > 1024)
                return usageError(cmd, "--jobs needs a whole number from 1 to 1024");
            o.jobs = static_cast<int>(*n);
        } else if (name == "--timeout") {
            // The number is only tested; the text itself is stored below, as with --memory-limit,
            // so it is handed on just as the user wrote it.
            if (!args.value(v) || !timeoutSeconds(v))
                return usageError(cmd, kTimeoutNeeds);
            o.timeout = v;
        } else if (name == "--memory-limit") {
            if (!args.value(v) || !positiveWhole(v))
                return usageError(cmd, "--memory-limit needs a whole number of megabytes above 0");
            o.memoryLimit = v;
        } else {
            return usageError(cmd, "unknown option " + name);
        }
    }
    while (!args.done()) {
        std::string rest;
        args.next(rest);
        inputs.push_back(rest);
    }
    // The output is needed in both forms, but it is a file for one PDF and a folder with --run, so
    // the message depends on runDir.
    if (o.output.empty()) {
        return usageError(cmd, o.runDir.empty() ? "no output: give -o OUT.pdf"
                                                : "no output folder: give -o DIR");
    }
    // Together with the next check this ties the two: a base library is given exactly when the
    // kind is Regression.
    if (o.keep == corpus::KeepKind::Regression && o.baseLibrary.empty()) {
        return usageError(cmd, "--keep-regression needs --base-library PATH");
    }
    if (o.keep != corpus::KeepKind::Regression && !o.baseLibrary.empty()) {
        return usageError(cmd, "--base-library goes with --keep-regression");
    }
    if (o.lacking && o.keep != corpus::KeepKind::Text) {
        return usageError(cmd, "--lacking goes with --keep-text");
    }
    // The base run only has a meaning beside the run it belongs to.
    if (!o.baseRunDir.empty() && o.runDir.empty()) {
        return usageError(cmd, "--base goes with --run");
    }
    // The two forms part here: with --run the documents come from the run folder, so a PDF named
    // as well is refused; without it there must be exactly one.
    if (!o.runDir.empty()) {
        if (!inputs.empty())
            return usageError(cmd, "--run takes no PDF");
        return corpus::reduceRunFolder(o);
    }
    if (inputs.size() != 1) {
        return usageError(cmd, "needs one PDF (got " + std::to_string(inputs.size()) + ")");
    }
    o.input = inputs[0];
    return corpus::reducePdf(o);
}

// What a command printed reached its standard output whole: a full disk
// or a closed pipe behind it is a failure, never a silent success.
int outputChecked(int code) {
    // Output is buffered, so a write may fail only now; without this flush the failure would come
    // after the exit code was settled.
    const bool flushed = std::fflush(stdout) == 0;
    // Saved at once, because the calls that follow may change errno.
    const int error = errno;
    // ferror also catches a write that failed earlier while the last flush went well. errno then
    // no longer tells the reason, so the message leaves it out.
    if (!flushed || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "folivox-probe: cannot write the standard output%s%s\n",
                     flushed ? "" : ": ", flushed ? "" : std::strerror(error));
        // Replaces the command's own code, even a 0, since what was printed is incomplete.
        return 2;
    }
    return code;
}

// Everything main does but catching what is thrown.
int dispatch(int argc, char** argv) {
    // Takes the user's locale for the whole program. Options are read with from_chars and
    // parseNumber, so a decimal comma in that locale does not change them.
    std::setlocale(LC_ALL, "");
    // compare and score hold texts of many megabytes and their diffs, one
    // document after another: freed blocks are kept for the next document
    // rather than handed back to the system and faulted in again. The top
    // pad does it for the threads' arenas too, whose big blocks would
    // otherwise be mapped and unmapped one by one (half of an entirely
    // changed text's cost was the kernel's).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // In bytes: 512 << 20 is 512 MiB, and still fits the int that mallopt takes.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 256 << 20);
    // No command is a mistake, so the help goes to standard error with code 2; asked for by name
    // further down, it goes to standard output with code 0.
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return 2;
    }
    // A view into argv, which outlives the call; nothing is copied.
    const std::string_view command = argv[1];
    Arguments args(argc, argv, 2);
    if (command == "run") {
        return runMain(args);
    }
    if (command == "compare") {
        return compareMain(args);
    }
    if (command == "summary") {
        return summaryMain(args);
    }
    if (command == "score") {
        return scoreMain(args);
    }
    if (command == "reduce") {
        return reduceMain(args);
    }
    if (command == "report") {
        return reportMain(args);
    }
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kMainHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("folivox-probe %s\n", FOLIVOX_PROBE_VERSION);
        return 0;
    }
    // The empty command makes the message point to the main help, as there is no command whose
    // help could be named.
    return usageError("", "unknown command '" + corpus::visible(command) + "'");
}

} // namespace

int main(int argc, char** argv) {
    corpus::run::startWithoutForeignRuntimes(argv);
    // Copied outside the try block, so that the handlers can name the command; empty when none was
    // given.
    const std::string command = argc > 1 ? argv[1] : "";
    // Whatever is thrown unwinds to here, so that what the command made for
    // its own use (a staged library, a work folder) is removed on the way.
    try {
        // The check of standard output runs only when dispatch returns; a thrown error goes to the
        // handlers and ends with 2 in any case.
        return outputChecked(dispatch(argc, argv));
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, from which bad_alloc derives, or that handler would
        // take it. The text is fixed, with nothing built while memory is short.
        std::fprintf(stderr, "folivox-probe %s: out of memory\n", command.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folivox-probe %s: %s\n", command.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "folivox-probe %s: an unknown error\n", command.c_str());
    }
    // Reached only from the handlers: every caught exception ends with the same code as a usage
    // error.
    return 2;
}
