#pragma once

// SIGTERM and SIGINT (a systemd stop or time-out, the time-out of cron's recipe, Ctrl-C) end the
// run at once, as a fatal line does: the fatal hook runs, the last line names the signal, and the
// exit status is 128 + the signal's number, as a shell reports a process that a signal ended.
namespace logging {

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread that it or they start
// later, and starts the one thread that takes them. Called on the main thread first of all,
// before any other thread exists; a failure to start that thread is a fatal line.
void EndOnStopSignals();

// The run has ended and is being reported: a stop signal from now on changes nothing. Waits for
// a stop that is already ending the process, which then never returns.
void IgnoreStopSignals();

}  // namespace logging
