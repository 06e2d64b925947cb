#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace halvex
