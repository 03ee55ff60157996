#include "corpus/quality/Agreement.h"
#include "corpus/report/Reports.h"
#include "corpus/store/Json.h"
#include "corpus/store/Runs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace corpus {

namespace {

enum class Regression { Status, Pages, Text, Time };

const char* nameOf(Regression r) {
    switch (r) {
    case Regression::Status:
        return "status";
    case Regression::Pages:
        return "pages";
    case Regression::Text:
        return "text";
    case Regression::Time:
        return "time";
    }
    return "?";
}

struct Row {
    std::string document;
    const Record* base = nullptr;
    const Record* fresh = nullptr;
    std::vector<Regression> regressions;
    std::vector<std::string> details; // one per regression, or the change
    bool improved = false;
    bool changed = false; // another status change, neither better nor worse
    std::optional<Agreement> agreement;
    std::optional<double> timeRatio;

    int order() const {
        if (!regressions.empty()) {
            return 0;
        }
        if (improved) {
            return 1;
        }
        if (changed) {
            return 2;
        }
        if (base == nullptr || fresh == nullptr) {
            return 3;
        }
        return 4;
    }
    const char* kind() const {
        switch (order()) {
        case 0:
            return "REGRESSION";
        case 1:
            return "improvement";
        case 2:
            return "changed";
        case 3:
            return base == nullptr ? "only in new" : "only in base";
        default:
            return "same";
        }
    }
};

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string statusOf(const Record* r) {
    if (r == nullptr) {
        return "-";
    }
    std::string s(statusName(r->status));
    if (r->status == Status::Ok && r->errorText) {
        s += " (ERROR)";
    }
    return s;
}

Row compareOne(const std::string& document, const Run& baseRun, const Run& freshRun,
               const CompareOptions& options) {
    Row row;
    row.document = document;
    row.base = baseRun.find(document);
    row.fresh = freshRun.find(document);
    if (row.base == nullptr || row.fresh == nullptr) {
        return row;
    }
    const Record& a = *row.base;
    const Record& b = *row.fresh;
    if (a.status == Status::Ok && b.status != Status::Ok) {
        row.regressions.push_back(Regression::Status);
        row.details.push_back("ok -> " + std::string(statusName(b.status)) + ": " + detailOf(b));
    } else if (a.status != Status::Ok && b.status == Status::Ok) {
        row.improved = true;
        row.details.push_back(std::string(statusName(a.status)) + " -> ok");
    } else if (a.status != b.status) {
        row.changed = true;
        row.details.push_back(std::string(statusName(a.status)) + " -> " +
                              std::string(statusName(b.status)) + ": " + detailOf(b));
    }
    if (a.pages && b.pages && *a.pages != *b.pages) {
        row.regressions.push_back(Regression::Pages);
        row.details.push_back("page count " + std::to_string(*a.pages) + " -> " +
                              std::to_string(*b.pages));
    }
    if (a.status == Status::Ok && b.status == Status::Ok) {
        if (a.length == b.length && a.sha256 == b.sha256 && !a.sha256.empty()) {
            row.agreement = Agreement{1.0, false, 0, 0};
        } else {
            const auto textA = readWhole(baseRun.textFile(a));
            const auto textB = readWhole(freshRun.textFile(b));
            if (textA && textB) {
                row.agreement = textAgreement(*textA, *textB, options.minAgreement);
            } else {
                // Different texts, and one of them is not there to compare.
                row.agreement = Agreement{0.0, true, 0, 0};
            }
        }
        if (row.agreement->value < options.minAgreement) {
            row.regressions.push_back(Regression::Text);
            row.details.push_back(
                "text agreement " + fixed(row.agreement->value, 4) +
                (row.agreement->approximate && row.agreement->value > 0 ? " or less" : "") +
                " (below " + fixed(options.minAgreement, 4) + ")");
        }
        if (a.seconds > 0) {
            row.timeRatio = b.seconds / a.seconds;
            if (options.maxSlowdown && *row.timeRatio > *options.maxSlowdown) {
                row.regressions.push_back(Regression::Time);
                row.details.push_back("time x" + fixed(*row.timeRatio, 2) + " (" +
                                      fixed(a.seconds, 3) + " s -> " + fixed(b.seconds, 3) + " s)");
            }
        }
    }
    return row;
}

std::string jsonReport(const std::vector<Row>& rows, const Run& baseRun, const Run& freshRun,
                       const CompareOptions& options, const std::map<std::string, int>& totals) {
    const auto folders = [](const Run& run) {
        std::string out = "[";
        for (std::size_t i = 0; i < run.folders.size(); ++i) {
            out += i ? "," : "";
            out += json::quoted(run.folders[i]);
        }
        return out + "]";
    };
    std::string out = "{\"base\":" + folders(baseRun) + ",\"new\":" + folders(freshRun);
    out += ",\"min_agreement\":" + json::number(options.minAgreement);
    out += ",\"max_slowdown\":" +
           (options.maxSlowdown ? json::number(*options.maxSlowdown) : std::string("null"));
    out += ",\"documents\":[";
    bool first = true;
    for (const Row& row : rows) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"document\":" + json::quoted(row.document);
        out += ",\"kind\":" + json::quoted(row.kind());
        out += ",\"base_status\":" +
               (row.base ? json::quoted(statusName(row.base->status)) : std::string("null"));
        out += ",\"new_status\":" +
               (row.fresh ? json::quoted(statusName(row.fresh->status)) : std::string("null"));
        const auto pages = [](const Record* r) {
            return r && r->pages ? std::to_string(*r->pages) : std::string("null");
        };
        out += ",\"base_pages\":" + pages(row.base) + ",\"new_pages\":" + pages(row.fresh);
        out += ",\"agreement\":" +
               (row.agreement ? json::number(row.agreement->value) : std::string("null"));
        out += ",\"agreement_approximate\":";
        out += row.agreement && row.agreement->approximate ? "true" : "false";
        out += ",\"time_ratio\":" +
               (row.timeRatio ? json::number(*row.timeRatio) : std::string("null"));
        out += ",\"regressions\":[";
        for (std::size_t i = 0; i < row.regressions.size(); ++i) {
            out += i ? "," : "";
            out += json::quoted(nameOf(row.regressions[i]));
        }
        out += "],\"details\":[";
        for (std::size_t i = 0; i < row.details.size(); ++i) {
            out += i ? "," : "";
            out += json::quoted(row.details[i]);
        }
        out += "]}";
    }
    out += "\n],\"summary\":{";
    first = true;
    for (const auto& [name, count] : totals) {
        out += first ? "" : ",";
        out += json::quoted(name) + ":" + std::to_string(count);
        first = false;
    }
    out += "}}\n";
    return out;
}

