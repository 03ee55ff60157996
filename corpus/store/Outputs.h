#pragma once

// Where a command may put what it writes: never into a folder it reads (a
// run's run.json replaced by a comparison reads as a run cut short), and
// never over a document of the corpus its runs were made of.

#include "corpus/store/Runs.h"

#include <string>
#include <vector>

namespace corpus {

struct OutputPath {
    const char* option; // as the user named it: "--json", "-o"
    std::string path;
    bool folder = false; // a folder to write into: it must hold no document either
};

// Why `output` may not be written, or "" when it may: it lies in a folder of
// `runs` or in one of `readFolders`, or it is (or, a folder, holds) a
// document recorded in `runs`.
std::string outputRefusal(const OutputPath& output, const std::vector<const Run*>& runs,
                          const std::vector<std::string>& readFolders = {});

} // namespace corpus
