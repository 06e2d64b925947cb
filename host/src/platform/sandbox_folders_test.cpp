#include "platform/sandbox_folders.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

namespace halvex {
namespace {

// A web process's mounts as bubblewrap run by root leaves them (shortened).
constexpr const char* kSandbox =
    "304 51 0:73 /newroot / rw,nosuid,nodev - tmpfs tmpfs rw\n"
    "305 304 254:0 /etc /etc ro,nosuid - ext4 /dev/vda rw\n"
    "310 304 0:74 / /tmp rw,nosuid,nodev - tmpfs tmpfs rw,mode=755\n"
    "320 304 254:0 /usr/share /usr/share ro,nosuid - ext4 /dev/vda rw\n"
    "321 304 254:0 /usr/lib /usr/lib ro,nosuid - ext4 /dev/vda rw\n"
    "330 310 254:0 /tmp/.X11-unix/X1 /tmp/.X11-unix/X1 rw - ext4 /dev/vda rw\n"
    "340 304 254:0 /root/.cache /root/.cache rw,nosuid - ext4 /dev/vda rw\n"
    "341 340 0:30 /user/0/at-spi/bus /root/.cache/webkitgtk/at-spi-bus ro - tmpfs tmpfs rw\n"
    "350 304 254:0 /home/a\\040b/x /home/a\\040b/x ro - ext4 /dev/vda rw\n";

std::vector<std::string> paths(const std::vector<SandboxFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.path);
  return out;
}

TEST(SandboxFolders, OnlyTheFoldersBubblewrapMadeAboveItsMounts) {
  const auto folders = sandbox_parent_folders(kSandbox);
  // Not /root/.cache/webkitgtk: it lies in the user's own cache folder, mounted from the machine.
  EXPECT_EQ(paths(folders), (std::vector<std::string>{"/usr", "/tmp/.X11-unix", "/tmp", "/root",
                                                      "/home/a b", "/home"}));
  for (const auto& f : folders) {
    EXPECT_EQ(f.device, f.path.starts_with("/tmp") ? makedev(0, 74) : makedev(0, 73)) << f.path;
    // Its own /tmp is everyone's, as a /tmp is.
    EXPECT_EQ(f.mode, f.path == "/tmp" ? 01777u : 0755u) << f.path;
  }
}

TEST(SandboxFolders, NothingOutsideBubblewrapsRoot) {
  const char* cases[] = {
      // The machine's own root: the web process runs without the sandbox.
      "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "30 22 254:0 /usr/lib /opt/lib ro - ext4 /dev/vda rw\n",
      // A tmpfs root that is not bubblewrap's.
      "22 1 0:20 / / rw - tmpfs tmpfs rw\n"
      "30 22 254:0 /usr/lib /opt/lib ro - ext4 /dev/vda rw\n",
      "",
      "garbage\n",
  };
  for (const char* mountinfo : cases) {
    EXPECT_TRUE(sandbox_parent_folders(mountinfo).empty()) << mountinfo;
  }
}

}  // namespace
}  // namespace halvex
