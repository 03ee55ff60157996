// What folivox-probe --help and each command's --help say.

#include "corpus/Help.h"

namespace corpus::help {

// Holds the usage text of the tool and of each command it lists, as constant C strings whose
// layout here is the layout printed. They are raw string literals: line breaks and leading blanks
// are part of the output, a backslash means nothing special, and the first closing parenthesis
// directly followed by a double quote ends the text. Defaults, thresholds and exit codes are typed
// in by hand, so a change in a command's behaviour needs the same change here. The texts lean on
// each other: compare and score point to summary for verdicts, and reduce points to run for its
// options.
const char* const kMainHelp = R"(usage: folivox-probe COMMAND [OPTION...] [ARGUMENT...]

Runs a build of the Folivox library over a corpus of PDFs, every document in
an isolated worker, and compares two runs.

commands:
  run       run the library over PDFs and folders of PDFs into a run folder
  compare   compare two runs: status, page count, text and time of each document
  summary   counts, times, the slowest and largest documents, the failures
  score     how close a run's texts, or any extractor's, come to references
  report    an HTML report of a run, or of two compared, to open in a browser
  reduce    cut a failing PDF down to what its failure needs

'folivox-probe COMMAND --help' describes each; 'man folivox-probe' all of them.
  --version  the tool's version
)";

// The literal starts right after the parenthesis so that no blank line is printed first. That
// shifts only the first usage line in the source: the continuation lines hold 25 blanks, the
// length of "usage: folivox-probe run " with its last blank, and line up once printed. Reduce
// borrows the request options, --library, --jobs, --timeout and --memory-limit from this text, so
// an edit to one of them speaks for both commands. Worked through the text's own rules, 3
// documents on 8 cores get 3 workers by default, and a document that hangs under the default
// --timeout of 120 is recorded within 121 seconds.
const char* const kRunHelp =
    R"(usage: folivox-probe run [REQUEST OPTION...] [--library PATH] [--jobs N]
                         [--timeout S] [--memory-limit MB] [--output-limit SIZE]
                         [--shard K/N] [--leaks] [--restart] [--quiet]
                         [--library-sha256 SHA] [--fail-on-error-text]
                         -o RUN_DIR PDF_OR_FOLDER...

Calls GetPDFPageCount and GetFolivox for every PDF (folders are searched
recursively for *.pdf, following links, each file taken once; files named
here are taken whatever their name; only regular files are read) and
records what happened in RUN_DIR. Each call runs in a worker process; a
crash, a hang or a runaway allocation costs that document only.

