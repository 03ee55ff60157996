// folivox-probe: runs a build of the library over a corpus of PDFs, each
// document isolated in a worker process, and compares two such runs.

#include "corpus/reduce/Reduce.h"
#include "corpus/report/HtmlReport.h"
#include "corpus/report/Reports.h"
#include "corpus/run/Runner.h"
#include "corpus/store/Numbers.h"
#include "text/Trim.h"
#include "text/WholeNumber.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef FOLIVOX_PROBE_VERSION
#define FOLIVOX_PROBE_VERSION "0"
#endif

namespace {

const char* const kMainHelp = R"(usage: folivox-probe COMMAND [OPTION...] [ARGUMENT...]

Runs a build of the Folivox library over a corpus of PDFs, every document in
an isolated worker, and compares two runs.

commands:
  run       run the library over PDFs and folders of PDFs into a run folder
  compare   compare two runs: status, page count, text and time of each document
  summary   counts, times, the slowest and largest documents, the failures
  score     how close a run's texts come to reference texts
  report    an HTML report of a run, or of two compared, to open in a browser
  reduce    cut a failing PDF down to what its failure needs

'folivox-probe COMMAND --help' describes each; 'man folivox-probe' all of them.
  --version  the tool's version
)";

const char* const kRunHelp =
    R"(usage: folivox-probe run [REQUEST OPTION...] [--library PATH] [--jobs N]
                         [--timeout S] [--memory-limit MB] [--output-limit SIZE]
                         [--shard K/N] [--restart] [--quiet] -o RUN_DIR PDF_OR_FOLDER...

Calls GetPDFPageCount and GetFolivox for every PDF (folders are searched
recursively for *.pdf; files named here are taken whatever their name) and
records what happened in RUN_DIR. Each call runs in a worker process; a
crash, a hang or a runaway allocation costs that document only.

request (as the window's fields and check boxes):
  --option 1|2|3         1 text file, 2 clipboard, 3 returned string (default 3);
                         1 delivers each text to RUN_DIR/delivered/ and that
                         file is the text compared; 2 records the status line
                         the library returns (the clipboard is not compared)
  --fast                 fastWay
  --no-leading-spaces    noLeadingSpaces
  --positions            withPositions
  --prefix TEXT          pagePrefix (default "page")
  --page N               pageNumber (default 0, every page)
  --sandclock            sandclock
  --no-multiple-spaces   noMultipleSpaces
  --time-limit S         timeLimitSeconds (default 0, no limit)
  --word-list            wordList
  --hash                 hashAsResult

run:
  -o, --output RUN_DIR   the run folder: run.json, results.jsonl, text/,
                         output/ (what the library printed), delivered/
  --library PATH         the build to run: a file of any name, or a folder
                         holding libFolivox.so (default: the bundled one)
  --jobs N               workers at once (default: the number of cores)
  --timeout S            seconds a document may take before its worker is
                         killed (default 120)
  --memory-limit MB      address space of a worker (RLIMIT_AS; default none)
  --output-limit SIZE    of what the library prints to its standard output and
                         error during a document, the first SIZE bytes are kept
                         in RUN_DIR/output/ (default 1M; k, M, G; 0 keeps none)
  --shard K/N            only the K-th of N disjoint parts of the corpus
  --restart              start RUN_DIR again, even for another request, library
                         or set of inputs
  --quiet                no progress on standard error

Statuses: ok, null, fault, exception, killed, exited, timeout, out-of-memory,
broken (the worker's channel to the runner was closed or garbled by the
library), unstored (the text could not be kept in RUN_DIR), undelivered
(option 1: no delivered file).

Each worker is the library's sandbox: its standard input is /dev/null, its
standard output and error are captured per document, its documents are
handed over by absolute path, and whatever it does (crash, hang, stop
itself, ignore signals, fork) costs that document, which is recorded within
--timeout plus a second; what it started is killed with it. peak_kb is the
worker's peak resident size during the document's calls, measured from the
size it had after returning the previous document's memory to the system.

Running again into the same RUN_DIR continues the run; a document whose PDF
changed since it was recorded is done again. Another request, library or set
of inputs is refused unless --restart is given; a RUN_DIR that another run is
using is refused. Ctrl+C stops handing out documents and lets those in
flight finish; a second Ctrl+C (or SIGTERM, SIGHUP) stops them at once, and
they are done again when the run continues.

exit code: 0 every document ok, 1 some document not ok, 2 usage error or
the run could not be made, 130 stopped (run again to continue)
)";

