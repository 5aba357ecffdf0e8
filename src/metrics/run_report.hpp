#pragma once

#include "metrics/exposition.hpp"
#include "utils/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// The metrics file of a run: written at the start to mark the run in progress, and again when
// the run ends, however it ends but by SIGKILL.
namespace metrics {

// Remembers the job, the file to write and the start of the run, and writes the file that marks
// the run in progress (with the last success of the file it replaces); a failure there is left
// for the write at the end to report. Called on the main thread before any other thread starts.
// Without a job or with an empty path the run writes nothing. sites says which per-site samples
// the files hold.
void BeginRun(std::optional<Job> job, std::string path, const SiteDescription& sites = {});

// Writes the file for a run that ends with this exit status. A failed run keeps the last success
// of the job's earlier file. Only the first call writes; the later ones, and a run that writes
// nothing, succeed at once. Fails with "error while writing metrics to <path> : <reason>".
utils::Status FinishRun(int exitStatus);

// Writes text to path through a temporary file in the same folder, synced to disk before it is
// renamed over path, so that a reader sees the old file or the new one, never a part of one.
// The file is readable by all (0644). On failure the temporary file is removed again.
utils::Status WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace metrics
