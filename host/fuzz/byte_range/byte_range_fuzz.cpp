// The asset server's reading of a Range header: whatever the header, the bytes it serves lie
// inside the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/byte_range.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes are the file's size (small sizes more often), the rest the header.
  if (size < 8) return 0;
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  if (data[0] & 1) file_size %= 4096;
  const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);

  const RangeDecision d = decide_range(header, file_size);
  switch (d.kind) {
    case RangeDecision::kWhole:
      if (d.first != 0 || d.length != file_size) std::abort();
      break;
    case RangeDecision::kPartial:
      if (d.length == 0 || d.first >= file_size || d.length > file_size - d.first) std::abort();
      break;
    case RangeDecision::kUnsatisfiable:
      break;
  }
  if (decide_range(std::nullopt, file_size).kind != RangeDecision::kWhole) std::abort();
  return 0;
}
