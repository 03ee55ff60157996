#pragma once

// A run as compare and summary read it: one run folder, or several (the
// shards of one run), with whether it is finished.

#include "corpus/store/Json.h"
#include "corpus/store/Records.h"
#include "corpus/store/Reduced.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

enum class RunState { Finished, Interrupted, InProgress };

std::string_view stateName(RunState state); // "finished", "interrupted", "in progress"

// One run folder of a run.
struct RunPart {
    std::string folder;
    json::Value info; // its run.json
    RunState state = RunState::Interrupted;
    int shardIndex = 1;                 // K of --shard K/N
    int shardCount = 1;                 // N
    std::optional<long long> documents; // in this shard, as run.json says
    std::optional<long long> done;      // as run.json says when it was last written
    std::size_t recorded = 0;           // records in results.jsonl
};

struct Run {
    std::vector<std::string> folders;
    json::Value info; // run.json of the first folder
    std::vector<RunPart> parts;
    std::vector<Record> records; // sorted by document
    std::map<std::string, std::size_t, std::less<>> index;
    // The least finished of its parts.
    RunState state = RunState::Finished;
    int shardCount = 1;
    std::vector<int> missingShards; // K of the shards 1..N not among the parts
    ReducedFiles reduced;           // what reduce --run cut the documents down to

    const Record* find(std::string_view document) const;
    bool complete() const { return state == RunState::Finished && missingShards.empty(); }
    // "finished", or what keeps it from it: "interrupted after 26 of 120
    // documents; shards 2/3 and 3/3 missing", "in progress, 3 of 7
    // documents done".
    std::string stateText() const;
};

// Reads RUN_DIR... as one run: each argument is a run folder (holding
// run.json) or a folder of run folders. Shards must share the request and
// the library, and no document may appear twice. A folder whose records
// contradict its run.json (fewer or more than its counts, the last one cut
// short in a finished run, one document twice) is damaged, and no run. On
// failure returns nullopt and says why in `error`.
std::optional<Run> loadRun(const std::vector<std::string>& arguments, std::string& error);

// What run.json and the run's locks say: a runner holds an exclusive lock
// on the folder itself and on run.lock while it runs, so a folder locked is
// in progress whatever run.json says yet, and "in progress" in a folder
// whose locks anyone can take means that the runner died.
RunState stateOf(const std::string& folder, const json::Value& info);

} // namespace corpus
