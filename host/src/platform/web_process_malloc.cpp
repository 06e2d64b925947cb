/*
 * Reports whether GLIBC_TUNABLES names the malloc mmap_threshold tunable, treating null as unset.
 */
#include "platform/web_process_malloc.h"

#include <string_view>

namespace halvex {

bool sets_mmap_threshold(const char* tunables) {
  return tunables &&
         std::string_view(tunables).find("glibc.malloc.mmap_threshold=") != std::string_view::npos;
}

}  // namespace halvex
