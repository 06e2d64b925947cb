#pragma once
// The desktop program, assembled: builds the context, wires the commands, the windows, the store
// and the credential store together, opens the main window, runs set-up and the main loop. Returns
// only on start-up failure paths that did not already end the process.

namespace halvex::app {

// Exit code 0 when the main window is destroyed, 101 after a fatal start-up error.
int run(int argc, char** argv);

}  // namespace halvex::app
