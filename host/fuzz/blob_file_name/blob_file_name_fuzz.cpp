// The reader of file names in the blobs folder: a name it accepts is exactly the name made from
// the identifiers it answers, and every triple of identifiers makes a name that reads back to it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/blob_files.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto ids = parse_blob_file_name(text)) {
    const std::string stem = blob_stem(ids->itemId, ids->versionId, ids->artifactId);
    bool matches = false;
    for (std::string_view ext :
         {kBlobExtension, kPartExtension, kThumbExtension, kThumbPartExtension}) {
      matches = matches || text == stem + std::string(ext);
    }
    if (!matches) std::abort();
  }

  // The input split at two NUL bytes into item, version and artifact identifiers.
  const auto first = text.find('\0');
  const auto second = first == std::string_view::npos ? first : text.find('\0', first + 1);
  if (second != std::string_view::npos) {
    const BlobIds ids{std::string(text.substr(0, first)),
                      std::string(text.substr(first + 1, second - first - 1)),
                      std::string(text.substr(second + 1))};
    const std::string stem = blob_stem(ids.itemId, ids.versionId, ids.artifactId);
    if (stem.find('/') != std::string::npos || stem.find('.') != std::string::npos) std::abort();
    if (parse_blob_stem(stem) != ids) std::abort();
    if (parse_blob_file_name(stem + std::string(kPartExtension)) != ids) std::abort();
  }
  return 0;
}
