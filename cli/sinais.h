// What asks the tool to stop from outside: Ctrl+C, SIGTERM, a hang-up or
// the console being closed. The run stops at the next file boundary with
// its files in place and its temporaries removed; the handlers only raise
// the run's interruption flag, with the signal's number as its reason.
#pragma once

namespace cli {

// From now to the end of the process. SIGPIPE is ignored too, so a reader
// that has gone shows as a failed write. A signal ignored when the tool
// started (nohup, a background job) stays ignored.
void InstalarSinais();

// The run has ended and cleaned up: a console that is being closed may
// now end the process.
void ExecucaoEncerrada();

}  // namespace cli