request (as the window's fields and check boxes):
  --option 1|2|3         1 text file, 2 clipboard, 3 returned text (default 3);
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
                         holding libFolivox.so (default: the bundled one); a
                         file is copied for the workers, so that a rebuild
                         during the run reaches none of them, and recorded
                         under its own absolute path with its SHA-256
  --library-sha256 SHA   the SHA-256 the library was recorded with: one that
                         has changed since is said to have, and run as it is
                         (the report's commands that run a document again
                         give it)
  --jobs N               workers at once (default: the number of cores, and
                         never more than there are documents to do)
  --timeout S            seconds a document may take before its worker is
                         killed (default 120)
  --memory-limit MB      address space of a worker (RLIMIT_AS; default none)
  --output-limit SIZE    of what the library prints to its standard output and
                         error during a document, the first SIZE bytes are kept
                         in RUN_DIR/output/ (default 1M; k, M, G; 0 keeps none)
  --shard K/N            only the K-th of N disjoint parts of the corpus
  --leaks                each document in a process of its own (forked from a
                         worker that has loaded the library), and what
                         LeakSanitizer finds after its calls reported as
                         status sanitizer, kind leak (a library built with
                         -fsanitize=address or -fsanitize=leak)
  --restart              start RUN_DIR again, even for another request, library
                         or set of inputs
  --quiet                no progress on standard error
  --fail-on-error-text   exit 1 when a text of status ok is an error text (it
                         begins with "ERROR: "); the closing line counts them
                         either way

Statuses: ok, null, fault, exception, killed, exited, timeout, out-of-memory,
broken (the worker's channel to the runner was closed or garbled by the
library), unstored (the text could not be kept in RUN_DIR), undelivered
(option 1: no delivered file), sanitizer (the library's sanitizer runtime
reported; its kind, such as heap-buffer-overflow, use-after-free, leak or
undefined-behavior, and the report's first line; the whole report is in its
output log).

A library built with a sanitizer (AddressSanitizer, UndefinedBehaviorSanitizer,
ThreadSanitizer, LeakSanitizer) is checked by it: the workers start with the
runtime the loader finds for it preloaded, with options that make a report
end the document (the user's own *SAN_OPTIONS apply otherwise). No LD_PRELOAD
is needed; a sanitizer runtime named in it is left out.

Each worker is the library's sandbox: its standard input is /dev/null, its
standard output and error are captured per document, its documents are
handed over by absolute path, and whatever it does (crash, hang, stop
itself, ignore signals, fork) costs that document, which is recorded within
--timeout plus a second; what it started is killed with it. peak_kb is the
worker's peak resident size during the document's calls, measured from the
size it had after returning the previous document's memory to the system.

Running again into the same RUN_DIR continues the run; a document whose PDF
changed since it was recorded, or whose text could not be stored (unstored),
is done again. Another request, library or set of inputs is refused unless
--restart is given; a RUN_DIR that another run is using (its lock is on the
folder itself, so deleting run.lock does not free it), or whose records name
a document twice, is refused.

Every command that reads a run folder checks it against itself: records cut
short in a finished run, fewer records than run.json says were done, more
than its documents, or one document recorded twice make it damaged, and it
is refused (exit code 2) with what was found. A record's files are names
inside its run folder: an absolute path, "..", a symbolic link or anything
but a regular file is refused, and a text is read no further than its
recorded length and must match its recorded length and SHA-256, or it is
damaged and neither compared nor measured. report describes and pictures the
PDF a record names only when it is the record's (its size and time, else its
SHA-256). Ctrl+C stops handing out documents and lets those in
flight finish; a second Ctrl+C (or SIGTERM, SIGHUP) stops them at once, and
they are done again when the run continues.

exit code: 0 every document ok, 1 some document not ok (or, with
--fail-on-error-text, an error text) or a folder of the corpus unreadable,
2 usage error, the run could not be made or the disk is full, 130 stopped
(run again to continue)
)";

// The text holds bare percent signs ("90 % or more"), so it must be written out as data: used as a
// printf format, the blank and the "o" after the sign would form a conversion that takes an
// argument. The limits work in pairs. With --max-slowdown 1.5, going from 0.05 s to 0.09 s is a
// ratio of 1.8 but no slowdown, as both times are under --min-seconds 0.1, while 0.05 s to 0.2 s
// is one. With --max-memory-growth 1.2, 20 MB to 30 MB passes, having grown by less than 16 MB,
// while 100 MB to 130 MB is a regression.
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
not finished (interrupted, in progress, or shards missing), and so is a
base run that is not finished. A document whose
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
  lone ideographs   90 % or more ideographs in no word on one side only
  verdict           of the text, and of each page where both have as many:
                    in the order clean, unjudged, suspect, garbled,
                    error_text; a text that could not be judged where the
                    base's was counts for the base
  uncommon letters  8 % or more (3 or more) on one side only
better: only the new side counts; worse: only the base; unclear: both or
neither. A text change stays a regression unless --accept-better is given.

