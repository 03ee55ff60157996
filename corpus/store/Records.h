#pragma once

// One document's record as results.jsonl holds it (a run as compare and
// summary read it is in Runs.h).

#include "corpus/store/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

// Every status but ok is a failure. broken: the worker broke the protocol
// or lost its channel; unstored: the text could not be kept in the run
// folder; undelivered: (option 1) the delivered file is missing or cannot be
// read. These three always carry a message saying what was seen. sanitizer:
// the library's sanitizer runtime reported, its `kind` says what.
enum class Status {
    Ok,
    Null,
    Fault,
    Exception,
    Killed,
    Exited,
    Timeout,
    OutOfMemory,
    Broken,
    Unstored,
    Undelivered,
    Sanitizer
};

inline constexpr std::array kStatuses{Status::Ok,        Status::Null,        Status::Fault,
                                      Status::Exception, Status::Killed,      Status::Exited,
                                      Status::Timeout,   Status::OutOfMemory, Status::Broken,
                                      Status::Unstored,  Status::Undelivered, Status::Sanitizer};

std::string_view statusName(Status status);
std::optional<Status> statusNamed(std::string_view name);

struct Record {
    std::string document; // the path relative to its root: the key across runs
    std::string path;     // as the library was given it (absolute in newer runs)
    std::int64_t size = -1;
    std::string pdfSha256;       // the PDF's bytes when it was run; "" unknown
    std::int64_t pdfMtimeNs = 0; // 0 unknown
    Status status = Status::Ok;
    std::optional<std::int32_t> pages;
    double seconds = 0;
    std::int64_t peakKb = 0;
    // What the library printed on its standard output and error meanwhile.
    std::uint64_t outputBytes = 0;
    bool outputCut = false; // the captured log was cut at the cap
    std::string output;     // the log, relative to the run folder; "" nothing printed
    std::string returned;   // options 1 and 2: the status line GetFolivox returned
    // ok: the text (option 1: the delivered file's)
    std::uint64_t length = 0;
    std::string sha256;
    bool errorText = false;
    std::string text; // its file, relative to the run folder
    // failures
    std::string call;    // the entry point that was running
    std::string message; // the guard's report, the exception's message
    std::string signal;  // fault, killed
    int signalNumber = 0;
    std::string address; // fault
    std::string module;  // fault
    std::string kind;    // sanitizer: heap-buffer-overflow, leak, undefined-behavior, ...
    int exitCode = 0;    // exited
    double timeout = 0;  // timeout: the limit
    long memoryLimitMb = 0;

    // Not stored: the run folder the record was read from.
    std::string folder;
};

// One line of results.jsonl, with its line feed.
std::string toJsonLine(const Record& record);
std::optional<Record> recordFrom(const json::Value& value);

// A failure's detail in one line, for tables.
std::string detailOf(const Record& record);

// The records of results.jsonl in `folder`, in file order; a last line
// without its line feed (a record cut short) is left out, `cutShort` says
// so, and its offset is put in `validBytes` so that a writer can cut it off.
std::vector<Record> readResults(const std::string& folder, std::uint64_t* validBytes,
                                std::string& error, bool* cutShort = nullptr);

} // namespace corpus
