#include "store/blob_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "store/blob_files.h"
#include "store/dir_handle.h"
#include "store/partial_files.h"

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
  store.delete_blob_by_handle(handle);
  const fs::path file(handle);
  if (!directly_inside(file, canonical_dir(store.blobs_dir()))) {
    // Not a file this program wrote: its row goes, the file stays.
    std::cerr << "[presenter] could not delete " << handle
              << ": it is not a file in the local blobs folder\n";
    return;
  }
  delete_reporting(file);
  delete_reporting(thumb_path_for(file));
}

PurgePlan plan_item_purge(const std::vector<FolderEntry>& entries, const std::string& item_id,
                          const std::set<std::string>& row_names) {
  PurgePlan plan;
  for (const FolderEntry& entry : entries) {
    const auto ids = parse_blob_file_name(entry.name);
    const bool ours = row_names.contains(entry.name) || (ids && ids->itemId == item_id);
    if (!entry.readable) {
      // A nameless entry may be anyone's, so it counts as possibly left.
      if (ours || entry.name.empty()) plan.unreadable += 1;
      continue;
    }
    if (ours) plan.targets.push_back(entry);
  }
  return plan;
}

namespace {

// The folder's entries; sizes only for the names `wanted` accepts. Nothing when it cannot be
// opened.
template <typename Wanted>
std::optional<std::vector<FolderEntry>> list_folder(const fs::path& dir, Wanted wanted) {
  DirHandle handle(::opendir(dir.c_str()));
  if (!handle) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* raw = ::readdir(handle.get());
    if (raw == nullptr) {
      // A listing that fails part-way cannot be resumed; what was not seen may be left.
      if (errno != 0) entries.push_back({{}, 0, false});
      break;
    }
    const std::string name = raw->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(handle.get()), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) entries.push_back({name, 0, false});  // gone already: nothing to do
      continue;
    }
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    entries.push_back({name, size, true});
  }
  return entries;
}

}  // namespace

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
  // Listed first and deleted after, so deletions never disturb the listing.
  const auto entries = list_folder(store.blobs_dir(), [&](const std::string& name) {
    const auto ids = parse_blob_file_name(name);
    return row_names.contains(name) || (ids && ids->itemId == item_id);
  });
  if (!entries) return purge;
  const PurgePlan plan = plan_item_purge(*entries, item_id, row_names);
  purge.filesLeft = plan.unreadable;
  for (const FolderEntry& target : plan.targets) {
    if (is_partial_file_name(target.name)) {
      // A running download's partial file stays; it counts as left, so the purge is tried again.
      switch (remove_partial_unless_held(store.blobs_dir(), target.name)) {
        case PartialRemoval::kRemoved:
          purge.files += 1;
          purge.bytes += target.size;
          break;
        case PartialRemoval::kGone:
          break;
        case PartialRemoval::kHeld:
        case PartialRemoval::kFailed:
          purge.filesLeft += 1;
          break;
      }
      continue;
    }
    const int err = unlink_file(store.blobs_dir() / target.name);
    if (err == 0) {
      purge.files += 1;
      purge.bytes += target.size;
    } else if (err != ENOENT) {
      purge.filesLeft += 1;
    }
  }
  return purge;
}

}  // namespace halvex
