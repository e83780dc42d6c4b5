// The program entry's whole course: start-up, the event loop, the exit
// sequence. Returns the exit code.
#pragma once

namespace shell {

int RunProgram();

}  // namespace shell
