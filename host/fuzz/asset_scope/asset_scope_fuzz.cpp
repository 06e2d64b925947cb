// The asset server's path scope: whatever the request path, a file it finds is a regular file
// strictly inside the scope, also through ".." and symbolic links; and percent-encoding reads
// back to the text it encoded.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/asset_scope.h"

using namespace halvex;
namespace fs = std::filesystem;

namespace {

// A scope with a file, a folder, and links that lead inside and outside it; a file outside.
struct Scope {
  fs::path base;
  fs::path root;
  Scope() {
    char tmpl[] = "/tmp/halvex-asset-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    base = tmpl;
    root = base / "data";
    fs::create_directories(root / "blobs" / "sub");
    std::ofstream(root / "blobs" / "a.bin") << "a";
    std::ofstream(root / "blobs" / "sub" / "b.bin") << "b";
    std::ofstream(base / "secret.txt") << "s";
    fs::create_symlink(base / "secret.txt", root / "blobs" / "out.bin");
    fs::create_symlink(root / "blobs" / "a.bin", root / "blobs" / "in.bin");
    fs::create_symlink(base, root / "blobs" / "up");
    root = fs::canonical(root);
  }
  ~Scope() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

bool strictly_inside(const fs::path& file, const fs::path& root) {
  const auto rel = file.lexically_relative(root);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scope scope;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // As a request path, and as a path under the scope made into one the way the page does.
  for (const std::string& encoded :
       {text, percent_encode_component((scope.root / "blobs").string() + "/" + text)}) {
    const AssetResolution found = resolve_asset_path(encoded, scope.root);
    if (found.outcome == AssetLookup::kFound) {
      if (!strictly_inside(found.file, scope.root)) std::abort();
      if (!fs::is_regular_file(found.file)) std::abort();
      if (fs::canonical(found.file) != found.file) std::abort();
    } else if (!found.file.empty()) {
      std::abort();
    }
  }

  if (text.find('\0') == std::string::npos) {
    if (percent_decode(percent_encode_component(text)) != text) std::abort();
  }
  return 0;
}