const char* const kCompareHelp =
    R"(usage: folivox-probe compare BASE_RUN NEW_RUN [--min-agreement R]
                             [--max-slowdown F] [--min-seconds S]
                             [--max-memory-growth F] [--allow-incomplete]
                             [--accept-better] [--junit FILE] [--json FILE]
                             [--html DIR] [--render-pages N]

Compares every document of two runs: status, page count, text agreement (the
share of words that match in order, page by page), time and peak memory. A
run is a run folder, or a folder holding run folders (the shards of one run).

A regression is a document ok in the base run and not in the new one (every
other status, broken, unstored and undelivered too, is a failure), a changed
page count, a text agreement below R, a document of the base run missing
from the new one, with --max-slowdown a time ratio new/base above F, with
--max-memory-growth a peak above F times the base's; and a new run that is
not finished (interrupted, in progress, or shards missing). A document whose
PDF bytes differ between the runs is a changed input and is not compared.
Each run's spelling of a document's path (as the library was given it) is
one placeholder in its text, so where the corpus lies makes no difference.
The table on standard output lists regressions and missing documents
first, then improvements, changed inputs, other status changes and the
documents only in the new run, then a line per kind and the number of
documents per cause of a text difference; warnings (the runs
differ in request, a run not finished) go to standard error and the JSON.
Regressions come worst first: status, then page count, then text (judged
worse, unclear, better; lower agreement first), then time and memory.

Of every document whose two texts differ, both texts are measured (the
measures and the verdict are those of summary; see its help) and the new
one judged better, worse or unclear, each of these counting for the side
that does better in it:
  known-word rate   a change of 0.05 or more, 50 or more words looked up on
                    both sides
  damaged chars     a different number, and a share that differs by 0.001
  empty pages       a different number
  doubled text      doubled words plus repeated lines, a share that differs by
                    0.01 with 3 or more on one side
  letter-spaced     a share that differs by 0.01, 8 or more words on one side
better: only the new side counts; worse: only the base; unclear: both or
neither. A text change stays a regression unless --accept-better is given.

The agreement is exact for pages of up to 100 000 words a side; beyond, a
range, "0.9801 to 0.9850". Where two texts differ, the difference is split
into causes, page by page, each word going to the first that explains it:
layout (only blanks and line breaks), ligatures (U+FB00-FB06 spelt out),
unicode (NFKC, soft hyphens and zero-width characters removed), case (case
folded), hyphenation (a word broken by a hyphen at a line end joined),
punctuation (typographic quotes, dashes, bullets made plain), order (the same
words elsewhere on the page, with the share moved), dropped (base words
missing; whole pages lost named), added (new words only; duplicated where
they repeat the page's text), garbled (changed words with damaged characters
on the new side only: U+FFFD, private use, controls, no UTF-8), changed (the
rest). A text regression names them with their words and pages.

  --min-agreement R      the lowest text agreement that is no regression
                         (default 0.99)
  --max-slowdown F       a time ratio above F is a regression (default: time
                         is no regression)
  --min-seconds S        a document faster than S seconds in both runs is
                         never a slowdown (default 0.1)
  --max-memory-growth F  a peak memory above F times the base's is a
                         regression, when it grew by 16 MB or more (default:
                         memory is no regression)
  --allow-incomplete     a new run that is not finished is no regression, nor
                         are the documents it has not done yet
  --accept-better        a text agreement below R whose new text is judged
                         better, with no status or page count regression, is
                         an improvement
  --junit FILE           JUnit XML: a test case per document (its time the new
                         run's), a failure per regressed one, and one for the
                         run as a whole
  --json FILE            the comparison as JSON
  --html DIR             the comparison as an HTML report in DIR, as
                         'folivox-probe report NEW_RUN --base BASE_RUN -o DIR'
  --render-pages N       with --html, as for 'folivox-probe report'

Numbers are written and read with a point whatever the locale (0.95).

exit code: 0 no regression, 1 a regression, 2 a usage error or a run that
cannot be read
)";

const char* const kScoreHelp =
    R"(usage: folivox-probe score RUN... --truth DIR [--min-score S] [--junit FILE]
                           [--json FILE]