The agreement is exact for pages of up to 100 000 words a side; beyond, a
range, "0.9801 to 0.9850". Where two texts differ, the difference is split
into causes, page by page, each word going to the first that explains it:
layout (only blanks and line breaks), ligatures (U+FB00-FB06 spelt out),
unicode (NFKC, soft hyphens and zero-width characters removed), case (case
folded), hyphenation (a word broken by a hyphen at a line end joined),
punctuation (typographic quotes, dashes, bullets made plain), order (words
moved: elsewhere on the page, or anywhere the other text holds them, with
the share moved), dropped (base words the new text lacks; whole pages lost
named), added (words the base lacks; duplicated where they repeat the page's
text), garbled (changed words the base holds nowhere, with damaged
characters on the new side only: U+FFFD, private use, controls, no UTF-8;
or known to the new text's dictionaries on the base side only), changed
(the rest). A text regression names them with their words and pages. A
text is never judged better or worse for its blank lines, line breaks or
order alone.

  --min-agreement R      the lowest text agreement that is no regression
                         (default 0.99)
  --max-slowdown F       a time ratio above F is a regression (default: time
                         is no regression)
  --min-seconds S        a document faster than S seconds in both runs is
                         never a slowdown (default 0.1)
  --max-memory-growth F  a peak memory above F times the base's is a
                         regression, when it grew by 16 MB or more (default:
                         memory is no regression)
  --allow-incomplete     a run (base or new) that is not finished is no
                         regression, nor are the documents the new run has
                         not done yet
  --accept-better        a text agreement below R whose new text is judged
                         better, with no status or page count regression, is
                         an improvement; never a new text that is unjudged or
                         an error text, or whose verdict is worse
  --junit FILE           JUnit XML: a test case per document (its time the new
                         run's), a failure per regressed one, and one for the
                         run as a whole; a measured text's verdict, its
                         reasons and its pages that are not clean as the test
                         case's properties
  --json FILE            the comparison as JSON, with each measured text's
                         verdict and each page's
  --html DIR             the comparison as an HTML report in DIR, as
                         'folivox-probe report NEW_RUN --base BASE_RUN -o DIR'
  --render-pages N       with --html, as for 'folivox-probe report'

Numbers are written and read with a point whatever the locale (0.95).
--junit, --json and --html refuse a path inside either run's folder and a
document of their corpus; each file is written under a temporary name and
renamed into place.

exit code: 0 no regression, 1 a regression, 2 a usage error or a run that
cannot be read
)";

// The sample figure follows from the formula beside it: "abdcderg" has 8 characters, "adcg" has 4
// and all 4 occur in order in the first, so 2·4/(8+4) is 0.6667. Likewise 316 000 squared is just
// under 10^11, which is where the stated length for an exact result comes from; change either
// number and its partner must follow. The middle dot is not ASCII, so it takes more than one byte
// in UTF-8 and the byte length of this text is larger than its character count. Without
// --min-score the text gives no case that ends in exit code 1.
const char* const kScoreHelp =
    R"(usage: folivox-probe score [RUN...] [--texts TEXTS]... --truth DIR [--raw]
                           [--min-score S] [--junit FILE] [--json FILE]

Scores every document of a run that has a reference text against it. The
reference of NAME.pdf (its path relative to its corpus root) is
DIR/NAME.pdf.txt or else DIR/NAME.txt: the reference of nested/a.pdf is
DIR/nested/a.pdf.txt or DIR/nested/a.txt.

Both texts are normalised first, as published benchmarks do: a leading
byte-order mark dropped, CR LF and CR as line ends, the "page N" line the
run's request puts first on each page dropped, NFKC (ligatures and
decomposed accents as plain letters), every Unicode blank as a space. Then:

  characters   2·LCS/(|a|+|b|) over code points, every run of blanks and
               form feeds as one space ("abdcderg" against "adcg": 0.6667);
               exact when the two texts' lengths multiply to at most 10^11
               (two texts of about 316 000 characters) or they differ in a
               few hundred characters; beyond, a lower bound, marked with +;
               n/a past 64 M characters
  F1           word precision, recall and F1, the words taken as bags, with
               punctuation splitting words off ("Hello, world." has the
               words of "Hello world")
  agreement    the share of words that match in order, across page breaks

and per page where the reference has several (in the JSON). The means are
over the documents scored; the output says how many references matched a
document. Documents without a reference are listed as such; a reference
that is not UTF-8 gets no figure (n/a). Several RUNs are read as one run,
as the shards of one.

  --truth DIR      the folder of reference texts
  --texts TEXTS    also scores another extractor's texts, named as the
                   references are (TEXTS/NAME.pdf.txt or TEXTS/NAME.txt;
                   other files, PDFs among them, are passed over), in the
                   same table with a source column; repeatable, and without
                   a RUN every reference is a document
  --raw            no normalisation: the code points as they are, words
                   between ASCII blanks
  --min-score S    a document whose character similarity is below S, or that
                   has a reference and no text, fails; so does a source with
                   nothing scored
  --junit FILE     JUnit XML: a test case per document with a reference
  --json FILE      the scores as JSON, with each scored run text's measures
                   and verdict (see summary's help)

--junit and --json refuse a path inside a run folder or DIR, and a document
of the corpus.

exit code: 0, 1 a document below --min-score or nothing scored under it, 2 a
usage error, a run or a folder that cannot be read
)";

