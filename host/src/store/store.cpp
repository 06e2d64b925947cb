/*
 * Keeps the host's SQLite database: a blobs table of stored downloads keyed by handle, and a
 * one-row app_state table holding JSON. Store::open makes the file private, opens it with WAL
 * journaling and applies the schema. Each query method then takes the connection mutex, prepares
 * its statement once into a cached slot and resets it through StatementUse after use. Failures
 * become a StoreError carrying the extended result code and the library's message. setup_store
 * finds the data directory, prepares the blobs folder, opens the store and hands it the partial
 * files found.
 */
#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "records/records.h"
#include "store/private_directories.h"

namespace halvex {

namespace {

// SQLite retries for up to this many milliseconds while another connection holds a lock, before
// answering SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Every statement is IF NOT EXISTS, so opening an existing database leaves it as it is. CHECK (id
// = 1) keeps app_state to a single row, and blobs_item serves the delete by item.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS blobs ("
    "handle TEXT PRIMARY KEY, "
    "item_id TEXT NOT NULL, "
    "version_id TEXT NOT NULL, "
    "artifact_id TEXT NOT NULL, "
    "size_bytes INTEGER NOT NULL, "
    "checksum_sha256 TEXT NOT NULL, "
    "mime TEXT NOT NULL, "
    "filename TEXT NOT NULL, "
    "verified_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS blobs_item ON blobs (item_id);"
    "CREATE TABLE IF NOT EXISTS app_state ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "json TEXT NOT NULL);";

// Resets a cached statement when a use of it ends, however it ends.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // Resetting and clearing the bindings lets the next use start fresh, including after fail()
  // threw mid-use.
  ~StatementUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = sqlite3_column_text(stmt, col);
  // A NULL column reads as the empty string. The byte count keeps text with embedded NUL bytes
  // whole.
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
}

int bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the string
  // living on.
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
}

StoreError error_of(sqlite3* db, int code) {
  // Without a connection only the code's generic text exists; with one, its extended code and its
  // own message are reported.
  if (db == nullptr) return StoreError(code, sqlite3_errstr(code));
  return StoreError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace

StoreError::StoreError(int code, const std::string& description)
    : std::runtime_error("database error: " + description),
      code_(code),
      description_(description) {}

namespace {

// Names of the primary result codes (SQLITE_ERROR and unnamed codes are "Unknown").
const char* code_name(int code) {
  // The mask keeps the primary code of an extended one. For example, SQLITE_IOERR_READ is 266, and
  // 266 & 0xff is 10 (SQLITE_IOERR), so it reads SystemIoFailure.
  switch (code & 0xff) {
    case SQLITE_INTERNAL:
      return "InternalMalfunction";
    case SQLITE_PERM:
      return "PermissionDenied";
    case SQLITE_ABORT:
      return "OperationAborted";
    case SQLITE_BUSY:
      return "DatabaseBusy";
    case SQLITE_LOCKED:
      return "DatabaseLocked";
    case SQLITE_NOMEM:
      return "OutOfMemory";
    case SQLITE_READONLY:
      return "ReadOnly";
    case SQLITE_INTERRUPT:
      return "OperationInterrupted";
    case SQLITE_IOERR:
      return "SystemIoFailure";
    case SQLITE_CORRUPT:
      return "DatabaseCorrupt";
    case SQLITE_NOTFOUND:
      return "NotFound";
    case SQLITE_FULL:
      return "DiskFull";
    case SQLITE_CANTOPEN:
      return "CannotOpen";
    case SQLITE_PROTOCOL:
      return "FileLockingProtocolFailed";
    case SQLITE_SCHEMA:
      return "SchemaChanged";
    case SQLITE_TOOBIG:
      return "TooBig";
    case SQLITE_CONSTRAINT:
      return "ConstraintViolation";
    case SQLITE_MISMATCH:
      return "TypeMismatch";
    case SQLITE_MISUSE:
      return "ApiMisuse";
    case SQLITE_NOLFS:
      return "NoLargeFileSupport";
    case SQLITE_AUTH:
      return "AuthorizationForStatementDenied";
    case SQLITE_RANGE:
      return "ParameterOutOfRange";
    case SQLITE_NOTADB:
      return "NotADatabase";
    default:
      return "Unknown";
  }
}

}  // namespace

namespace {

// The database and its companions are the user's alone, whatever the umask and whoever made the
// folder: the database file is created (or tightened) before SQLite opens it, and SQLite gives
// the log and shared-memory files it creates the database file's mode. Failures are left to the
// open, which reports them.
void make_database_private(const std::filesystem::path& db_path) {
  const auto tighten = [](const std::string& path, int create) {
    // O_NOFOLLOW refuses a link in the file's place. The 0600 mode applies only when O_CREAT makes
    // the file, so fchmod follows for a file that already existed. Companion files get no O_CREAT
    // and are not created when absent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | create, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
  };
  tighten(db_path.string(), O_CREAT);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) tighten(db_path.string() + suffix, 0);
}

}  // namespace

