/*
 * Keeps one JSON file per run folder that maps a document's name to its reduced PDF, and reads it
 * back. Reading is lenient: an entry or file it cannot use yields less, not an error. Writing
 * first reads what is stored, lays the caller's entries over it and replaces the file, so a caller
 * may pass just the documents it has worked on. The figures go through one pair of functions on
 * either side, whose member names must stay in step.
 */
#include "corpus/store/Reduced.h"

#include "corpus/store/Files.h"
#include "corpus/store/Json.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corpus {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "reduced.json";

} // namespace

void readFigures(const json::Value& v, ReducedFile& r) {
    r.state = v.stringOr("state");
    r.pagesBefore = static_cast<std::size_t>(v.uint64Or("pages_before", 0));
    r.sizeBefore = v.uint64Or("size_before", 0);
    r.sizeAfter = v.uint64Or("size_after", 0);
    // The caller may hand in a record that already has pages; without this the pages read below
    // would be added to them.
    r.pagesKept.clear();
    if (const json::Value* pages = v.find("pages_kept")) {
        for (const json::Value& p : pages->items) {
            // An element that gives no integer of this type is skipped, so the list can come out
            // shorter than the stored one.
            if (const auto n = p.integer<std::size_t>()) {
                r.pagesKept.push_back(*n);
            }
        }
    }
}

void writeFigures(json::Writer& w, const ReducedFile& r) {
    w.member("state", r.state);
    w.member("pages_before", static_cast<unsigned long long>(r.pagesBefore));
    w.key("pages_kept").beginArray();
    for (const std::size_t p : r.pagesKept) {
        w.value(static_cast<unsigned long long>(p));
    }
    w.endArray();
    w.member("size_before", static_cast<unsigned long long>(r.sizeBefore));
    w.member("size_after", static_cast<unsigned long long>(r.sizeAfter));
}

ReducedFiles readReduced(const std::string& folder) {
    ReducedFiles out;
    std::ifstream in(fs::path(folder) / kFile, std::ios::binary);
    if (!in) {
        return out;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto value = json::parse(text);
    // A failed parse and a missing member both end up as null here, so one test below covers them.
    const json::Value* documents = value ? value->find("documents") : nullptr;
    if (documents == nullptr || documents->type != json::Value::Type::Object) {
        return out;
    }
    for (const auto& [document, v] : documents->members) {
        ReducedFile r;
        r.file = v.stringOr("file");
        // An entry that names no reduced file points at nothing and is dropped; the next write
        // then leaves it out too.
        if (r.file.empty()) {
            continue;
        }
        r.report = v.stringOr("report");
        r.pdfSha256 = v.stringOr("pdf_sha256");
        readFigures(v, r);
        out.insert_or_assign(document, std::move(r));
    }
    return out;
}

bool writeReduced(const std::string& folder, const ReducedFiles& entries, std::string& error) {
    // Stored a and b with entries b and c give a, the new b, and c. A missing or damaged file
    // reads as empty, and then `entries` alone are written.
    ReducedFiles all = readReduced(folder);
    for (const auto& [document, r] : entries) {
        all.insert_or_assign(document, r);
    }
    std::string out;
    json::Writer w(out, true);
    w.beginObject().key("documents").beginObject();
    for (const auto& [document, r] : all) {
        w.key(document).beginObject();
        w.member("file", r.file).member("report", r.report).member("pdf_sha256", r.pdfSha256);
        writeFigures(w, r);
        w.endObject();
    }
    w.endObject().endObject();
    out += '\n';
    return replaceFile(fs::path(folder) / kFile, out, error);
}

} // namespace corpus
