#pragma once

// Candidates tried as `folivox-probe run` tries documents: this program's
// own run command, in a child process, over a folder of the candidates, so
// that each has the run's sandbox, timeout and memory limit. The child has a
// process group of its own; the reduction's Ctrl+C decides what it does.

#include "corpus/run/StopSignals.h"
#include "corpus/store/Records.h"

#include <optional>
#include <string>
#include <vector>

namespace corpus::reduce {

struct TrialSettings {
    std::string program;              // this program
    std::vector<std::string> options; // for run: --jobs, --timeout, request options...
    std::string timeout;              // seconds, in place of the options' own; "" none
};

struct Trial {
    Record record;
    std::string text; // ok: the text the run kept
};

enum class TrialsEnd { Done, Stopped, Failed };

// Runs `library` over the PDFs in `inputDir` into `runDir`, and gives each
// file's outcome in the order of `names` (file names within inputDir). A
// file without a record (it cannot be) is a broken trial.
TrialsEnd runTrials(const TrialSettings& settings, const std::string& library,
                    const std::string& inputDir, const std::string& runDir,
                    const std::vector<std::string>& names, run::StopSignals& stop,
                    std::vector<Trial>& trials, std::string& error);

// The whole of a file, or empty when it cannot be read.
std::string fileText(const std::string& path);

} // namespace corpus::reduce
