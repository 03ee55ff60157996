#pragma once

// What each PDF of a corpus is made of (producer, creator, version, pages,
// encryption, tagging), as the report's table and charts show it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

struct PdfDescription {
    std::string producer;
    std::string creator;
    std::string version; // "1.7"
    std::optional<long long> pages;
    bool encrypted = false;
    bool tagged = false;
    std::string error; // "" read; else why it could not be
};

struct PdfToDescribe {
    std::string path;
    std::string sha256; // the cache's key; "" not cached
};

// Each PDF read by qpdf in child processes (one a core; folivox-pdf-reader
// beside the program, else a fork of it) that read one PDF
// after another, so that a PDF that crashes or hangs the reader costs its
// description only (and a fresh child reads the rest). Descriptions found in
// `cacheFile` (JSON lines by SHA-256) are not read again; new ones are
// appended to it when it can be written.
// `timeout`: how long a child may go without answering before it is killed.
std::vector<PdfDescription>
describePdfs(const std::vector<PdfToDescribe>& pdfs, const std::string& cacheFile,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The reader's side, as folivox-pdf-reader runs it: paths in on `in`,
// descriptions out on `out`, until `in` ends.
[[noreturn]] void servePdfDescriptions(int in, int out);

// The description as one JSON line (without its line feed), and back.
std::string descriptionLine(const std::string& sha256, const PdfDescription& d);

} // namespace corpus