std::string junitReport(const std::vector<Row>& rows) {
    std::size_t failures = 0;
    std::size_t skipped = 0;
    double time = 0;
    for (const Row& row : rows) {
        failures += row.regressions.empty() ? 0 : 1;
        skipped += row.base == nullptr || row.fresh == nullptr ? 1 : 0;
        time += row.fresh ? row.fresh->seconds : 0;
    }
    const std::string counts = "tests=\"" + std::to_string(rows.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + fixed(time, 6) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"folivox-probe compare\" " + counts + ">\n";
    out += "  <testsuite name=\"folivox-probe compare\" " + counts + ">\n";
    for (const Row& row : rows) {
        out += "    <testcase classname=\"folivox-probe\" name=\"" + xmlEscaped(row.document) +
               "\" time=\"" + fixed(row.fresh ? row.fresh->seconds : 0, 6) + "\"";
        if (row.regressions.empty() && row.base != nullptr && row.fresh != nullptr) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        if (row.base == nullptr || row.fresh == nullptr) {
            out += std::string("      <skipped message=\"") +
                   (row.base == nullptr ? "only in the new run" : "only in the base run") +
                   "\"/>\n";
        } else {
            std::string types;
            std::string text;
            for (std::size_t i = 0; i < row.regressions.size(); ++i) {
                types += i ? "," : "";
                types += std::string(nameOf(row.regressions[i]));
            }
            for (const std::string& d : row.details) {
                text += d + "\n";
            }
            out += "      <failure type=\"" + types + "\" message=\"" +
                   xmlEscaped(row.details.empty() ? types : row.details.front()) + "\">" +
                   xmlEscaped(text) + "</failure>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

bool writeReport(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) {
        std::fprintf(stderr, "folivox-probe compare: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string xmlEscaped(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(c);
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\xef\xbf\xbd";
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const std::size_t length = json::utf8Sequence(std::string_view(bytes).substr(i));
        const std::string_view sequence(bytes.data() + i, length);
        // U+FFFE and U+FFFF are no XML characters.
        if (length == 0 || sequence == "\xef\xbf\xbe" || sequence == "\xef\xbf\xbf") {
            out += "\xef\xbf\xbd";
            i += length == 0 ? 1 : length;
        } else {
            out += sequence;
            i += length;
        }
    }
    return out;
}

int compareRuns(const CompareOptions& options) {
    std::string error;
    const auto baseRun = loadRun({options.base}, error);
    if (!baseRun) {
        std::fprintf(stderr, "folivox-probe compare: %s\n", error.c_str());
        return 2;
    }
    const auto freshRun = loadRun({options.fresh}, error);
    if (!freshRun) {
        std::fprintf(stderr, "folivox-probe compare: %s\n", error.c_str());
        return 2;
    }
    std::set<std::string> documents;
    for (const Record& r : baseRun->records) {
        documents.insert(r.document);
    }
    for (const Record& r : freshRun->records) {
        documents.insert(r.document);
    }
    std::vector<Row> rows;
    rows.reserve(documents.size());
    for (const std::string& document : documents) {
        rows.push_back(compareOne(document, *baseRun, *freshRun, options));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.order() < b.order(); });

    std::map<std::string, int> totals{{"documents", 0},    {"in_both", 0},       {"only_base", 0},
                                      {"only_new", 0},     {"regressions", 0},   {"status", 0},
                                      {"pages", 0},        {"text", 0},          {"time", 0},
                                      {"improvements", 0}, {"status_changes", 0}};
    for (const Row& row : rows) {
        ++totals["documents"];
        if (row.base == nullptr) {
            ++totals["only_new"];
            continue;
        }
        if (row.fresh == nullptr) {
            ++totals["only_base"];
            continue;
        }
        ++totals["in_both"];
        totals["regressions"] += row.regressions.empty() ? 0 : 1;
        for (Regression r : row.regressions) {
            ++totals[nameOf(r)];
        }
        totals["improvements"] += row.improved ? 1 : 0;
        totals["status_changes"] += row.changed ? 1 : 0;
    }

    std::size_t width = 8;
    for (const Row& row : rows) {
        if (row.order() < 4) {
            width = std::max(width, std::min<std::size_t>(row.document.size(), 60));
        }
    }
    std::string table;
    const auto line = [&table, width](const std::string& kind, const std::string& document,
                                      const std::string& base, const std::string& fresh,
                                      const std::string& detail) {
        char head[64];
        std::snprintf(head, sizeof head, "%-12s ", kind.c_str());
        table += head;
        table += document;
        table += std::string(document.size() < width ? width - document.size() : 0, ' ');
        char states[64];
        std::snprintf(states, sizeof states, "  %-13s %-13s ", base.c_str(), fresh.c_str());
        table += states;
        table += detail;
        while (!table.empty() && table.back() == ' ') {
            table.pop_back();
        }
        table += '\n';
    };
    const bool anyListed =
        std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.order() < 4; });
    if (anyListed) {
        line("kind", "document", "base", "new", "detail");
    } else {
        table = "no document differs\n";
    }
    for (const Row& row : rows) {
        if (row.order() == 4) {
            continue;
        }
        std::string detail;
        for (const std::string& d : row.details) {
            detail += (detail.empty() ? "" : "; ") + d;
        }
        line(row.kind(), row.document, statusOf(row.base), statusOf(row.fresh), detail);
    }
    std::fputs(table.c_str(), stdout);
    std::printf("\n");
    std::printf("documents:          %d (%d in both runs, %d only in the base run, %d only in the "
                "new run)\n",
                totals["documents"], totals["in_both"], totals["only_base"], totals["only_new"]);
    std::printf("status regressions: %d\n", totals["status"]);
    std::printf("page count changes: %d\n", totals["pages"]);
    std::printf("text regressions:   %d (agreement below %s)\n", totals["text"],
                fixed(options.minAgreement, 4).c_str());
    if (options.maxSlowdown) {
        std::printf("slowdowns:          %d (time ratio above %s)\n", totals["time"],
                    fixed(*options.maxSlowdown, 2).c_str());
    }
    std::printf("improvements:       %d\n", totals["improvements"]);
    std::printf("other changes:      %d\n", totals["status_changes"]);
    std::printf("regressed documents: %d\n", totals["regressions"]);
    std::fflush(stdout);

    bool written = true;
    if (!options.jsonFile.empty()) {
        written =
            writeReport(options.jsonFile, jsonReport(rows, *baseRun, *freshRun, options, totals)) &&
            written;
    }
    if (!options.junitFile.empty()) {
        written = writeReport(options.junitFile, junitReport(rows)) && written;
    }
    if (!written) {
        return 2;
    }
    return totals["regressions"] > 0 ? 1 : 0;
}

} // namespace corpus
