/*
 * Drops root from a web process, then reads the kernel's state back to confirm nothing is left.
 * give_up_root clears the bounding and ambient capability sets, switches every id to an
 * unprivileged account when any id was root, empties the remaining capability sets and sets
 * no-new-privileges. holds_root_power reports whether root ids or capabilities remain, and
 * unprivileged_account chooses the account.
 */
#include "platform/web_process_privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace halvex {
namespace {

constexpr Account kNobody{65534, 65534};

using CapSets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

bool read_caps(CapSets& sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, sets.data()) == 0;
}

bool any_cap(const CapSets& sets) {
  for (const auto& s : sets) {
    if (s.effective || s.permitted || s.inheritable) return true;
  }
  return false;
}

bool any_ambient_cap() {
  for (int cap = 0;; ++cap) {
    const int held = prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0);
    if (held < 0) return false;  // past the kernel's last capability
    if (held > 0) return true;
  }
}

// A capability stays in the bounding set until dropped; reading past the kernel's last one fails.
bool any_bounding_cap() {
  for (int cap = 0;; ++cap) {
    const int held = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
    if (held < 0) return false;
    if (held > 0) return true;
  }
}

bool any_root_id() {
  uid_t r = 0, e = 0, s = 0;
  // Ids that cannot be read count as root.
  if (getresuid(&r, &e, &s) != 0) return true;
  return r == 0 || e == 0 || s == 0;
}

std::string failed(const char* step) {
  return std::string("the web process could not give up root: ") + step + " failed (" +
         std::strerror(errno) + ")";
}

}  // namespace

Account unprivileged_account() {
  const passwd* entry = getpwnam("nobody");
  // Falls back to 65534:65534 when "nobody" is absent or has user or group id 0.
  if (!entry || entry->pw_uid == 0 || entry->pw_gid == 0) return kNobody;
  return {entry->pw_uid, entry->pw_gid};
}

bool holds_root_power() {
  CapSets sets{};
  // Capabilities that cannot be read also count as power held.
  return any_root_id() || !read_caps(sets) || any_cap(sets) || any_ambient_cap();
}

std::optional<std::string> give_up_root(Account account) {
  // Recorded before anything changes: after setresuid no id is 0, yet the check of the new ids
  // below must still run.
  const bool root = any_root_id();
  // The bounding set first, while CAP_SETPCAP is still held: nothing executed later gains any.
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      return failed("dropping the bounding set's capabilities");
    }
  }
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
    return failed("clearing the ambient capabilities");
  }
  // A process with no root id skips the id switch and only loses capabilities.
  if (root) {
    // Groups before the group id, the group id before the user id: each needs root's power.
    if (setgroups(0, nullptr) != 0) return failed("setgroups");
    if (setresgid(account.gid, account.gid, account.gid) != 0) return failed("setresgid");
    if (setresuid(account.uid, account.uid, account.uid) != 0) return failed("setresuid");
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  CapSets none{};
  // All-zero sets clear the effective, permitted and inheritable capabilities.
  if (syscall(SYS_capset, &header, none.data()) != 0) return failed("capset");
  // Keeps a later exec from gaining privileges through set-id bits or file capabilities.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("PR_SET_NO_NEW_PRIVS");

  // Then the kernel's own word on what is left.
  CapSets sets{};
  if (!read_caps(sets)) return failed("capget");
  if (any_root_id() || any_cap(sets) || any_ambient_cap() || any_bounding_cap()) {
    // These checks set no errno of their own, so EPERM gives the message a reason.
    errno = EPERM;
    return failed("checking that no capability is left");
  }
  if (root) {
    uid_t ru = 0, eu = 0, su = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != account.uid ||
        eu != account.uid || su != account.uid || rg != account.gid || eg != account.gid ||
        sg != account.gid || getgroups(0, nullptr) != 0) {
      errno = EPERM;
      return failed("checking the new ids");
    }
  }
  if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) {
    errno = EPERM;
    return failed("checking no new privileges");
  }
  return std::nullopt;
}

}  // namespace halvex
