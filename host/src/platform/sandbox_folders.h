// The folders bubblewrap makes above the files and folders it mounts into a web process's sandbox.
// Run by root, it makes them root's alone (0700); a web process that then gives up root could not
// reach what is mounted below them (the system's libraries, the display's socket).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace halvex {

struct SandboxFolder {
  std::string path;
  dev_t device;  // of the file system it must lie on
};

// From a /proc/self/mountinfo: the folders above the mount points that lie on the sandbox's own
// file systems, made for this process alone: bubblewrap's new root (a tmpfs whose root is
// "/newroot") and the tmpfs mounted at /tmp. Nothing when the root is not bubblewrap's.
std::vector<SandboxFolder> sandbox_parent_folders(std::string_view mountinfo);

// Lets every account through those folders (0755) where they are root's alone (0700), checked
// on the folder itself; the count of folders changed. Needs root.
int open_sandbox_parent_folders();

}  // namespace halvex