// The wrapped failure with its code's name, the extended code and the library's message, e.g.
// Sqlite(SqliteFailure(Error { code: CannotOpen, extended_code: 14 }, Some("unable to open
// database file"))).
std::string StoreError::debug_text() const {
  // The name comes from the primary part of code_, and the number is the whole extended code, as
  // in the example above.
  return std::string("Sqlite(SqliteFailure(Error { code: ") + code_name(code_) +
         ", extended_code: " + std::to_string(code_) + " }, Some(" + debug_quoted(description_) +
         ")))";
}

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Store::Store(OpenedTag, std::filesystem::path blobs_dir, SqliteHandle db)
    : blobs_dir_(std::move(blobs_dir)), db_(std::move(db)) {}

// Statements go before the connection that owns them.
Store::~Store() {
  // The destructor body runs before any member is destroyed, so every cached statement is
  // finalized while db_ is still open.
  list_stmt_.reset();
  delete_stmt_.reset();
  upsert_stmt_.reset();
  delete_item_stmt_.reset();
  read_state_stmt_.reset();
  write_state_stmt_.reset();
}

std::unique_ptr<Store> Store::open(const std::filesystem::path& data_dir) {
  const auto db_path = data_dir / "presenter.db";
  create_private_directories(db_path.parent_path());
  make_database_private(db_path);

  sqlite3* raw = nullptr;
  // The store's own lock serialises every use of the connection.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(db_path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is checked, so a handle SQLite gives back on a failed open is still closed,
  // after error_of has read its message.
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) throw error_of(db.get(), rc);
  // From here on, calls on this connection return extended result codes.
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

  // journal_mode answers the mode in force; anything but "wal" means it could not be set.
  {
    sqlite3_stmt* stmt_raw = nullptr;
    rc = sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode=WAL", -1, &stmt_raw, nullptr);
    Statement stmt(stmt_raw);
    if (rc != SQLITE_OK) throw error_of(db.get(), rc);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) throw error_of(db.get(), rc);
    const std::string mode = column_text(stmt.get(), 0);
    if (mode != "wal") {
      throw StoreError(SQLITE_ERROR,
                       "could not switch the journal mode to WAL (mode is " + mode + ")");
    }
  }
  char* message = nullptr;
  // sqlite3_exec runs every statement of kSchema in turn. The message it allocates is freed with
  // sqlite3_free before the throw.
  rc = sqlite3_exec(db.get(), kSchema, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw StoreError(rc, text);
  }
  return std::make_unique<Store>(OpenedTag{}, data_dir / "blobs", std::move(db));
}

// Prepares a statement on first use and keeps it in its slot; SQLITE_PREPARE_PERSISTENT tells
// SQLite it will be reused many times. On failure the slot stays empty, so the next call prepares
// again, and fail() throws.
sqlite3_stmt* Store::cached(Statement& slot, const char* sql) {
  if (!slot) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      fail();
    }
    slot.reset(raw);
  }
  return slot.get();
}

// Reads the connection's latest error, so it must be called right after the failing call, under
// conn_mutex_, before another call changes it.
void Store::fail() {
  throw StoreError(sqlite3_extended_errcode(db_.get()), sqlite3_errmsg(db_.get()));
}

std::vector<StoredBlob> Store::list_blobs() {
  std::lock_guard lock(conn_mutex_);
  auto* stmt = cached(list_stmt_,
                      "SELECT item_id, version_id, artifact_id, handle, size_bytes, "
                      "checksum_sha256, mime, filename, verified_at FROM blobs "
                      "ORDER BY verified_at DESC");
  StatementUse use(stmt);
  std::vector<StoredBlob> out;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
    StoredBlob b;
    b.itemId = column_text(stmt, 0);
    b.versionId = column_text(stmt, 1);
    b.artifactId = column_text(stmt, 2);
    b.handle = column_text(stmt, 3);
    b.sizeBytes = sqlite3_column_int64(stmt, 4);
    b.checksumSha256 = column_text(stmt, 5);
    b.mime = column_text(stmt, 6);
    b.filename = column_text(stmt, 7);
    b.verifiedAt = column_text(stmt, 8);
    out.push_back(std::move(b));
  }
  return out;
}

void Store::delete_blob_by_handle(const std::string& handle) {
  std::lock_guard lock(conn_mutex_);
  auto* stmt = cached(delete_stmt_, "DELETE FROM blobs WHERE handle = ?1");
  StatementUse use(stmt);
  if (bind_text(stmt, 1, handle) != SQLITE_OK) fail();
  // A handle with no row is no error: the delete simply changes nothing.
  if (sqlite3_step(stmt) != SQLITE_DONE) fail();
}

