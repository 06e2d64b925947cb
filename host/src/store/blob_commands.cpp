#include "store/blob_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>
#include <utility>

#include "store/blob_files.h"

namespace fs = std::filesystem;

namespace halvex {

namespace {

fs::path canonical_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(dir, ec);
  return ec ? dir.lexically_normal() : canon;
}

// True when `file` names an entry directly inside the blobs folder (its parent, with symbolic
// links and ".." resolved, is the folder; the entry itself is never followed).
bool directly_inside(const fs::path& file, const fs::path& canonical_blobs) {
  const fs::path name = file.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
  return canonical_dir(parent) == canonical_blobs;
}

// Removes a file the way unlink does: a folder is a failure, a symbolic link goes itself.
// Answers 0 or the errno.
int unlink_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

void delete_reporting(const fs::path& path) {
  const int err = unlink_file(path);
  if (err != 0 && err != ENOENT) {
    std::cerr << "[presenter] could not delete " << path.string() << ": " << std::strerror(err)
              << "\n";
  }
}

}  // namespace

std::vector<StoredBlob> blob_list(Store& store) {
  try {
    for (const StoredBlob& blob : store.list_blobs()) {
      std::error_code ec;
      const auto status = fs::status(blob.handle, ec);
      if (ec || !fs::exists(status)) {
        try {
          store.delete_blob_by_handle(blob.handle);
        } catch (const StoreError&) {
          break;  // the cleaning stops; the rows after stay until the next listing
        }
      }
    }
  } catch (const StoreError&) {
    // A failed first read skips the cleaning; the second read answers.
  }
  return store.list_blobs();
}

void blob_delete(Store& store, const std::string& handle) {
  const fs::path file(handle);
  if (!directly_inside(file, canonical_dir(store.blobs_dir()))) {
    throw BlobPathError("refusing to delete " + handle +
                        ": it is not a file in the local blobs folder");
  }
  store.delete_blob_by_handle(handle);
  delete_reporting(file);
  delete_reporting(thumb_path_for(file));
}

LocalPurge blob_delete_item(Store& store, const std::string& item_id) {
  const std::vector<std::string> handles = store.delete_item_rows(item_id);

  // File names the index held for this item, with their partial and cover siblings; only
  // handles that lie in the blobs folder count.
  const fs::path blobs = canonical_dir(store.blobs_dir());
  std::set<std::string> row_names;
  for (const auto& handle : handles) {
    const fs::path file(handle);
    if (!directly_inside(file, blobs)) continue;
    row_names.insert(file.filename().string());
    row_names.insert(thumb_path_for(file).filename().string());
    fs::path part = file;
    part.replace_extension("part");
    row_names.insert(part.filename().string());
  }

  LocalPurge purge;
  std::error_code ec;
  fs::directory_iterator it(store.blobs_dir(), ec);
  if (ec) return purge;
  // Listed first and deleted after, so deletions never disturb the listing.
  std::vector<std::pair<fs::path, std::uint64_t>> targets;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    const auto ids = parse_blob_file_name(name);
    if (!row_names.contains(name) && !(ids && ids->itemId == item_id)) continue;
    std::error_code size_ec;
    std::uint64_t size = 0;
    if (!entry.is_symlink(size_ec) && entry.is_regular_file(size_ec)) {
      size = entry.file_size(size_ec);
      if (size_ec) size = 0;
    }
    targets.emplace_back(entry.path(), size);
  }
  for (const auto& [path, size] : targets) {
    const int err = unlink_file(path);
    if (err == 0) {
      purge.files += 1;
      purge.bytes += size;
    } else if (err != ENOENT) {
      purge.filesLeft += 1;
    }
  }
  return purge;
}

}  // namespace halvex
