/*
 * Creates a folder after its missing ancestors, recursing up to the first existing folder or the
 * root, each made with mode 0700.
 */
#include "store/private_directories.h"

#include <sys/stat.h>

#include <system_error>

namespace halvex {

void create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
  const auto parent = dir.parent_path();
  if (parent != dir) create_private_directories(parent);
  ::mkdir(dir.c_str(), 0700);
}

}  // namespace halvex
