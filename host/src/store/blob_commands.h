#pragma once
// Bodies of the commands blob_list, blob_delete and blob_delete_item.

#include <stdexcept>
#include <string>
#include <vector>

#include "records/records.h"
#include "store/store.h"

namespace halvex {

// A handle that does not name a file directly inside the blobs folder.
class BlobPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The blob index, cleaned of rows whose file is gone, newest first. Throws StoreError.
std::vector<StoredBlob> blob_list(Store& store);

// Deletes one stored artifact: its row, its file and its cover image. Throws BlobPathError
// (nothing deleted) or StoreError (no file touched). File deletions that fail are reported on
// standard error and do not fail the command.
void blob_delete(Store& store, const std::string& handle);

// Deletes every row and every file of one item (all versions, partial files and covers).
// Throws StoreError (no file touched).
LocalPurge blob_delete_item(Store& store, const std::string& item_id);

}  // namespace halvex
