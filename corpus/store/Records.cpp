#include "corpus/store/Records.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corpus {

namespace fs = std::filesystem;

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
    }
    return "?";
}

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
    json::Writer w(out);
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
    out += '\n';
    return out;
}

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
    r.size = v.int64Or("size", -1);
    r.pdfSha256 = v.stringOr("pdf_sha256");
    r.pdfMtimeNs = v.int64Or("pdf_mtime_ns", 0);
    r.status = *status;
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
    r.exitCode = static_cast<int>(v.numberOr("exit_code", 0));
    r.timeout = v.numberOr("timeout", 0);
    r.memoryLimitMb = v.int64Or("memory_limit_mb", 0);
    return r;
}

std::string detailOf(const Record& r) {
    std::ostringstream out;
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
    }
    return out.str();
}

std::vector<Record> readResults(const std::string& folder, std::uint64_t* validBytes,
                                std::string& error) {
    std::vector<Record> records;
    if (validBytes != nullptr) {
        *validBytes = 0;
    }
    std::ifstream in(fs::path(folder) / "results.jsonl", std::ios::binary);
    if (!in) {
        return records;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    std::size_t lineNumber = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            break; // cut short when the run was stopped: done again
        }
        ++lineNumber;
        const std::string_view line(all.data() + start, end - start);
        std::string why;
        const auto value = json::parse(line, &why);
        const auto record = value ? recordFrom(*value) : std::nullopt;
        if (!record) {
            error = folder + "/results.jsonl: line " + std::to_string(lineNumber) +
                    " is no record of folivox-probe" + (why.empty() ? "" : " (" + why + ")");
            return {};
        }
        records.push_back(*record);
        records.back().folder = folder;
        start = end + 1;
        if (validBytes != nullptr) {
            *validBytes = start;
        }
    }
    return records;
}

const Record* Run::find(std::string_view document) const {
    const auto it = index.find(document);
    return it == index.end() ? nullptr : &records[it->second];
}

std::string Run::textFile(const Record& record) const {
    return record.text.empty() ? std::string() : (fs::path(record.folder) / record.text).string();
}

namespace {

std::optional<json::Value> readInfo(const fs::path& folder) {
    std::ifstream in(folder / "run.json", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text);
}

std::string identity(const json::Value& info) {
    std::string id;
    if (const json::Value* request = info.find("request")) {
        id = json::serialize(*request);
    }
    if (const json::Value* library = info.find("library")) {
        id += "|";
        id += library->stringOr("sha256");
    }
    return id;
}

} // namespace

std::optional<Run> loadRun(const std::vector<std::string>& arguments, std::string& error) {
    Run run;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::exists(fs::path(argument) / "run.json", ec)) {
            run.folders.push_back(argument);
            continue;
        }
        if (!fs::is_directory(argument, ec)) {
            error = "'" + argument + "' is no run folder (no run.json)";
            return std::nullopt;
        }
        std::vector<std::string> inner;
        for (const auto& entry : fs::directory_iterator(argument, ec)) {
            if (entry.is_directory() && fs::exists(entry.path() / "run.json")) {
                inner.push_back(entry.path().string());
            }
        }
        if (inner.empty()) {
            error = "'" + argument + "' holds neither run.json nor run folders";
            return std::nullopt;
        }
        std::sort(inner.begin(), inner.end());
        run.folders.insert(run.folders.end(), inner.begin(), inner.end());
    }
    std::string firstIdentity;
    for (std::size_t i = 0; i < run.folders.size(); ++i) {
        const std::string& folder = run.folders[i];
        const auto info = readInfo(folder);
        if (!info || info->type != json::Value::Type::Object) {
            error = folder + "/run.json cannot be read";
            return std::nullopt;
        }
        if (i == 0) {
            run.info = *info;
            firstIdentity = identity(*info);
        } else if (identity(*info) != firstIdentity) {
            error = folder + " is a run of another request or library than " + run.folders[0] +
                    "; they cannot be read as one run";
            return std::nullopt;
        }
        std::vector<Record> records = readResults(folder, nullptr, error);
        if (!error.empty()) {
            return std::nullopt;
        }
        for (Record& record : records) {
            run.records.push_back(std::move(record));
        }
    }
    std::stable_sort(run.records.begin(), run.records.end(),
                     [](const Record& a, const Record& b) { return a.document < b.document; });
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        const Record& r = run.records[i];
        if (!run.index.emplace(r.document, i).second) {
            error = "'" + r.document + "' is recorded twice (in " + r.folder + " and " +
                    run.records[run.index[r.document]].folder + ")";
            return std::nullopt;
        }
    }
    return run;
}

} // namespace corpus