// The garbled-looking samples in quotes illustrate damaged text and must stay as they are; an
// editor that repairs them or saves the file in another encoding spoils the examples. Bare percent
// signs rule this text out as a printf format too. The rate limits, with 60 words looked up: 27
// known is 0.45, garbled; 36 is 0.6, suspect; 45 is 0.75, clean if no other measure objects. With
// 40 looked up the rate decides nothing. Where the dictionary knows 0.9 or more of 50 words, the
// limits for letter-spaced and doubled words rise from 5 % to 15 %, and for repeated lines from 10
// % to 30 %.
const char* const kSummaryHelp = R"(usage: folivox-probe summary RUN... [--json FILE]

Whether the run finished, was interrupted or is in progress (and which
shards are missing), counts per status, the total and median time, the
slowest and largest documents, the documents that printed most on their
standard output and error, and every failure with its detail. Several RUNs
(run folders, or folders holding run folders) are read as one run, as the
shards of one.

Every ok text is measured, page by page (pages end at form feeds) and as a
whole, without a reference, and given a verdict (below). The measures:
characters, words (ICU's word boundaries), lines, pages; the language
(CLD2) and its share, the share of letters per script; the known-word rate,
the share of words of two letters or more, letters only, that the Hunspell
dictionary of the language knows (n/a with none installed; words of kana
or ideographs only by a dictionary of a language written in them; a page
in two languages by the dictionaries of both; a text CLD2 places in no
language, whose letters shifted back along their alphabet read as one, by
that language's dictionary, as a font without a map to Unicode gives such
text); damaged characters: U+FFFD, private-use code points, control
characters other than tab, line feed, carriage return and form feed, bytes
that are no UTF-8, UTF-8 read as Windows-1252 or Latin-1 ("fÃ¼r"), words of
a legacy encoding (GBK, Big5, Shift-JIS, EUC-KR, TIS-620, Windows-1251...)
read so or as Mac Roman ("È«ÊÀ½ç"), where most of a page's words are, and
glyph numbers read as characters (the characters of a word that holds a
control character, Latin-1's symbols between letters: "YB¾Õ²"),
their share the larger of U+FFFD per code point at or above U+0080 and all
of them per character; empty pages (no letter or digit); run-together
words (more than 25 letters); letter-spaced words (in runs of 4 or more
one-letter words with blanks between); doubled words (6 letters or more, in
pairs: "HHeelllloo") and lines repeating the line before;
ideographs in no word (of the words holding an ideograph that ICU's
dictionaries find, those of one letter); uncommon letters (of Han, kana,
Hangul, Thai, Devanagari and Arabic, those outside their script's common set
as Unihan's frequency and grade lists and KS X 1001 have it, the third of one
ideograph in a row, a vowel sign after no letter);
ligatures (U+FB00..U+FB06), soft hyphens, line ends with a hyphen before a
lower-case word.

Each page gets a verdict, and the text one from its pages and from the
measures of the whole text (which judge the words of pages too short to
judge alone):
  error_text  the library returned an error text ("ERROR: ...") in place of
              a text; every page too
  garbled     a known-word rate below 0.5 over 50 words or more, or damaged
              characters at 1 % or more (3 or more of them, or 10 % or more of
              a short page's characters; of U+FFFD where the share is theirs
              per code point at or above U+0080: suspect
              instead where the dictionary knows 0.9 or more of the words and
              U+FFFD are fewer than half of those code points, lost
              punctuation rather than letters), or uncommon letters at 25 %
              or more (4 or more)
  suspect     a known-word rate below 0.7 over 50 words or more, more than
              half its pages empty (of a whole text), letter-spaced words at
              5 % or more (8 or more), doubled words at 5 % or more (3 or
              more), repeated lines at 10 % or more (3 or more) -- these three
              from three times that share where the dictionary knows 0.9 or
              more of 50 words or more (spaced-out headings, comb fields,
              placeholders, table rows) --, run-together words at 1 % or more
              (3 or more), ideographs in no word at 90 % or more (of 20 or
              more words holding an ideograph), or uncommon letters at 8 % or
              more (3 or more)
  clean       none of these, and a measure read the text: a known-word rate
              of 0.7 or more over 50 words or more, or fewer than half lone
              ideographs of 20 or more words holding one
  unjudged    none of these, and no measure could read it; it says why: no
              text, too short (fewer than 50 words to look up, or 20 holding
              an ideograph), no dictionary for the language, the language
              could not be told, or ideographs neither like real text nor like
              glyph codes
A text is garbled if it or any page is (the pages named), else suspect
likewise; clean if it is and every page with text is clean or too short to
judge alone; else unjudged. The verdict names the measures that made it, or
why none could. Blank pages are no text, not suspect, unless more than half
of a text's pages are blank.
What the verdict cannot tell: whether the words are the page's words (text
that reads well but belongs to another page, words out of order, figures
changed all read clean); a text in a language without a dictionary and not
in ideographs is unjudged, never clean; short pages, headings and forms that
really are spaced out can read suspect.

summary counts the verdicts of the texts and of their pages, the pages it
could not judge by reason, and lists the worst documents by each measure,
leaving out texts too short for that measure to speak (fewer than 50 words
looked up, 3 damaged characters, 8 letter-spaced words, 3 doubled words or
run-together words or repeated lines) and error texts.

  --json FILE   the counts, and every document with its verdict, its pages'
                verdicts, findings, reasons and measures, as JSON

The measures are computed once per text and kept in the run folder
(measures/SHA256.json); a damaged entry is measured again.

exit code: 0, or 2 for a usage error or a run that cannot be read
)";

