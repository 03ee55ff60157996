/*
 * Runs a folder of candidate PDFs through this program's own run command in a child process and
 * turns what that run recorded into one trial per candidate. The command line is built from the
 * settings, the child's output goes to a log beside the run folder, and a loop waits for the child
 * and for a stop signal together. Only after the child has ended are its results read and put in
 * the order the caller gave. The log is read back just for the error message.
 */
#include "corpus/reduce/Trials.h"

#include "corpus/run/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corpus::reduce {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that could not be opened yields no characters, so the result is empty and nothing is
    // thrown.
    text << in.rdbuf();
    return text.str();
}

TrialsEnd runTrials(const TrialSettings& settings, const std::string& library,
                    const std::string& inputDir, const std::string& runDir,
                    const std::vector<std::string>& names, run::StopSignals& stop,
                    std::vector<Trial>& trials, std::string& error) {
    run::Launch launch;
    launch.program = settings.program;
    launch.arguments = {"run", "--quiet"};
    launch.arguments.insert(launch.arguments.end(), settings.options.begin(),
                            settings.options.end());
    // Placed after the general options, so that this timeout comes later on the command line than
    // one among them.
    if (!settings.timeout.empty()) {
        launch.arguments.insert(launch.arguments.end(), {"--timeout", settings.timeout});
    }
    if (!library.empty()) {
        launch.arguments.insert(launch.arguments.end(), {"--library", library});
    }
    // The "--" ends the options: an input folder whose name starts with a dash is still read as a
    // path.
    launch.arguments.insert(launch.arguments.end(), {"-o", runDir, "--", inputDir});
    for (char** e = environ; *e != nullptr; ++e) {
        launch.environment.emplace_back(*e);
    }
    const std::string logPath = runDir + ".log";
    run::UniqueFd log(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    run::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!log || !null) {
        error = logPath + ": " + std::strerror(errno);
        return TrialsEnd::Failed;
    }
    launch.descriptors = {{0, null.get()}, {1, log.get()}, {2, log.get()}};
    auto child = run::ChildProcess::spawn(launch, error);
    if (!child) {
        return TrialsEnd::Failed;
    }
    bool stopped = false;
    std::optional<run::ProcessEnd> end;
    while (!(end = child->tryReap())) {
        pollfd watched[2] = {{child->pidfd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        // poll ignores a negative descriptor, so without a pidfd the child's end would go
        // unnoticed; waking every 20 ms lets tryReap see it.
        const int timeout = child->pidfd() < 0 ? 20 : -1;
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR) {
            break;
        }
        // Emptied on each turn, since a descriptor left readable would make poll return at once
        // again and again.
        stop.drain();
        if (!stopped && stop.level() != run::StopLevel::None) {
            // The run stops its workers at once on SIGTERM and records
            // nothing more: the round is abandoned, the best file is kept.
            ::kill(child->pid(), SIGTERM);
            // SIGTERM is sent once, and the loop goes on until the child is reaped, so no child is
            // left behind.
            stopped = true;
        }
    }
    if (stopped) {
        return TrialsEnd::Stopped;
    }
    const int status = end ? end->status : -1;
    // A child killed by signal 9 gives 137. When poll failed and there is no status, -1 works out
    // as 128 + 127 = 255, which is reported as a failure below.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && code != 1) {
        error = "the run of the candidates ended with exit code " + std::to_string(code);
        if (const std::string said = fileText(logPath); !said.empty()) {
            error += ":\n" + said;
        }
        return TrialsEnd::Failed;
    }
    std::vector<Record> records = readResults(runDir, nullptr, error);
    if (!error.empty()) {
        return TrialsEnd::Failed;
    }
    // The map points into records, which must stay unchanged until the trials are filled.
    std::map<std::string, const Record*> byName;
    for (const Record& r : records) {
        byName[r.document] = &r;
    }
    trials.clear();
    for (const std::string& name : names) {
        Trial trial;
        if (const auto it = byName.find(name); it != byName.end()) {
            trial.record = *it->second;
            if (trial.record.status == Status::Ok && !trial.record.text.empty()) {
                trial.text = fileText(runDir + "/" + trial.record.text);
            }
        } else {
            trial.record.document = name;
            trial.record.status = Status::Broken;
            trial.record.message = "no record of the candidate";
        }
        trials.push_back(std::move(trial));
    }
    return TrialsEnd::Done;
}

} // namespace corpus::reduce
