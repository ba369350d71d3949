// Interrupts: SIGINT and SIGTERM end a command in an orderly way. The signal handler only
// notes the signal (and wakes sleepers through a pipe); the command notices it where it waits
// (requests, polls, lock waits) and unwinds as after any failure, so that temporary files go
// and the report of what was changed so far can be printed on the main thread. A second signal
// ends the process at once, removing the tracked files (base/files.h) first.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"

namespace addon::base {

// Installs the handlers for SIGINT and SIGTERM. System calls that the signal interrupts are not
// restarted, so that a blocking read (a prompt) returns.
void InstallInterruptHandlers();

// True once SIGINT or SIGTERM has arrived; InterruptSignal is that signal (0 when none).
bool Interrupted();
int InterruptSignal();
// The exit code after an interrupt: 128 plus the signal number (130 for SIGINT, 143 for SIGTERM).
int InterruptExitCode();

// A descriptor that becomes readable at the first interrupt and stays so (-1 before
// InstallInterruptHandlers), for waits that poll descriptors of their own. Never read it.
int InterruptWakeFd();

// Sleeps for d, returning early (false) as soon as an interrupt arrives; true when the whole
// time has passed.
bool SleepUnlessInterrupted(std::chrono::milliseconds d);

// The error of work cut short by an interrupt.
Error InterruptedError();

// The one line printed on standard error after an interrupt, saying what the command had
// changed by then; set by the program (the default says nothing about changes).
void SetInterruptReport(std::function<std::string()> report);
// Prints the report line and returns InterruptExitCode().
int ReportInterrupt();
// ReportInterrupt, then exit with its code: for waits that cannot hand an error back up.
[[noreturn]] void ExitInterrupted();

}  // namespace addon::base
