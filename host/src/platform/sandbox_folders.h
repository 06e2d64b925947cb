// The folders bubblewrap makes above the files and folders it mounts into a web process's sandbox,
// and its /tmp. Run by root, it makes the former root's alone (0700) and the latter writable by
// root alone; a web process that then gives up root could not reach what is mounted below them (the
// system's libraries, the display's socket) nor keep a video's download buffer.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace halvex {

struct SandboxFolder {
  std::string path;
  dev_t device;  // of the file system it must lie on
  mode_t mode;   // what it gets: 0755 above a mount, 01777 for the sandbox's own /tmp
};

// From a /proc/self/mountinfo: the folders above the mount points that lie on the sandbox's own
// file systems, made for this process alone: bubblewrap's new root (a tmpfs whose root is
// "/newroot") and the tmpfs mounted at /tmp, itself among them. Nothing when the root is not
// bubblewrap's.
std::vector<SandboxFolder> sandbox_parent_folders(std::string_view mountinfo);

// Gives those folders their mode where they are root's and have less, checked on the folder
// itself; the count of folders changed. Needs root.
int open_sandbox_parent_folders();

}  // namespace halvex
