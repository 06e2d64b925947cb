// What a web process keeps of root's power: nothing. Run by root, bubblewrap makes no user
// namespace, so each web process starts as root with all of root's capabilities; a page that took
// over its process could then open any file of the machine. The web process gives that up before it
// loads any page.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace halvex {

struct Account {
  uid_t uid;
  gid_t gid;
};

// The system's unprivileged account, "nobody" (65534 where the system does not name one, or names
// one with a root id).
Account unprivileged_account();

// Whether this process holds any of root's power: a user id of 0 (real, effective or saved) or
// any capability (effective, permitted, inheritable or ambient).
bool holds_root_power();

// Gives up root's power for good: every capability (the bounding set and the ambient set
// included) and, where a user id is 0, root's ids and groups for those of `account`; then no new
// privileges through exec. Nothing when the process is left without any of root's power, else the
// sentence naming the step that failed (the process must then not go on).
std::optional<std::string> give_up_root(Account account);

}  // namespace halvex