// The argument order is the reverse of compare's: here the new run is the plain argument and the
// base comes with --base, while compare takes the base first. The --html line of compare's help
// spells out the equivalent command, so both texts must agree on it. The exit codes differ as
// well: this text lists only 0 and 2, so a script that must stop on a regression needs compare,
// whose code is 1 then. With --render-pages at its default of 3, a document that differs on pages
// 2, 5, 7 and 9 gets pictures of 2, 5 and 7, not of pages 1 to 3.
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
                      other folder that is not empty is refused, and so
                      is a folder inside a run folder or one holding a
                      document of the corpus
  --render-pages N    of each document whose text differs, its first N pages
                      that differ as pictures, drawn by pdftoppm (default 3;
                      0 none)

On success it says where DIR/index.html is and how to open it.

exit code: 0 written, 2 a usage error, a run that cannot be read or a report
that cannot be written
)";

// There are two usage forms, and -o changes meaning between them: a PDF to write for a single
// document, a folder to fill with --run. The default --min-agreement of 0.99 is the same as
// compare's and is typed in both texts, so the two must be changed together. Keeping a status
// means more than its name: a candidate that still ends in fault, but with another signal or in
// another module, does not count as the same outcome. Exit code 1 means an outcome that could not
// be reproduced, not a failed document as in run, whereas 130 means stopped in both.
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
                         exception the message, for sanitizer the kind; ok and
                         null are refused
  --keep-regression      with --base-library, a regression between the two
                         builds: the same status of each, and their texts
                         agreeing below R (or their statuses differing)
  --base-library PATH    the build the library is compared with
  --min-agreement R      the agreement below which a text is regressed
                         (default 0.99)
  --keep-text TEXT       the library's text contains TEXT
  --lacking              with --keep-text: the text lacks TEXT

  -o, --output OUT.pdf   the reduced file; it always holds the smallest
                         candidate found so far, also when Ctrl+C stops
  --json FILE            the report as JSON
  --run RUN_DIR          every failed document of a run, with its library,
                         request, timeout and memory limit; -o names a folder
                         that receives DOCUMENT.pdf and DOCUMENT.pdf.json per
                         document and summary.json; a document reduced
                         before is skipped; summary RUN_DIR lists the files;
                         a document not reduced is said to be skipped, with
                         its reason, here and in summary.json ("skipped");
                         a library changed since the run is said to have,
                         and used as it is now
  --base BASE_RUN        with --run, also every document ok in both runs whose
                         texts agree below --min-agreement, kept as a
                         regression against BASE_RUN's library
  --quiet                no progress on standard error

The request options, --library, --jobs, --timeout and --memory-limit are
those of 'folivox-probe run', checked as run checks them before any trial.
The report on standard output names the pages kept (by their numbers in
PDF), the sizes, the trials, the time, the outcome on the reduced file and
the command that shows it.

exit code: 0 reduced, 1 not reproducible (a flaky library, or an outcome
qpdf's writing loses), 2 usage error or bad input (no PDF, a PDF qpdf cannot
read, an output that is a folder or the input, no failure to keep), 130
stopped (OUT.pdf holds the smallest file so far)
)";

} // namespace corpus::help
