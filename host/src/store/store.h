#pragma once
// The host's shared state: the blobs folder, the database "presenter.db" (blob index and saved
// state) behind one lock, and the downloads asked for (with their cancellations) behind another.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "store/download_registry.h"
#include "store/partial_files.h"

struct sqlite3;
struct sqlite3_stmt;

namespace halvex {

// A database failure. what() is "database error: " followed by the library's description.
class StoreError : public std::runtime_error {
 public:
  StoreError(int code, const std::string& description);
  int code() const { return code_; }
  const std::string& description() const { return description_; }
  // "Sqlite(...)", for the message that ends the program when the database cannot be opened.
  std::string debug_text() const;

 private:
  int code_;
  std::string description_;
};

// Start-up failures that end the program; what() is the whole message.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Store {
 public:
  // Opens (creating if absent) data_dir/"presenter.db" in WAL mode with its schema and uses
  // data_dir/"blobs" for the files. Throws StoreError.
  static std::unique_ptr<Store> open(const std::filesystem::path& data_dir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& blobs_dir() const { return blobs_dir_; }

  // Blob index; each takes the connection lock for its statement. Throw StoreError.
  std::vector<StoredBlob> list_blobs();  // newest verification first
  void delete_blob_by_handle(const std::string& handle);
  // A second store of one handle changes only size, checksum and verification time.
  void upsert_blob(const StoredBlob& blob);
  // Deletes every row of the item and returns the handles those rows held.
  std::vector<std::string> delete_item_rows(const std::string& item_id);

  // The saved-state document, row 1 of app_state. Throw StoreError.
  std::optional<std::string> read_state();
  void write_state(const std::string& json);

  // The downloads asked for, with their cancellations.
  DownloadRegistry& downloads() { return downloads_; }

  // The partial files of the blobs folder.
  PartialFiles& partial_files() { return partial_files_; }

 private:
  struct OpenedTag {
    explicit OpenedTag() = default;
  };

 public:
  Store(OpenedTag, std::filesystem::path blobs_dir, SqliteHandle db);

 private:
  // A cached statement; call with conn_mutex_ held.
  sqlite3_stmt* cached(Statement& slot, const char* sql);
  [[noreturn]] void fail();

  std::filesystem::path blobs_dir_;
  std::mutex conn_mutex_;
  SqliteHandle db_;
  Statement list_stmt_, delete_stmt_, upsert_stmt_, delete_item_stmt_, read_state_stmt_,
      write_state_stmt_;
  DownloadRegistry downloads_;
  PartialFiles partial_files_;
};

// The per-user local data directory: $XDG_DATA_HOME (when absolute) or ~/.local/share, joined
// with the application's identifier. Nothing when neither can be found.
std::optional<std::filesystem::path> local_data_dir(std::string_view identifier);

// The set-up step: resolve the directory, create "blobs", open the database. Throws SetupError
// with "the OS must provide a local data directory" or "could not open the local presenter
// database: Sqlite(...)".
std::unique_ptr<Store> setup_store(std::string_view identifier);
std::unique_ptr<Store> setup_store(const std::filesystem::path& data_dir);

}  // namespace halvex
