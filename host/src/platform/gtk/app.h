#pragma once
// The desktop program's start-up: builds the context, opens the main window, runs set-up and the
// main loop. Returns only on start-up failure paths that did not already end the process.

namespace halvex::gtk {

// Exit code 0 when the main window is destroyed, 101 after a fatal start-up error.
int run(int argc, char** argv);

}  // namespace halvex::gtk