void Store::upsert_blob(const StoredBlob& blob) {
  std::lock_guard lock(conn_mutex_);
  // On a known handle only the size, checksum and verification time are refreshed; the
  // identifiers, mime and filename keep their first values.
  auto* stmt = cached(upsert_stmt_,
                      "INSERT INTO blobs (handle, item_id, version_id, artifact_id, size_bytes, "
                      "checksum_sha256, mime, filename, verified_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                      "ON CONFLICT(handle) DO UPDATE SET "
                      "size_bytes = excluded.size_bytes, "
                      "checksum_sha256 = excluded.checksum_sha256, "
                      "verified_at = excluded.verified_at");
  StatementUse use(stmt);
  // The || chain stops at the first failed bind, and fail() reports that bind's error.
  if (bind_text(stmt, 1, blob.handle) != SQLITE_OK ||
      bind_text(stmt, 2, blob.itemId) != SQLITE_OK ||
      bind_text(stmt, 3, blob.versionId) != SQLITE_OK ||
      bind_text(stmt, 4, blob.artifactId) != SQLITE_OK ||
      sqlite3_bind_int64(stmt, 5, blob.sizeBytes) != SQLITE_OK ||
      bind_text(stmt, 6, blob.checksumSha256) != SQLITE_OK ||
      bind_text(stmt, 7, blob.mime) != SQLITE_OK ||
      bind_text(stmt, 8, blob.filename) != SQLITE_OK ||
      bind_text(stmt, 9, blob.verifiedAt) != SQLITE_OK) {
    fail();
  }
  if (sqlite3_step(stmt) != SQLITE_DONE) fail();
}

std::vector<std::string> Store::delete_item_rows(const std::string& item_id) {
  std::lock_guard lock(conn_mutex_);
  // The handles and the delete in one statement, so no row slips between them.
  auto* stmt = cached(delete_item_stmt_, "DELETE FROM blobs WHERE item_id = ?1 RETURNING handle");
  StatementUse use(stmt);
  if (bind_text(stmt, 1, item_id) != SQLITE_OK) fail();
  // One handle per deleted row; an item with no rows gives an empty list.
  std::vector<std::string> handles;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
    handles.push_back(column_text(stmt, 0));
  }
  return handles;
}

std::optional<std::string> Store::read_state() {
  std::lock_guard lock(conn_mutex_);
  auto* stmt = cached(read_state_stmt_, "SELECT json FROM app_state WHERE id = 1");
  StatementUse use(stmt);
  const int rc = sqlite3_step(stmt);
  // SQLITE_DONE with no row means no state has been written yet.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail();
  return column_text(stmt, 0);
}

void Store::write_state(const std::string& json) {
  std::lock_guard lock(conn_mutex_);
  auto* stmt = cached(write_state_stmt_,
                      "INSERT INTO app_state (id, json) VALUES (1, ?1) "
                      "ON CONFLICT(id) DO UPDATE SET json = excluded.json");
  StatementUse use(stmt);
  if (bind_text(stmt, 1, json) != SQLITE_OK) fail();
  if (sqlite3_step(stmt) != SQLITE_DONE) fail();
}

// Resolves the folder for identifier from an absolute, non-empty XDG_DATA_HOME, or else from
// HOME/.local/share. For example, HOME "/home/u" and identifier "x" give "/home/u/.local/share/x".
// Answers nothing when neither variable is usable.
std::optional<std::filesystem::path> local_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and is to be ignored.
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / identifier;
}

std::unique_ptr<Store> setup_store(const std::filesystem::path& data_dir) {
  // The data folder is made first, so the blobs folder and the database file have a private
  // parent.
  create_private_directories(data_dir);
  // A failure here is left to the download, which makes the folder again before use.
  const std::vector<std::string> partials = prepare_blobs_folder(data_dir / "blobs");
  std::unique_ptr<Store> store;
  try {
    store = Store::open(data_dir);
  } catch (const StoreError& e) {
    // An open failure becomes a SetupError carrying the full debug text of the database error.
    throw SetupError("could not open the local presenter database: " + e.debug_text());
  }
  // The partial files found before opening are handed to the store's tracker, so the first
  // start_download of a download knows them.
  store->partial_files().add_found(partials);
  return store;
}

std::unique_ptr<Store> setup_store(std::string_view identifier) {
  const auto dir = local_data_dir(identifier);
  // With no usable XDG_DATA_HOME and no HOME there is no place for the data.
  if (!dir) throw SetupError("the OS must provide a local data directory");
  return setup_store(*dir);
}

}  // namespace halvex