Scores every document of a run that has a reference text, DIR/ + the
document's path relative to its corpus root + .txt (the reference of
nested/a.pdf is DIR/nested/a.pdf.txt), against it:

  characters   2·LCS/(|a|+|b|) over code points ("abdcderg" against "adcg":
               0.6667); exact when the two texts' lengths multiply to at most
               10^11 (two texts of about 316 000 characters) or they differ in
               a few hundred characters; beyond, a lower bound, marked with +;
               n/a past 64 M characters
  F1           word precision, recall and F1, the words taken as bags
  agreement    the share of words that match in order, page by page, as
               compare measures it

and per page where the reference has form feeds (in the JSON). The means are
over the documents scored. Documents without a reference are listed as such;
a reference that is not UTF-8 gets no figure (n/a). Several RUNs are read as
one run, as the shards of one.

  --truth DIR      the folder of reference texts
  --min-score S    a document whose character similarity is below S, or that
                   has a reference and no text, fails
  --junit FILE     JUnit XML: a test case per document with a reference
  --json FILE      the scores as JSON

exit code: 0, 1 a document below --min-score, 2 a usage error, a run or a
reference folder that cannot be read
)";

const char* const kSummaryHelp = R"(usage: folivox-probe summary RUN...

Whether the run finished, was interrupted or is in progress (and which
shards are missing), counts per status, the total and median time, the
slowest and largest documents, the documents that printed most on their
standard output and error, and every failure with its detail. Several RUNs
(run folders, or folders holding run folders) are read as one run, as the
shards of one.

Every ok text is measured, page by page (pages end at form feeds) and as a
whole, without a reference, and given a verdict; summary counts the
verdicts and lists the worst documents by each measure. The measures:
characters, words (ICU's word boundaries), lines, pages; the language
(CLD2) and its share, the share of letters per script; the known-word rate,
the share of words of two letters or more, letters only, that the Hunspell
dictionary of the language knows (n/a with none installed); damaged
characters: U+FFFD, private-use code points, control characters other than
tab, line feed, carriage return and form feed, and bytes that are no UTF-8,
their share the larger of U+FFFD per code point at or above U+0080 and all
of them per character; empty pages (no letter or digit); run-together words (more than 25 letters); letter-spaced
words (in runs of 4 or more one-letter words); doubled words (6 letters or
more, in pairs: "HHeelllloo") and lines repeating the line before;
ligatures (U+FB00..U+FB06), soft hyphens, line ends with a hyphen before a
lower-case word. A text is
  garbled  with a known-word rate below 0.5 over 50 words or more, or
           damaged characters at 1 % or more (3 or more of them)
  suspect  with a known-word rate below 0.7 over 50 words or more, more than
           half its pages empty, letter-spaced words at 5 % or more (8 or
           more), doubled words at 5 % or more (3 or more), repeated lines at
           10 % or more (3 or more), or run-together words at 1 % or more
           (3 or more); the verdict names the measure
  clean    otherwise.
The measures are computed once per text and kept in the run folder
(measures/SHA256.json); a damaged entry is measured again.

exit code: 0, or 2 for a usage error or a run that cannot be read
)";

const char* const kReportHelp =
    R"(usage: folivox-probe report RUN [--base BASE_RUN] -o DIR [--render-pages N]

Writes an HTML report of RUN, or of BASE_RUN and RUN compared as 'compare'
compares them, into DIR: DIR/index.html opens from disk in a browser, with
no server and no network. It shows each run's library, request, host and
times, counts per status, charts of the times (base against new), of the
text agreement and by the PDFs' producer; a table of every document,
sorted, filtered and searched (the address keeps the view); and for each
document its texts page by page, base and new side by side with the
differences marked, pictures of the first pages that differ, the record's
detail, the library's captured output and the command that runs it again.

Each PDF's producer, creator, version, page count, encryption and tagging
are read by qpdf in a process of its own, so that a PDF that crashes the
reader costs its description only; they are kept by SHA-256 in the run
folder's report-cache.jsonl, so a second report reads none again. Of a text,
the first megabyte of each page is shown.

  --base BASE_RUN     compare RUN against BASE_RUN (an unfinished run is
                      accepted, and the report says so)
  -o, --output DIR    the report's folder, written beside it and then put in
                      its place; an earlier report there is replaced, any
                      other folder that is not empty is refused
  --render-pages N    of each document whose text differs, its first N pages
                      that differ as pictures, drawn by pdftoppm (default 3;
                      0 none)

