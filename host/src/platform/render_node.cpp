/*
 * Walks dri_dir for an entry named renderD* that this process may both read and write; a listing
 * error, including a missing folder, ends the walk with false.
 */
#include "platform/render_node.h"

#include <unistd.h>

#include <system_error>

namespace halvex {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    if (::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace halvex
