/*
 * Marks descriptors 3 and above close-on-exec, with one close_range call where the kernel supports
 * it and otherwise by walking /proc/self/fd.
 */
#include "platform/close_on_exec.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>

#include "store/dir_handle.h"

namespace halvex {

void keep_descriptors_from_children() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one by one.
  DirHandle dir(::opendir("/proc/self/fd"));
  if (!dir) return;
  const int own = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const int fd = std::atoi(entry->d_name);
    // "." and ".." parse as 0 and fall under the fd < 3 test; the listing's own descriptor is
    // skipped.
    if (fd < 3 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace halvex
