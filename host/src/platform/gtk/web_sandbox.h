#pragma once
// WebKit's sandbox for the web processes: bubblewrap gives each its own mount, user, process and
// network namespaces and a seccomp filter. Where bubblewrap cannot make them, WebKit either loses
// every web process at its start (a blank window) or, inside a container, goes on without the
// sandbox and only warns; so the program asks bubblewrap first and refuses to start without it.

#include <optional>
#include <string>

namespace halvex::gtk {

// Runs bubblewrap once as WebKit does to learn whether it works here: nothing when it does, else
// the one sentence that tells the user why the program does not start.
std::optional<std::string> web_sandbox_refusal();

// Shows the sentence in a dialog of its own and waits until it is closed (GTK initialised).
void show_start_refusal(const std::string& sentence);

}  // namespace halvex::gtk
