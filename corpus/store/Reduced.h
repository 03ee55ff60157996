#pragma once

// What `reduce --run` made of a run's documents, kept in the run folder
// (reduced.json) so that whoever reads the run finds the reduced files.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corpus {

struct ReducedFile {
    std::string file;      // the reduced PDF, absolute
    std::string report;    // its JSON report, absolute
    std::string pdfSha256; // of the document it was cut from: a PDF changed since is not its
    std::string state;     // "reduced", "flaky", "not reduced", "stopped"
    std::vector<std::size_t> pagesKept;
    std::size_t pagesBefore = 0;
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
};

using ReducedFiles = std::map<std::string, ReducedFile, std::less<>>; // by document

namespace json {
struct Value;
class Writer;
} // namespace json

// A reduction's figures as its report (reduce --json) and reduced.json
// name them: state, pages_before, pages_kept, size_before, size_after.
void readFigures(const json::Value& value, ReducedFile& into);
// The same figures as members of the object being written.
void writeFigures(json::Writer& w, const ReducedFile& r);

// The entries of FOLDER/reduced.json; none when it is missing or damaged
// (a pointer to files, never worth failing a summary for).
ReducedFiles readReduced(const std::string& folder);

// `entries` merged over what FOLDER/reduced.json held, written whole.
bool writeReduced(const std::string& folder, const ReducedFiles& entries, std::string& error);

} // namespace corpus
