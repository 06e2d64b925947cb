/*
 * Parses mountinfo text into mounts, takes every folder above each mount point, and keeps those
 * lying on the sandbox's own tmpfs mounts, each with its target mode. holder finds the mount
 * containing a path and own decides whether that mount is the sandbox's.
 * open_sandbox_parent_folders reads the live mountinfo and applies those modes after checking each
 * folder on disk.
 */
#include "platform/sandbox_folders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace halvex {
namespace {

struct Mount {
  std::string root;
  std::string point;
  std::string type;
  dev_t device;
};

// Mount points escape space, tab, newline and backslash as three octal digits.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash is decoded only when three octal digits follow: "a\040b" becomes "a b".
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::optional<Mount> parse(const std::string& line) {
  std::istringstream in(line);
  std::string id, parent, numbers, root, point, word;
  if (!(in >> id >> parent >> numbers >> root >> point)) return std::nullopt;
  // Skips the mount options and any optional fields up to the "-" separator; the file system type
  // comes next.
  while (in >> word && word != "-") {
  }
  std::string type;
  if (!(in >> type)) return std::nullopt;
  const auto colon = numbers.find(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned major_number = 0, minor_number = 0;
  try {
    major_number = std::stoul(numbers.substr(0, colon));
    minor_number = std::stoul(numbers.substr(colon + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return Mount{unescape(root), unescape(point), type, makedev(major_number, minor_number)};
}

// Matches whole path components: "/usr" holds "/usr/lib" but not "/usrx".
bool under(const std::string& path, const std::string& point) {
  if (point == "/") return true;
  return path == point || (path.starts_with(point) && path[point.size()] == '/');
}

}  // namespace

std::vector<SandboxFolder> sandbox_parent_folders(std::string_view mountinfo) {
  std::vector<Mount> mounts;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    if (auto m = parse(line)) mounts.push_back(*m);
  }
  // The mount that holds a path: the last one mounted at its deepest mount point above it.
  const auto holder = [&](const std::string& path) -> const Mount* {
    const Mount* found = nullptr;
    for (const auto& m : mounts) {
      // The ">=" lets a later line at the same mount point win over an earlier one.
      if (under(path, m.point) && (!found || m.point.size() >= found->point.size())) found = &m;
    }
    return found;
  };
  const Mount* root = holder("/");
  // Anything but a tmpfs root mounted from "/newroot" yields no folders.
  if (!root || root->point != "/" || root->type != "tmpfs" || root->root != "/newroot") return {};
  const auto own = [&](const Mount* m) {
    return m && m->type == "tmpfs" && (m == root || (m->point == "/tmp" && m->root == "/"));
  };

  std::vector<SandboxFolder> folders;
  std::set<std::string> seen;
  for (const auto& m : mounts) {
    // Walks the mount point's ancestors from the deepest up, stopping before "/":
    // "/tmp/.X11-unix/X1" yields "/tmp/.X11-unix", then "/tmp".
    for (auto slash = m.point.rfind('/'); slash != std::string::npos && slash > 0;
         slash = m.point.rfind('/', slash - 1)) {
      const std::string folder = m.point.substr(0, slash);
      const Mount* on = holder(folder);
      if (!own(on) || !seen.insert(folder).second) continue;
      // A folder that is itself the mount point, the sandbox's /tmp, gets 01777; "/tmp/.X11-unix"
      // on that same mount gets 0755.
      folders.push_back({folder, on->device, on->point == folder ? mode_t{01777} : mode_t{0755}});
    }
  }
  return folders;
}

int open_sandbox_parent_folders() {
  std::ifstream in("/proc/self/mountinfo");
  const std::string mountinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int changed = 0;
  for (const auto& folder : sandbox_parent_folders(mountinfo)) {
    struct stat s {};
    // lstat does not follow a symbolic link; the folder must be a directory, owned by root, on the
    // device recorded for it.
    if (lstat(folder.path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_dev != folder.device ||
        s.st_uid != 0) {
      continue;
    }
    const mode_t mode = s.st_mode & 07777;
    // Modes are only widened: 0700 becomes 0755, but 0777 has bits outside 0755 and is left alone,
    // as is a folder already at its target mode.
    if ((mode & ~folder.mode) != 0 || mode == folder.mode) continue;
    if (chmod(folder.path.c_str(), folder.mode) == 0) ++changed;
  }
  return changed;
}

}  // namespace halvex
