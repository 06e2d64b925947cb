#pragma once
// Keeps this process's descriptors from the programs it starts (the web processes above all).

namespace halvex {

// Marks every descriptor above the standard streams close-on-exec, for those a library opened
// without the mark. No descriptor of this program is meant to be inherited: WebKit hands a web
// process its channel through GLib, which clears the mark in the child.
void keep_descriptors_from_children();

}  // namespace halvex
