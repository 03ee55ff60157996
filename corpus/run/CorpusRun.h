#pragma once

// The run's own state, shared by the files that make it up: Runner.cpp (the
// loop and the workers' lives), Outcomes.cpp (what each worker's answer or
// end records) and Continuation.cpp (the run folder's previous run, and
// run.json). Nothing outside corpus/run/ includes it.

#include "corpus/run/ChildProcess.h"
#include "corpus/run/Corpus.h"
#include "corpus/run/OutputCapture.h"
#include "corpus/run/PdfHashes.h"
#include "corpus/run/Progress.h"
#include "corpus/run/RunFolder.h"
#include "corpus/run/Runner.h"
#include "corpus/run/StagedLibrary.h"
#include "corpus/run/StopSignals.h"
#include "corpus/store/Records.h"
#include "corpus/store/Visible.h"
#include "corpus/worker/Protocol.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corpus::run {

using Clock = std::chrono::steady_clock;

// A document's size and modification time, which tell cheaply whether its
// bytes may have changed since it was recorded.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
};

FileStamp stampOf(const std::string& path);
std::string isoNow();
std::string hostName();

struct InFlight {
    std::size_t document = 0; // index into the pending list
    std::uint64_t id = 0;
    Clock::time_point start;
    Clock::time_point deadline;
    std::optional<std::int32_t> pages;
    std::string pdfSha256; // from the worker, once it has it
    long peakKb = 0;       // the worker's peak as last seen during this document
    FileStamp stamp;
};

// A worker as the run sees it: the process, its two protocol pipes and the
// capture of its output, and the document it has.
struct Worker {
    Worker(ChildProcess p, UniqueFd to, UniqueFd from, OutputCapture out)
        : process(std::move(p)), toWorker(std::move(to)), fromWorker(std::move(from)),
          output(std::move(out)) {}

    ChildProcess process;
    UniqueFd toWorker;
    UniqueFd fromWorker;
    OutputCapture output;
    protocol::FrameReader reader;
    bool ready = false; // Hello received
    std::optional<InFlight> job;
    // Killed, its document recorded: only its end is still to be seen.
    bool dying = false;
    std::optional<Clock::time_point> dyingSince;
    std::optional<Clock::time_point> channelClosedAt;
    int documents = 0; // answered so far
};

class CorpusRun {
public:
    explicit CorpusRun(const RunOptions& options) : options_(options) {}

    int execute();

private:
    int usage(const std::string& message) {
        std::fprintf(stderr, "folivox-probe run: %s\n", visible(message).c_str());
        return 2;
    }
    bool checkPrevious(std::string& error) const;
    bool checkIdentity(std::string& error) const;
    bool planDocuments(std::vector<Document> shard, std::string& error);
    std::string infoJson(const char* state) const;
    void writeInfo(const char* state);
    std::optional<Worker> spawn(std::string& error);
    bool startFirstWorker();
    void record(Record record);
    void store(Record record);
    void diskFull(const std::string& what);
    void takeHashes();
    void settleHashes();
    void sayScan();
    void dispatch(Worker& w);
    void read(Worker& w);
    void onFrame(Worker& w, const std::string& payload);
    void onResult(Worker& w, const protocol::Result& result);
    void onBroken(Worker& w, const std::string& what);
    void onWorkerGone(Worker& w, const ProcessEnd& end);
    void onTimeout(Worker& w);
    Record baseRecord(Worker& w);
    std::set<pid_t> workerPids() const;
    bool refill(std::string& error);
    void loop();
    void endWorkers();

    const RunOptions& options_;
    std::optional<RunFolder> folder_;
    std::optional<StagedLibrary> library_;
    std::optional<StopSignals> signals_;
    std::optional<Progress> progress_;
    std::vector<std::string> inputs_; // absolute, as run.json holds them
    std::vector<Document> pending_;
    std::size_t next_ = 0;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t doneBefore_ = 0;
    std::map<Status, std::size_t> counts_;
    std::size_t errorTexts_ = 0; // of the records of status ok
    std::string started_;
    std::string workerProgram_;
    std::vector<std::string> workerEnvironment_;
    UniqueFd devNull_;
    std::string libraryPath_;
    std::string librarySha_;
    std::string libraryBuildId_;
    std::string sanitizers_; // the runtimes preloaded into the workers
    bool leakCheck_ = false;
    std::list<Worker> workers_;
    std::uint64_t nextId_ = 1;
    int jobs_ = 1;
    int startFailures_ = 0;
    bool everReady_ = false;
    bool stopAnnounced_ = false;
    bool infoWritten_ = false; // run.json is this run's
    // The earlier records to keep when some are to be done again.
    std::optional<std::vector<Record>> keptRecords_;
    int spawnFailures_ = 0;
    Clock::time_point nextSpawn_{};
    std::string fatal_;
    // The record being made is not to be kept: its files could not be
    // written for want of room.
    bool recordLost_ = false;
    // Records waiting for the PDF's hash, by ticket.
    PdfHashes hashes_;
    std::map<std::uint64_t, Record> awaiting_;
    std::uint64_t nextTicket_ = 1;
    // What the scan left out, and the folders it could not read.
    std::vector<std::string> scanNotes_;
    std::vector<std::string> unreadable_;
};

} // namespace corpus::run
