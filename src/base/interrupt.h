// Interrupts: SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE from a closed standard output or
// standard error, end a command in an orderly way. The signal handler only notes the signal (and
// wakes sleepers through a pipe); the command notices it where it waits (requests, polls, lock
// waits) and unwinds as after any failure, so that temporary files go. ExitInterrupted then
// prints the one line that says what the command had changed by then and ends the process by
// the signal it received, as if it had not been caught: the shell sees a process killed by
// SIGINT (status 130), so a loop around the command stops as it does for other programs.
//
// Work that never looks at the flag (a long computation, a call the signal does not cut short)
// must not hold the end up: a watcher thread, woken through the same pipe, gives the main thread
// kInterruptGrace to get to ExitInterrupted and otherwise calls it itself. ExitInterrupted runs
// once: whichever thread comes second waits for the end. A second signal ends the process at
// once, removing the tracked files (base/files.h) first.
//
// Signals ignored when the program starts stay ignored (nohup, background jobs of scripts). A
// SIGPIPE from anything but standard output and error (a socket, a child's pipe) is no interrupt:
// the write that caused it fails with EPIPE and its caller deals with that.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace addon::base {

// How long the watcher leaves the main thread to end a command after the first signal.
inline constexpr std::chrono::milliseconds kInterruptGrace{400};

// Installs the handlers. System calls that a signal interrupts are not restarted, so that a
// blocking read (a prompt) returns.
void InstallInterruptHandlers();

// Starts the watcher thread (once, after InstallInterruptHandlers). Its grace period passes on
// clock, which must live as long as the process; without one, on the steady clock.
void StartInterruptWatcher();
void StartInterruptWatcher(Clock& clock);

// True once an interrupt has arrived; InterruptSignal is that signal (0 when none).
bool Interrupted();
int InterruptSignal();

// A descriptor that becomes readable at the first interrupt and stays so (-1 before
// InstallInterruptHandlers), for waits that poll descriptors of their own. Never read it.
int InterruptWakeFd();

// Sleeps for d, returning early (false) as soon as an interrupt arrives; true when the whole
// time has passed.
bool SleepUnlessInterrupted(std::chrono::milliseconds d);

// The error of work cut short by an interrupt.
Error InterruptedError();

// The one line printed on standard error after an interrupt, saying what the command had
// changed by then; set by the program (the default says nothing about changes). An empty line
// prints nothing. It may be called on the watcher thread while the main thread still runs.
void SetInterruptReport(std::function<std::string()> report);

// Ends the process after an interrupt: removes the tracked files, writes out standard output,
// prints the report line and ends by the signal received (without a core dump for SIGQUIT:
// the memory holds credentials). Callable from any thread; the first caller does it all.
[[noreturn]] void ExitInterrupted();

}  // namespace addon::base
