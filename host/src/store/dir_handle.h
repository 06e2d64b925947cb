#pragma once
// An open folder listing, closed when its handle goes.

#include <dirent.h>

#include <memory>

namespace halvex {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace halvex
