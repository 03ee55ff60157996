// Writes two hand-made run folders, BASE and NEW, whose documents hold big
// texts that differ in a share of their words, for timing compare:
//
//   texts OUT COUNT MIN_MB MAX_MB PAGE_WORDS CHANGED [DIFFERENT]
//
// PAGE_WORDS 0 writes one page a document (no form feed); CHANGED is the
// share of words replaced, inserted or deleted in NEW (0.02); DIFFERENT 1
// makes NEW's texts unrelated to BASE's. Words follow a Zipf-like law over
// a vocabulary of 60 000, as running text does. Records carry the texts'
// true SHA-256, so that the measures' cache works as on a real run.
#include "corpus/store/Sha256.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: texts OUT COUNT MIN_MB MAX_MB PAGE_WORDS CHANGED [DIFFERENT]\n");
        return 2;
    }
    const fs::path out = argv[1];
    const int count = std::atoi(argv[2]);
    const double minMb = std::atof(argv[3]);
    const double maxMb = std::atof(argv[4]);
    const long pageWords = std::atol(argv[5]);
    const double changed = std::atof(argv[6]);
    const bool different = argc > 7 && std::atoi(argv[7]) != 0;
    std::mt19937_64 random(42);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 60000; ++i) {
        std::string w;
        const int length = 2 + static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k) {
            w += static_cast<char>('a' + random() % 26);
        }
        vocabulary.push_back(w);
    }
    std::uniform_real_distribution<double> unit(0, 1);
    const auto word = [&]() -> const std::string& {
        const double u = unit(random);
        return vocabulary[static_cast<std::size_t>(std::pow(u, 2.5) * 59999)];
    };
    for (const char* side : {"base", "new"}) {
        fs::create_directories(out / side / "text");
        std::ofstream info(out / side / "run.json");
        info << "{\"tool\":{\"name\":\"folivox-probe\",\"version\":\"bench\"},"
                "\"library\":{\"path\":\"/lib/libFolivox.so\",\"sha256\":\"aaaa\"},"
                "\"request\":{\"option\":3},\"inputs\":[\"/data\"],\"shard\":\"1/1\","
                "\"start\":\"2026-01-01T00:00:00Z\",\"end\":\"2026-01-01T00:01:00Z\","
                "\"state\":\"finished\",\"documents\":"
             << count << ",\"done\":" << count << "}\n";
    }
    std::ofstream baseResults(out / "base" / "results.jsonl");
    std::ofstream newResults(out / "new" / "results.jsonl");
    for (int d = 0; d < count; ++d) {
        const double mb = minMb + (maxMb - minMb) * (count > 1 ? d / double(count - 1) : 0);
        const auto bytes = static_cast<std::size_t>(mb * 1024 * 1024);
        std::string a;
        std::string b;
        a.reserve(bytes + 64);
        b.reserve(bytes + 64);
        long words = 0;
        while (a.size() < bytes) {
            const std::string& w = word();
            const bool pageEnd = pageWords > 0 && ++words % pageWords == 0;
            const char* gap = pageEnd ? "\f" : (words % 12 == 0 ? "\n" : " ");
            a += w;
            a += gap;
            if (different) {
                b += word();
                b += gap;
                continue;
            }
            const double roll = unit(random);
            if (roll < changed / 3) {
                b += word(); // replaced
            } else if (roll < 2 * changed / 3) {
                b += w; // and one inserted
                b += ' ';
                b += word();
            } else if (roll < changed) {
                if (pageEnd) {
                    b += gap;
                }
                continue; // deleted
            } else {
                b += w;
            }
            b += gap;
        }
        const std::string name = "doc" + std::to_string(d) + ".pdf";
        for (const auto& [side, text, results] :
             {std::tuple{"base", &a, &baseResults}, std::tuple{"new", &b, &newResults}}) {
            std::ofstream(out / side / "text" / (std::to_string(d) + ".txt"), std::ios::binary)
                << *text;
            *results << "{\"document\":\"" << name << "\",\"path\":\"/data/" << name
                     << "\",\"size\":1000,\"status\":\"ok\",\"pages\":1,\"seconds\":1,"
                        "\"peak_kb\":10000,\"length\":"
                     << text->size() << ",\"sha256\":\"" << corpus::sha256Hex(*text)
                     << "\",\"error_text\":false,\"text\":\"text/" << d << ".txt\"}\n";
        }
    }
    return 0;
}