exit code: 0 written, 2 a usage error, a run that cannot be read or a report
that cannot be written
)";

const char* const kReduceHelp =
    R"(usage: folivox-probe reduce PDF -o OUT.pdf [KEEP] [REQUEST OPTION...]
                            [--library PATH] [--jobs N] [--timeout S]
                            [--memory-limit MB] [--json FILE] [--quiet]
       folivox-probe reduce --run RUN_DIR [--base BASE_RUN] -o DIR [--jobs N]

Cuts PDF down to the parts that an outcome of the library needs, by delta
debugging: first the catalog's entries (outline, names, structure tree) and
the pages, then the remaining pages' resources (fonts, images, form
XObjects, annotations), then their content streams' text objects and
operators; objects nothing refers to any more go with them. Every candidate
is written by qpdf, read back by it, and tried as 'folivox-probe run' tries
a document: in the sandboxed worker, with the same timeout and memory
limit, a round's candidates on parallel workers. Strings in the content
streams are kept byte for byte, so a font or encoding fault survives.

The whole file is tried three times first: an outcome that changes from try
to try is reported as flaky, not reduced; the result is tried three times
again at the end.

what to keep (KEEP):
  --keep-status          the outcome on the whole file (default): the same
                         status, and for fault the same signal and module,
                         for killed the signal, for exited the exit code, for
                         exception the message; ok and null are refused
  --keep-regression      with --base-library, a regression between the two
                         builds: the same status of each, and their texts
                         agreeing below R (or their statuses differing)
  --base-library PATH    the build the library is compared with
  --min-agreement R      the agreement below which a text is regressed (default 0.99)
  --keep-text TEXT       the library's text contains TEXT
  --lacking              with --keep-text: the text lacks TEXT

  -o, --output OUT.pdf   the reduced file; it always holds the smallest
                         candidate found so far, also when Ctrl+C stops
  --json FILE            the report as JSON
  --run RUN_DIR          every failed document of a run, with its library,
                         request, timeout and memory limit; -o names a folder
                         that receives DOCUMENT.pdf and DOCUMENT.pdf.json per
                         document and summary.json; a document reduced
                         before is skipped; summary RUN_DIR lists the files
  --base BASE_RUN        with --run, also every document ok in both runs whose
                         texts agree below --min-agreement, kept as a
                         regression against BASE_RUN's library
  --quiet                no progress on standard error

The request options, --library, --jobs, --timeout and --memory-limit are
those of 'folivox-probe run'. The report on standard output names the pages
kept (by their numbers in PDF), the sizes, the trials, the time, the outcome
on the reduced file and the command that shows it.

exit code: 0 reduced, 1 not reproducible (a flaky library, or an outcome
qpdf's writing loses), 2 usage error or bad input (no PDF, a PDF qpdf cannot
read, an output that is a folder or the input, no failure to keep), 130
stopped (OUT.pdf holds the smallest file so far)
)";

int usageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "folivox-probe%s%s: %s (see 'folivox-probe%s%s --help')\n",
                 command[0] ? " " : "", command, message.c_str(), command[0] ? " " : "", command);
    return 2;
}

// Walks the arguments: options with their values (--name VALUE or
// --name=VALUE), the rest positional; "--" ends the options.
class Arguments {
public:
    Arguments(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) {
            items_.emplace_back(argv[i]);
        }
    }

    bool done() const { return at_ >= items_.size(); }

    // The next option's name ("" for a positional argument, in `positional`).
    std::string next(std::string& positional) {
        std::string item = items_[at_++];
        if (!optionsOver_ && item == "--") {
            optionsOver_ = true;
            if (done()) {
                positional.clear();
                return "--";
            }
            item = items_[at_++];
        }
        if (optionsOver_ || item.size() < 2 || item[0] != '-') {
            positional = item;
            return {};
        }
        if (const std::size_t eq = item.find('=');
            item.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue_ = item.substr(eq + 1);
            return item.substr(0, eq);
        }
        inlineValue_.reset();
        return item;
    }

    // The option's value into `out`; false when the arguments end first.
    bool value(std::string& out) {
        if (inlineValue_) {
            out = std::move(*inlineValue_);
            inlineValue_.reset();
            return true;
        }
        if (done()) {
            return false;
        }
        out = items_[at_++];
        return true;
    }

    bool hasInlineValue() const { return inlineValue_.has_value(); }

