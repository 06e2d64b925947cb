#pragma once
// The host's start-up steps that need no window system: the command line, the compiled-in context
// built on a thread of its own, and how a fatal error ends the process. app/app.cpp assembles
// the program from these and the window layer.

#include <cstddef>
#include <functional>
#include <string>

namespace halvex::startup {

struct Options {
  bool automation = false;  // "--automation": allow WebDriver to drive the main window
};

Options read_options(int argc, char** argv);

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `build` on a thread named for its one job with an 8 MiB stack and waits for it to end.
// Answers the build's failure, or nothing when the context is ready. A thread that cannot start
// is fatal: "unable to create thread with 8MiB stack: …".
std::string create_context(const std::function<std::string()>& build);

// Ends the process at once: worker threads may still be inside the database or writing a partial
// file, and both are safe to stop (WAL journal; partial files resume), while running destructors
// under them is not.
[[noreturn]] void end_process(int code);
// Writes the message to standard error and ends the process with the fatal exit code (101).
[[noreturn]] void fatal(const std::string& message);

}  // namespace halvex::startup
