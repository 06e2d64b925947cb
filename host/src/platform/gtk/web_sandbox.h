#pragma once
// WebKit's sandbox for the web processes: bubblewrap gives each its own mount, process and network
// namespaces and a seccomp filter, and, run by an ordinary account, a user namespace without
// capabilities. Run by root, bubblewrap makes no user namespace and each web process starts as root
// with root's capabilities: the program's web process extension gives them up for the nobody
// account before the process loads any page. Where bubblewrap cannot make the namespaces, WebKit
// either loses every web process at its start (a blank window) or, inside a container, goes on
// without the sandbox and only warns; so the program asks bubblewrap first and refuses to start
// without it.

#include <optional>
#include <string>

namespace halvex::gtk {

// Runs bubblewrap once as WebKit does to learn whether it works here: nothing when it does, else
// the one sentence that tells the user why the program does not start.
std::optional<std::string> web_sandbox_refusal();

// WebKit starts every web process outside the sandbox when this variable is set, whoever set it
// and for whichever program. The pages of this one always run inside it: the variable is taken out
// of the environment (before any thread starts), and the answer is the sentence that says so.
std::optional<std::string> keep_web_sandbox_on();

// WebKit reaches the session's accessibility bus from its web processes through a D-Bus proxy that
// it starts in bubblewrap with the bus's socket folder bound in; where that folder is gone,
// bubblewrap fails and WebKit aborts the program. Where the bus's socket is not there, WebKit is
// given an address no bus answers at instead, so the pages go without the accessibility bus, and
// the answer is the sentence that says so. Needs GTK initialised; before the first web process.
std::optional<std::string> keep_pages_off_gone_accessibility_bus();

// Shows the sentence in a dialog of its own and waits until it is closed (GTK initialised).
void show_start_refusal(const std::string& sentence);

}  // namespace halvex::gtk
