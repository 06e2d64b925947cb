/*
 * Checks, under root, that give_up_root leaves a process with nothing of root's power. The test
 * forks, and the child gives up root for the unprivileged account and then tests its own ids,
 * capabilities and file access. The child sends each failed expectation back through a pipe as one
 * line of text. The fork keeps the test runner itself root, because giving up root cannot be
 * undone. When not run by root, the first test is skipped and the second checks that
 * holds_root_power reports nothing.
 */
#include "platform/web_process_privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace halvex {
namespace {

// Reads /proc/self/status into a map from field name to value, with runs of whitespace collapsed
// to one space: "Uid:\t0\t0\t0\t0" becomes "0 0 0 0". A field with nothing after the colon maps to
// "", which the Groups check relies on.
std::map<std::string, std::string> own_status() {
  std::map<std::string, std::string> fields;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    std::string value, word;
    while (rest >> word) value += (value.empty() ? "" : " ") + word;
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

// Each failed expectation of the child, one per line; empty when it kept none of root's power.
std::string child_after_giving_up_root() {
  std::string faults;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) faults += what + "\n";
  };
  const Account nobody = unprivileged_account();
  // A failed step returns at once with its sentence as the only fault, and none of the later
  // checks run.
  if (const auto failure = give_up_root(nobody)) return *failure + "\n";
  expect(!holds_root_power(), "still holds root's power");

  auto status = own_status();
  const auto four = [](unsigned id) {
    const auto one = std::to_string(id);
    return one + " " + one + " " + one + " " + one;
  };
  // The four ids on the Uid and Gid lines are real, effective, saved and filesystem, so all four
  // must be the account's.
  expect(status["Uid"] == four(nobody.uid), "Uid: " + status["Uid"]);
  expect(status["Gid"] == four(nobody.gid), "Gid: " + status["Gid"]);
  expect(status["Groups"].empty(), "Groups: " + status["Groups"]);
  for (const char* caps : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    expect(status[caps] == "0000000000000000", std::string(caps) + ": " + status[caps]);
  }
  expect(status["NoNewPrivs"] == "1", "NoNewPrivs: " + status["NoNewPrivs"]);

  const int shadow = open("/etc/shadow", O_RDONLY);
  // The check asks for EACCES rather than any failure, so a missing file cannot pass as a refusal.
  expect(shadow < 0 && errno == EACCES, "/etc/shadow opened for reading");
  const int core = open("/proc/sys/kernel/core_pattern", O_WRONLY);
  expect(core < 0, "core_pattern opened for writing");

  alignas(file_handle) unsigned char handle_bytes[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
  auto* root = reinterpret_cast<file_handle*>(handle_bytes);
  root->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  expect(name_to_handle_at(AT_FDCWD, "/", root, &mount_id, 0) == 0, "no handle of /");
  const int dir = open("/", O_RDONLY | O_DIRECTORY);
  // Opening by handle needs CAP_DAC_READ_SEARCH, so without it the kernel answers EPERM even
  // though / itself is readable.
  const int by_handle = open_by_handle_at(dir, root, O_RDONLY | O_DIRECTORY);
  expect(by_handle < 0 && errno == EPERM, "/ opened by its handle");
  return faults;
}

TEST(WebProcessPrivileges, RootGivesUpEverythingForNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_TRUE(holds_root_power());
  ASSERT_NE(unprivileged_account().uid, 0u);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the test framework's teardown in the child. A short write gives a failing exit
  // status, so faults cannot be lost silently.
  if (child == 0) {
    close(pipe_fds[0]);
    const std::string faults = child_after_giving_up_root();
    const auto written = write(pipe_fds[1], faults.data(), faults.size());
    _exit(written == static_cast<ssize_t>(faults.size()) ? 0 : 1);
  }
  // Closing the parent's copy of the write end lets read see end-of-file once the child has
  // exited.
  close(pipe_fds[1]);
  std::string faults;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) faults.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(faults, "");
}

TEST(WebProcessPrivileges, AnOrdinaryAccountHoldsNone) {
  if (geteuid() == 0) GTEST_SKIP() << "run by root";
  EXPECT_FALSE(holds_root_power());
}

}  // namespace
}  // namespace halvex
