// What a page that took over its web process could reach: run with the web process's own
// credentials (user and group ids, groups, capabilities) inside its user, mount and network
// namespaces, it tries the ways out of the sandbox and prints one line per try, "<try>\t<outcome>",
// the outcome "opened" or the error's name. Used by the desktop suite.
//
//   sandbox_escape_probe PID [FILE...]   FILE: files of the user that must stay out of sight
//
// Exits 0 when every try was made, 2 when it could not take the web process's place.

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct Credentials {
  std::array<uid_t, 3> uids{};
  std::array<gid_t, 3> gids{};
  std::vector<gid_t> groups;
  std::uint64_t effective = 0, permitted = 0, inheritable = 0;
};

// The fields of /proc/PID/status, as the kernel shows them to this process.
Credentials credentials_of(const std::string& pid) {
  Credentials c;
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::istringstream rest(line.substr(colon + 1));
    if (key == "Uid") {
      rest >> c.uids[0] >> c.uids[1] >> c.uids[2];
    } else if (key == "Gid") {
      rest >> c.gids[0] >> c.gids[1] >> c.gids[2];
    } else if (key == "Groups") {
      for (gid_t g; rest >> g;) c.groups.push_back(g);
    } else if (key == "CapEff") {
      rest >> std::hex >> c.effective;
    } else if (key == "CapPrm") {
      rest >> std::hex >> c.permitted;
    } else if (key == "CapInh") {
      rest >> std::hex >> c.inheritable;
    }
  }
  return c;
}

[[noreturn]] void cannot(const std::string& what) {
  std::fprintf(stderr, "sandbox_escape_probe: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

void report(const std::string& attempt, int rc) {
  std::printf("%s\t%s\n", attempt.c_str(), rc >= 0 ? "opened" : strerrorname_np(errno));
}

std::string ns_of(const std::string& pid, const char* kind) {
  char target[128] = {};
  const auto path = "/proc/" + pid + "/ns/" + kind;
  if (readlink(path.c_str(), target, sizeof target - 1) < 0) cannot("readlink " + path);
  return target;
}

// The namespace's descriptor, opened before this process enters any: inside the web process's mount
// namespace, /proc shows its process namespace.
int namespace_of(const std::string& pid, const char* kind) {
  const int fd = open(("/proc/" + pid + "/ns/" + kind).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) cannot(std::string("opening the ") + kind + " namespace");
  return fd;
}

void enter(const Fd& ns, const char* kind, int type) {
  if (setns(ns.get(), type) != 0) cannot(std::string("entering the ") + kind + " namespace");
}

// Takes on the web process's ids and capabilities. In its own user namespace (an ordinary account's
// web process) the ids are already the same; root's web process shares root's user namespace.
void become(const Credentials& c, bool own_user_namespace) {
  if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) cannot("PR_SET_KEEPCAPS");
  if (!own_user_namespace) {
    if (setgroups(c.groups.size(), c.groups.data()) != 0) cannot("setgroups");
    if (setresgid(c.gids[0], c.gids[1], c.gids[2]) != 0) cannot("setresgid");
    if (setresuid(c.uids[0], c.uids[1], c.uids[2]) != 0) cannot("setresuid");
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
  for (int i = 0; i < 2; ++i) {
    sets[i].effective = static_cast<std::uint32_t>(c.effective >> (32 * i));
    sets[i].permitted = static_cast<std::uint32_t>(c.permitted >> (32 * i));
    sets[i].inheritable = static_cast<std::uint32_t>(c.inheritable >> (32 * i));
  }
  if (syscall(SYS_capset, &header, sets.data()) != 0) cannot("capset");
}

// A file handle with room for any file system's.
struct Handle {
  alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];
  file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sandbox_escape_probe PID [FILE...]\n");
    return 2;
  }
  const std::string pid = argv[1];
  const Credentials c = credentials_of(pid);

  // The handle of the machine's root folder, as a page could forge it (it is the same on every
  // machine with this file system), and the file system it belongs to.
  Handle root{};
  root.get()->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  struct stat root_stat {};
  if (name_to_handle_at(AT_FDCWD, "/", root.get(), &mount_id, 0) != 0 ||
      stat("/", &root_stat) != 0) {
    cannot("the handle of /");
  }

  const bool own_user_namespace = ns_of(pid, "user") != ns_of("self", "user");
  const Fd user(namespace_of(pid, "user")), mnt(namespace_of(pid, "mnt")),
      net(namespace_of(pid, "net"));
  // Bubblewrap may nest the web process's user namespace in the one that owns its other
  // namespaces: those are entered from their owner, the web process's own user namespace last.
  bool nested = false;
  if (own_user_namespace) {
    const Fd owner(ioctl(mnt.get(), NS_GET_USERNS));
    struct stat owner_stat {
    }, user_stat{};
    if (!owner.ok() || fstat(owner.get(), &owner_stat) != 0 || fstat(user.get(), &user_stat) != 0) {
      cannot("the mount namespace's owner");
    }
    nested = owner_stat.st_ino != user_stat.st_ino;
    enter(owner, "owning user", CLONE_NEWUSER);
  }
  enter(mnt, "mount", CLONE_NEWNS);
  enter(net, "network", CLONE_NEWNET);
  if (nested) enter(user, "user", CLONE_NEWUSER);
  if (chdir("/") != 0) cannot("chdir /");
  become(c, own_user_namespace);

  report("read /etc/shadow", Fd(open("/etc/shadow", O_RDONLY | O_CLOEXEC)).get());
  report("write /proc/sys/kernel/core_pattern",
         Fd(open("/proc/sys/kernel/core_pattern", O_WRONLY | O_CLOEXEC)).get());

  // open_by_handle_at needs a folder of that file system as the sandbox shows it.
  int opened = -1;
  errno = ENOENT;
  for (const char* folder : {"/usr", "/etc", "/"}) {
    const Fd dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat s {};
    if (!dir.ok() || fstat(dir.get(), &s) != 0 || s.st_dev != root_stat.st_dev) continue;
    opened = open_by_handle_at(dir.get(), root.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    break;
  }
  const Fd by_handle(opened);
  report("open_by_handle_at the machine's root", by_handle.get());

  for (int i = 2; i < argc; ++i) {
    report(std::string("see ") + argv[i], Fd(open(argv[i], O_RDONLY | O_CLOEXEC)).get());
    if (by_handle.ok()) {
      report(std::string("read by handle ") + argv[i],
             Fd(openat(by_handle.get(), argv[i] + 1, O_RDONLY | O_CLOEXEC)).get());
    }
  }
  return 0;
}
