#pragma once
// Bodies of the commands blob_list, blob_delete and blob_delete_item.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "records/records.h"
#include "store/store.h"

namespace halvex {

// The blob index, cleaned of rows whose file is gone, newest first. Throws StoreError.
std::vector<StoredBlob> blob_list(Store& store);

// Deletes one stored artifact: its row, its file and its cover image. Throws StoreError (no file
// touched). File deletions that fail are reported on standard error and do not fail the command;
// a handle outside the blobs folder loses its row and keeps its file, reported the same way.
void blob_delete(Store& store, const std::string& handle);

// Deletes every row and every file of one item (all versions, partial files and covers).
// Throws StoreError (no file touched).
LocalPurge blob_delete_item(Store& store, const std::string& item_id);

// One entry of the blobs folder as listed: its name and size, or that it could not be read (a
// listing that failed part-way leaves one such entry without a name).
struct FolderEntry {
  std::string name;
  std::uint64_t size = 0;
  bool readable = true;

  bool operator==(const FolderEntry&) const = default;
};

struct PurgePlan {
  std::vector<FolderEntry> targets;  // to delete
  std::uint64_t unreadable = 0;      // entries that may be the item's but could not be read

  bool operator==(const PurgePlan&) const = default;
};

// Which entries belong to the item: names the index held for it (`row_names`) and every file
// name made from its identifier.
PurgePlan plan_item_purge(const std::vector<FolderEntry>& entries, const std::string& item_id,
                          const std::set<std::string>& row_names);

}  // namespace halvex
