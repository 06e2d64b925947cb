#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace halvex {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(InstanceLock, ASecondCopySignalsTheOwnerUntilTheOwnerEnds) {
  char tmpl[] = "/tmp/halvex-instance-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = fs::path(tmpl) / "fresh" / "com.halvexstudios.presenter";
  {
    InstanceLock first = InstanceLock::acquire(dir);
    ASSERT_EQ(first.outcome(), InstanceLock::Outcome::kOwned);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_GE(first.signal_fd(), 0);
    EXPECT_FALSE(readable(first.signal_fd()));

    for (int i = 0; i < 2; ++i) {
      InstanceLock second = InstanceLock::acquire(dir);
      EXPECT_EQ(second.outcome(), InstanceLock::Outcome::kOtherRunning);
      EXPECT_EQ(second.signal_fd(), -1);
      EXPECT_TRUE(readable(first.signal_fd()));
      EXPECT_TRUE(first.take_requests());
      EXPECT_FALSE(first.take_requests());
    }
  }
  // The owner is gone: the next copy owns the folder.
  EXPECT_EQ(InstanceLock::acquire(dir).outcome(), InstanceLock::Outcome::kOwned);
  // A folder that cannot be made leaves the copy to fail at set-up with its own sentence.
  const fs::path file = fs::path(tmpl) / "file";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_EQ(InstanceLock::acquire(file / "data").outcome(), InstanceLock::Outcome::kUnlocked);
  fs::remove_all(tmpl);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whatever stands at the lock's or the pipe's name other than the user's own file or pipe stops
// the program with a sentence, and nothing is created or written where a link points.
TEST(InstanceLock, RefusesWhatIsNotTheUsersOwnFileOrPipe) {
  char tmpl[] = "/tmp/halvex-instance-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root(tmpl);
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& target)> arrange;
    bool owner_running;  // another copy holds the lock: the pipe is written by this one
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"a lock linked to a missing file",
       [](const fs::path& dir, const fs::path& target) {
         fs::create_symlink(target, dir / "instance.lock");
       },
       false, "instance.lock is a symbolic link"},
      {"a lock linked to a file",
       [](const fs::path& dir, const fs::path& target) {
         std::ofstream(target) << "kept";
         fs::create_symlink(target, dir / "instance.lock");
       },
       false, "instance.lock is a symbolic link"},
      {"a lock that is a folder",
       [](const fs::path& dir, const fs::path&) { fs::create_directory(dir / "instance.lock"); },
       false, "instance.lock is not a plain file"},
      {"a pipe linked to a file, owner",
       [](const fs::path& dir, const fs::path& target) {
         std::ofstream(target) << "kept";
         fs::create_symlink(target, dir / "instance.pipe");
       },
       false, "instance.pipe is a symbolic link"},
      {"a pipe linked to a file, second copy",
       [](const fs::path& dir, const fs::path& target) {
         std::ofstream(target) << "kept";
         fs::create_symlink(target, dir / "instance.pipe");
       },
       true, "instance.pipe is a symbolic link"},
      {"a pipe linked to a pipe, second copy",
       [](const fs::path& dir, const fs::path& target) {
         ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
         fs::create_symlink(target, dir / "instance.pipe");
       },
       true, "instance.pipe is a symbolic link"},
      {"a pipe that is a plain file, second copy",
       [](const fs::path& dir, const fs::path&) { std::ofstream(dir / "instance.pipe") << "kept"; },
       true, "instance.pipe is not a named pipe"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = root / std::to_string(++n);
    const fs::path target = root / (std::to_string(n) + "-target");
    fs::create_directories(dir);
    c.arrange(dir, target);
    const bool target_existed = fs::exists(fs::symlink_status(target));
    const std::string before = fs::is_regular_file(target) ? read_all(target) : "";
    // The running copy's lock, taken straight on the file so the pipe's name stays as arranged.
    int held = -1;
    if (c.owner_running) {
      held = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << c.name;
    }
    // A reader on a linked pipe, so a byte written through the link would be waiting there.
    const int reader = fs::is_fifo(target) ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const InstanceLock lock = InstanceLock::acquire(dir);
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::kRefused) << c.name;
    EXPECT_NE(lock.refusal().find(c.problem), std::string::npos)
        << c.name << ": " << lock.refusal();
    EXPECT_NE(lock.refusal().find("remove it and start the program again"), std::string::npos)
        << c.name;
    EXPECT_EQ(lock.signal_fd(), -1) << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(target)), target_existed) << c.name;
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(read_all(target), before) << c.name;
    }
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << c.name << ": a byte reached the linked pipe";
      ::close(reader);
    }
    if (held >= 0) ::close(held);
  }
  if (::geteuid() == 0) {
    // Only root can give a file away: a lock of another user's is refused as well.
    const fs::path dir = root / "foreign";
    fs::create_directories(dir);
    const int fd = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    const InstanceLock lock = InstanceLock::acquire(dir);
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::kRefused);
    EXPECT_NE(lock.refusal().find("instance.lock belongs to another user"), std::string::npos)
        << lock.refusal();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace halvex