private:
    std::vector<std::string> items_;
    std::size_t at_ = 0;
    bool optionsOver_ = false;
    std::optional<std::string> inlineValue_;
};

std::optional<long> positiveWhole(const std::string& text) {
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v <= 0 || text[0] == '+' || text[0] == ' ') {
        return std::nullopt;
    }
    return v;
}

// Numbers in options are read alike in every locale: "0.95", never "0,95".
std::optional<double> positiveNumber(const std::string& text) {
    const auto v = corpus::parseNumber(text);
    return v && *v > 0 ? v : std::nullopt;
}

std::optional<double> numberWithin(const std::string& text, double low, double high) {
    const auto v = corpus::parseNumber(text);
    return v && *v >= low && *v <= high ? v : std::nullopt;
}

// Bytes, with k, M or G for powers of 1024: "1M", "512k", "0".
std::optional<std::uint64_t> byteSize(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string unit = text.substr(digits);
    if (digits == 0 || digits > 12 || unit.size() > 1) {
        return std::nullopt;
    }
    std::uint64_t value = std::stoull(text.substr(0, digits));
    const std::string_view units = "kMG";
    if (!unit.empty()) {
        const std::size_t power = units.find(unit[0] == 'K' ? 'k' : unit[0]);
        if (power == std::string_view::npos) {
            return std::nullopt;
        }
        const unsigned shift = 10 * static_cast<unsigned>(power + 1);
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
    std::int32_t folivox::ExtractionRequest::*field;
};

constexpr RequestFlag kRequestFlags[] = {
    {"--fast", &folivox::ExtractionRequest::fastWay},
    {"--no-leading-spaces", &folivox::ExtractionRequest::noLeadingSpaces},
    {"--positions", &folivox::ExtractionRequest::withPositions},
    {"--sandclock", &folivox::ExtractionRequest::sandclock},
    {"--no-multiple-spaces", &folivox::ExtractionRequest::noMultipleSpaces},
    {"--word-list", &folivox::ExtractionRequest::wordList},
    {"--hash", &folivox::ExtractionRequest::hashAsResult},
};

const RequestFlag* requestFlag(std::string_view name) {
    for (const RequestFlag& f : kRequestFlags) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

int runMain(Arguments& args) {
    corpus::RunOptions o;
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
            o.request.*f->field = 1;
        } else if (name == "--restart" || name == "--quiet") {
            if (args.hasInlineValue())
                return usageError(cmd, name + " takes no value");
            (name == "--restart" ? o.restart : o.quiet) = true;
        } else if (name == "--option") {
            if (!args.value(v) || (v != "1" && v != "2" && v != "3"))
                return usageError(cmd, "--option takes 1, 2 or 3");
            o.request.option = static_cast<folivox::ExtractionOption>(v[0] - '0');
        } else if (name == "--prefix") {
            if (!args.value(v))
                return usageError(cmd, "--prefix needs a text (it may be empty: --prefix '')");
            // Every job carries it to a worker, through a pipe of bounded room.
            if (v.size() > 65536)
                return usageError(cmd, "--prefix: at most 65536 bytes");
            o.request.pagePrefix = v;
        } else if (name == "--page" || name == "--time-limit") {
            if (!args.value(v))
                return usageError(cmd, name + " needs a whole number");
            // The window's own conversion, as FolivoxDemoConsole reads its fields.
            try {
                const std::int32_t n =
                    text::toWholeNumber(text::trimmed(v), text::NumberDialect::Console);
                (name == "--page" ? o.request.pageNumber : o.request.timeLimitSeconds) = n;
            } catch (const text::ConversionError& e) {
                return usageError(cmd, name + ": " + e.what());
            }
        } else if (name == "--library") {
            if (!args.value(v) || v.empty())
                return usageError(cmd, "--library needs a file or a folder");
            o.library = v;
        } else if (name == "--jobs") {
            const auto n = args.value(v) ? positiveWhole(v) : std::nullopt;
            if (!n || *n > 1024)
                return usageError(cmd, "--jobs needs a whole number from 1 to 1024");
            o.jobs = static_cast<int>(*n);
        } else if (name == "--timeout") {
            const auto n = args.value(v) ? positiveNumber(v) : std::nullopt;
            if (!n || *n > 1e6)
                return usageError(cmd, "--timeout needs a number of seconds above 0, at most "
                                       "1000000");
            o.timeout = *n;
        } else if (name == "--output-limit") {
            const auto n = args.value(v) ? byteSize(v) : std::nullopt;
            if (!n)
                return usageError(cmd,
                                  "--output-limit needs a size in bytes, for example 1M or 64k");
            o.outputLimit = *n;
        } else if (name == "--target") {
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
            const std::size_t slash = have ? v.find('/') : std::string::npos;
            const auto k =
                slash != std::string::npos ? positiveWhole(v.substr(0, slash)) : std::nullopt;
            const auto n =
                slash != std::string::npos ? positiveWhole(v.substr(slash + 1)) : std::nullopt;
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
    if (o.runDir.empty()) {
        return usageError(cmd, "no run folder: give -o RUN_DIR");
    }
    if (o.inputs.empty()) {
        return usageError(cmd, "no PDF or folder given");
    }
    return corpus::runCorpus(o);
}

std::optional<int> renderPages(const std::string& text) {
    if (text == "0") {
        return 0;
    }
    const auto n = positiveWhole(text);
    return n && *n <= 1000 ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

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
            const bool given = args.value(v);
            auto n = given ? numberWithin(v, low, high) : std::nullopt;
            if (n && aboveLow && !(*n > low)) {
                n.reset();
            }
            if (!n) {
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
    if (runs.size() != 2) {
        return usageError(cmd, "needs two runs, BASE_RUN and NEW_RUN (got " +
                                   std::to_string(runs.size()) + ")");
    }
    o.base = runs[0];
    o.fresh = runs[1];
    return corpus::compareRuns(o);
}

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

int summaryMain(Arguments& args) {
    std::vector<std::string> runs;
    std::string positional;
    while (!args.done()) {
        const std::string name = args.next(positional);
        if (name.empty()) {
            runs.push_back(positional);
        } else if (name == "-h" || name == "--help") {
            std::fputs(kSummaryHelp, stdout);
            return 0;
        } else if (name != "--") {
            return usageError("summary", "unknown option " + name);
        }
    }
    if (runs.empty()) {
        return usageError("summary", "no run given");
    }
    return corpus::summarizeRuns(runs);
}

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
    if (o.runs.empty()) {
        return usageError(cmd, "no run given");
    }
    if (o.truth.empty()) {
        return usageError(cmd, "no reference texts: give --truth DIR");
    }
    return corpus::scoreRuns(o);
}

int reduceMain(Arguments& args) {
    corpus::ReduceOptions o;
    const char* cmd = "reduce";
    std::vector<std::string> inputs;
    std::string positional;
    bool keepChosen = false;
    const auto choose = [&](corpus::KeepKind kind) {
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
            o.requestOptions.push_back(name);
        } else if (name == "--option" || name == "--prefix" || name == "--page" ||
                   name == "--time-limit") {
            if (!args.value(v))
                return usageError(cmd, name + " needs a value");
            // run checks the value, on the whole file's first trial.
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
            char* end = nullptr;
            const bool have = args.value(v);
            const double r = have ? std::strtod(v.c_str(), &end) : -1;
            if (!have || v.empty() || *end != '\0' || !(r > 0 && r <= 1))
                return usageError(cmd, "--min-agreement needs a number above 0, at most 1");
            o.minAgreement = r;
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
            if (!args.value(v) || !positiveNumber(v))
                return usageError(cmd, "--timeout needs a number of seconds above 0");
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
    if (o.output.empty()) {
        return usageError(cmd, o.runDir.empty() ? "no output: give -o OUT.pdf"
                                                : "no output folder: give -o DIR");
    }
    if (o.keep == corpus::KeepKind::Regression && o.baseLibrary.empty()) {
        return usageError(cmd, "--keep-regression needs --base-library PATH");
    }
    if (o.keep != corpus::KeepKind::Regression && !o.baseLibrary.empty()) {
        return usageError(cmd, "--base-library goes with --keep-regression");
    }
    if (o.lacking && o.keep != corpus::KeepKind::Text) {
        return usageError(cmd, "--lacking goes with --keep-text");
    }
    if (!o.baseRunDir.empty() && o.runDir.empty()) {
        return usageError(cmd, "--base goes with --run");
    }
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

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // compare and score hold texts of many megabytes and their diffs, one
    // document after another: freed blocks are kept for the next document
    // rather than handed back to the system and faulted in again.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return 2;
    }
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
    return usageError("", "unknown command '" + std::string(command) + "'");
}
