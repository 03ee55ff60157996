/*
 * Turns the outcome of one document into a line of JSON, reads such lines back, and words the
 * outcome for people. toJsonLine writes a Record through json::Writer; readResults splits
 * results.jsonl at its line ends, parses each line and hands the value to recordFrom. The key
 * names in toJsonLine and recordFrom must stay in step, because a key the reader does not find
 * just yields a default. Status names link both directions: statusName supplies the stored word
 * and statusNamed searches for it.
 */
#include "corpus/store/Records.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

namespace corpus {

namespace fs = std::filesystem;

// These words are stored in results files, not just shown. Renaming one makes recordFrom refuse
// lines that hold the old word, and readResults then rejects the whole file.
std::string_view statusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Null:
        return "null";
    case Status::Fault:
        return "fault";
    case Status::Exception:
        return "exception";
    case Status::Killed:
        return "killed";
    case Status::Exited:
        return "exited";
    case Status::Timeout:
        return "timeout";
    case Status::OutOfMemory:
        return "out-of-memory";
    case Status::Broken:
        return "broken";
    case Status::Unstored:
        return "unstored";
    case Status::Undelivered:
        return "undelivered";
    case Status::Sanitizer:
        return "sanitizer";
    }
    return "?";
}

// Searches kStatuses using statusName, so there is no second table to maintain. A status left out
// of kStatuses could be written but not read back. An empty name, as from a line without a status,
// matches nothing.
std::optional<Status> statusNamed(std::string_view name) {
    for (Status s : kStatuses) {
        if (statusName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

std::string toJsonLine(const Record& r) {
    std::string out;
    // The compact form is required here: pretty output would spread a record over several lines,
    // and readResults takes each line as one record.
    json::Writer w(out);
    // Keys appear in the order of these calls. Seconds are rounded to microseconds, so 1.23456789
    // is stored as 1.234568.
    w.beginObject()
        .member("document", r.document)
        .member("path", r.path)
        .member("size", static_cast<long long>(r.size))
        .member("pdf_sha256", r.pdfSha256)
        .member("pdf_mtime_ns", static_cast<long long>(r.pdfMtimeNs))
        .member("status", statusName(r.status))
        .member("pages", r.pages)
        .member("seconds", std::round(r.seconds * 1e6) / 1e6)
        .member("peak_kb", static_cast<long long>(r.peakKb))
        .member("output_bytes", static_cast<unsigned long long>(r.outputBytes))
        .member("output_cut", r.outputCut)
        .member("output", r.output);
    if (!r.returned.empty()) {
        w.member("returned", r.returned);
    }
    // A text that could not be stored may still have been measured.
    if (r.status == Status::Ok || !r.sha256.empty()) {
        w.member("length", static_cast<unsigned long long>(r.length))
            .member("sha256", r.sha256)
            .member("error_text", r.errorText);
    }
    if (!r.text.empty()) {
        w.member("text", r.text);
    }
    // Leaving out an empty string loses nothing, since recordFrom reads a missing key as an empty
    // string.
    const auto nonEmpty = [&w](std::string_view key, const std::string& value) {
        if (!value.empty()) {
            w.member(key, value);
        }
    };
    nonEmpty("call", r.call);
    nonEmpty("message", r.message);
    nonEmpty("signal", r.signal);
    if (r.signalNumber != 0) {
        w.member("signal_number", r.signalNumber);
    }
    nonEmpty("address", r.address);
    nonEmpty("module", r.module);
    nonEmpty("kind", r.kind);
    // Chosen by status and not by value, because an exit code of 0 is a result worth recording
    // here.
    if (r.status == Status::Exited) {
        w.member("exit_code", r.exitCode);
    }
    if (r.status == Status::Timeout) {
        w.member("timeout", r.timeout);
    }
    if (r.status == Status::OutOfMemory && r.memoryLimitMb > 0) {
        w.member("memory_limit_mb", r.memoryLimitMb);
    }
    w.endObject();
    // The line end marks the record as complete; readResults treats a last line without it as cut
    // short.
    out += '\n';
    return out;
}

// Only a string "document" and a known "status" are required. Other keys that are missing or of
// the wrong type fall back to defaults and do not reject the line.
std::optional<Record> recordFrom(const json::Value& v) {
    if (v.type != json::Value::Type::Object) {
        return std::nullopt;
    }
    const json::Value* document = v.find("document");
    const auto status = statusNamed(v.stringOr("status"));
    if (document == nullptr || document->type != json::Value::Type::String || !status) {
        return std::nullopt;
    }
    Record r;
    r.document = document->str;
    r.path = v.stringOr("path");
    // The fallback of -1 keeps a missing size apart from a file of 0 bytes.
    r.size = v.int64Or("size", -1);
    r.pdfSha256 = v.stringOr("pdf_sha256");
    r.pdfMtimeNs = v.int64Or("pdf_mtime_ns", 0);
    r.status = *status;
    // A null or missing page count leaves the Record's initial value in place.
    if (const json::Value* pages = v.find("pages");
        pages != nullptr && pages->type == json::Value::Type::Number) {
        r.pages = static_cast<std::int32_t>(pages->num);
    }
    r.seconds = v.numberOr("seconds", 0);
    r.peakKb = v.int64Or("peak_kb", 0);
    r.outputBytes = v.uint64Or("output_bytes", 0);
    r.outputCut = v.boolOr("output_cut", false);
    r.output = v.stringOr("output");
    r.returned = v.stringOr("returned");
    r.length = v.uint64Or("length", 0);
    r.sha256 = v.stringOr("sha256");
    r.errorText = v.boolOr("error_text", false);
    r.text = v.stringOr("text");
    r.call = v.stringOr("call");
    r.message = v.stringOr("message");
    r.signal = v.stringOr("signal");
    r.signalNumber = static_cast<int>(v.numberOr("signal_number", 0));
    r.address = v.stringOr("address");
    r.module = v.stringOr("module");
    r.kind = v.stringOr("kind");
    r.exitCode = static_cast<int>(v.numberOr("exit_code", 0));
    r.timeout = v.numberOr("timeout", 0);
    r.memoryLimitMb = v.int64Or("memory_limit_mb", 0);
    return r;
}

// Gives an empty string for an Ok record, unless its text is an error text. The other statuses
// yield a phrase built from the fields that belong to them.
std::string detailOf(const Record& r) {
    std::ostringstream out;
    out.imbue(std::locale::classic()); // figures as every locale reads them
    switch (r.status) {
    case Status::Ok:
        if (r.errorText) {
            out << "the text is an error text";
        }
        break;
    case Status::Null:
        out << "GetFolivox returned a null pointer";
        break;
    case Status::Fault:
    case Status::Exception:
        out << r.call << ": " << r.message;
        break;
    case Status::Killed:
        out << "the worker died of " << r.signal << " in " << r.call;
        break;
    case Status::Exited:
        out << "the library ended the worker with exit code " << r.exitCode << " in " << r.call;
        break;
    case Status::Timeout:
        // Inserting the double directly would round it to six significant digits, showing 1234.567
        // as 1234.57.
        out << "no answer within " << json::number(r.timeout) << " s, in " << r.call;
        break;
    case Status::OutOfMemory:
        out << "beyond the memory limit";
        if (r.memoryLimitMb > 0) {
            out << " of " << r.memoryLimitMb << " MB";
        }
        out << " in " << r.call;
        if (!r.message.empty()) {
            out << ": " << r.message;
        }
        break;
    case Status::Broken:
        out << "the worker broke the protocol";
        // The call can be empty for this status, and the phrase then leaves out " in".
        if (!r.call.empty()) {
            out << " in " << r.call;
        }
        out << ": " << r.message;
        break;
    case Status::Unstored:
        out << "the text could not be stored: " << r.message;
        break;
    case Status::Undelivered:
        out << "no delivered text: " << r.message;
        break;
    case Status::Sanitizer:
        out << r.kind << " in " << r.call;
        if (!r.message.empty()) {
            out << ": " << r.message;
        }
        break;
    }
    return out.str();
}

// An unopenable file gives an empty list and leaves `error` untouched, while a bad line gives an
// empty list and sets it. Callers therefore need `error` empty beforehand to tell the two apart.
// The two pointers may be null.
std::vector<Record> readResults(const std::string& folder, std::uint64_t* validBytes,
                                std::string& error, bool* cutShort) {
    std::vector<Record> records;
    if (validBytes != nullptr) {
        *validBytes = 0;
    }
    if (cutShort != nullptr) {
        *cutShort = false;
    }
    // Binary mode keeps positions in `all` equal to byte offsets in the file, which is what
    // validBytes reports.
    std::ifstream in(fs::path(folder) / "results.jsonl", std::ios::binary);
    if (!in) {
        return records;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    std::size_t lineNumber = 0;
    // For "A\nBB\nC", with A and BB standing for valid records, `start` and validBytes move to 2
    // and then 5; C has no line end, so cutShort is set and validBytes stays 5. A file that ends
    // in a newline leaves the loop with cutShort false.
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            // Cut short when the runner died writing it: done again.
            if (cutShort != nullptr) {
                *cutShort = true;
            }
            break;
        }
        ++lineNumber;
        // A view into `all`, which must stay unchanged while the line is parsed. The record holds
        // its own strings and outlives it.
        const std::string_view line(all.data() + start, end - start);
        std::string why;
        const auto value = json::parse(line, &why);
        const auto record = value ? recordFrom(*value) : std::nullopt;
        if (!record) {
            // `why` stays empty when the line is valid JSON but lacks what recordFrom requires, so
            // the parenthesis is added only for parse errors. Records already read are dropped,
            // yet validBytes still marks the end of the last good line.
            error = folder + "/results.jsonl: line " + std::to_string(lineNumber) +
                    " is no record of folivox-probe" + (why.empty() ? "" : " (" + why + ")");
            return {};
        }
        records.push_back(*record);
        // The folder is not part of the stored line, so it is filled in from where the file was
        // found.
        records.back().folder = folder;
        start = end + 1;
        if (validBytes != nullptr) {
            *validBytes = start;
        }
    }
    return records;
}

} // namespace corpus
