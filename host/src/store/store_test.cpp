/*
 * Tests the store through its set-up step, its blob index and saved state, and the blob commands
 * built on top of it, each test on a fresh temporary directory. The fixture creates that directory
 * with mkdtemp and opens the store there through the path form of setup_store. The add helper
 * writes a real file at blob_path (and a cover when asked) before recording the row, so commands
 * that check the disk find matching files. Several tests use POSIX calls (umask, chmod, lstat,
 * flock) to check file modes and locking that std::filesystem does not expose.
 */
#include "store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "store/blob_commands.h"
#include "store/blob_files.h"

namespace fs = std::filesystem;

namespace halvex {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so after the call tmpl holds the created
    // directory's name; a null return means no directory was made.
    char tmpl[] = "/tmp/halvex-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The path overload is used so the blobs folder and database are made inside this temporary
    // directory, not in the user's data directory.
    store_ = setup_store(dir_);
  }
  void TearDown() override {
    // The store is dropped first so its database connection closes before its files are removed;
    // errors from remove_all go into ec and are ignored.
    store_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void write_file(const fs::path& p, std::size_t size) {
    // Writes exactly size bytes, so the purge tests can add file sizes to predict the bytes freed.
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  }

  // Stores a blob of `size` bytes with its file (and cover) in the blobs folder.
  StoredBlob add(const std::string& item, const std::string& version, const std::string& artifact,
                 std::size_t size, const std::string& verified_at, bool cover = false) {
    // The row's handle is this path as a string, so later deletes and existence checks use the
    // same path.
    const fs::path file = blob_path(store_->blobs_dir(), item, version, artifact);
    write_file(file, size);
    // Each cover is 10 bytes, which is why the purge totals add 10 for every blob added with cover
    // set.
    if (cover) write_file(thumb_path_for(file), 10);
    StoredBlob b{item,
                 version,
                 artifact,
                 file.string(),
                 static_cast<std::int64_t>(size),
                 std::string(64, 'a'),
                 "video/webm",
                 "f.webm",
                 verified_at};
    store_->upsert_blob(b);
    return b;
  }

  std::vector<std::string> handles() {
    std::vector<std::string> out;
    // The order is list_blobs' order: newest verification time first.
    for (const auto& b : store_->list_blobs()) out.push_back(b.handle);
    return out;
  }

  fs::path dir_;
  std::unique_ptr<Store> store_;
};

// Closing and reopening shows the rows and saved state are kept in the database file, not only in
// memory.
TEST_F(StoreTest, SetupCreatesFolderAndDatabaseAndKeepsRowsOnReopen) {
  EXPECT_TRUE(fs::is_directory(dir_ / "blobs"));
  EXPECT_TRUE(fs::exists(dir_ / "presenter.db"));
  add("i", "v", "a", 3, "1700000000");
  store_->write_state("{\"version\":1}");
  store_.reset();
  store_ = setup_store(dir_);
  EXPECT_EQ(store_->list_blobs().size(), 1u);
  EXPECT_EQ(store_->read_state(), "{\"version\":1}");
}

// setup_store creates both the intermediate share folder and the data folder, and each must end up
// with exactly the owner's read, write and execute bits.
TEST_F(StoreTest, SetupMakesMissingFoldersForTheUserAlone) {
  const fs::path data = dir_ / "share" / "com.halvexstudios.presenter";
  const auto nested = setup_store(data);
  for (const auto& folder : {dir_ / "share", data}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_TRUE(fs::exists(data / "presenter.db"));
}

// The rows go in as v1, v3, v2, so only sorting by verifiedAt, not insertion order, yields v3, v2,
// v1.
TEST_F(StoreTest, ListIsNewestFirstAndUpsertKeepsMimeAndFilename) {
  add("i", "v1", "a", 1, "1700000001");
  add("i", "v3", "a", 1, "1700000003");
  const StoredBlob second = add("i", "v2", "a", 1, "1700000002");
  const auto rows = store_->list_blobs();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].versionId, "v3");
  EXPECT_EQ(rows[1], second);
  EXPECT_EQ(rows[2].versionId, "v1");

  // The same handle is stored again with every field changed, but only size, checksum and
  // verifiedAt are expected to change. It is then read with front() because its time, 1700000009,
  // is now the newest.
  StoredBlob again = second;
  again.mime = "image/png";
  again.filename = "other.png";
  again.sizeBytes = 99;
  again.checksumSha256 = std::string(64, 'b');
  again.verifiedAt = "1700000009";
  store_->upsert_blob(again);
  const StoredBlob now = store_->list_blobs().front();
  EXPECT_EQ(now.mime, "video/webm");
  EXPECT_EQ(now.filename, "f.webm");
  EXPECT_EQ(now.sizeBytes, 99);
  EXPECT_EQ(now.checksumSha256, std::string(64, 'b'));
  EXPECT_EQ(now.verifiedAt, "1700000009");
}

// No state reads as nullopt; a second write replaces the first; text with non-ASCII bytes and a
// literal backslash sequence must come back unchanged; and an empty string reads as an empty
// string, not as no state.
TEST_F(StoreTest, SavedStateReadsNullThenTheLastTextByteForByte) {
  EXPECT_EQ(store_->read_state(), std::nullopt);
  store_->write_state("first");
  const std::string text = "{\"t\":\"\xE2\x80\x94 \\u0000 \"}";
  store_->write_state(text);
  EXPECT_EQ(store_->read_state(), text);
  store_->write_state("");
  EXPECT_EQ(store_->read_state(), "");
}

// blob_list leaves out rows whose file is missing, and the later handles() check shows that the
// row itself is removed from the index, not just hidden.
TEST_F(StoreTest, BlobListDropsRowsWhoseFileIsGone) {
  const StoredBlob kept = add("i", "v1", "a", 1, "1700000001");
  const StoredBlob gone = add("i", "v2", "a", 1, "1700000002");
  fs::remove(gone.handle);
  EXPECT_EQ(blob_list(*store_), std::vector<StoredBlob>{kept});
  EXPECT_EQ(handles(), std::vector<std::string>{kept.handle});
}

// blob_delete removes the row, the file and its cover; calling it again with nothing left must
// still succeed.
TEST_F(StoreTest, BlobDeleteRemovesRowFileAndCover) {
  const StoredBlob b = add("i", "v", "a", 5, "1700000000", true);
  blob_delete(*store_, b.handle);
  EXPECT_TRUE(handles().empty());
  EXPECT_FALSE(fs::exists(b.handle));
  EXPECT_FALSE(fs::exists(thumb_path_for(b.handle)));
  // No row and no file: still a success.
  EXPECT_NO_THROW(blob_delete(*store_, b.handle));
}

// Each handle names something that is not a file directly in the blobs folder: a path outside it,
// an escape through .., a file in a subfolder, the database, the folder itself, an empty string,
// or a relative name. In each case the row goes, the file stays, and one line goes to stderr.
TEST_F(StoreTest, BlobDeleteOutsideTheBlobsFolderDropsTheRowAndKeepsTheFile) {
  const StoredBlob b = add("i", "v", "a", 5, "1700000000");
  write_file(dir_ / "outside.bin", 1);
  write_file(dir_ / "outside.thumb.jpg", 1);
  fs::create_directories(dir_ / "blobs" / "sub");
  write_file(dir_ / "blobs" / "sub" / "x.bin", 1);
  const std::string outside[] = {
      (dir_ / "outside.bin").string(),
      (dir_ / "blobs" / ".." / "outside.bin").string(),
      (dir_ / "blobs" / "sub" / "x.bin").string(),
      (dir_ / "presenter.db").string(),
      (dir_ / "blobs").string() + "/",
      (dir_ / "blobs" / "..").string(),
      "",
      "outside.bin",
  };
  // Each bad row is stored and then deleted, so afterwards only b's row should remain.
  for (const auto& h : outside) {
    StoredBlob row = b;
    row.handle = h;
    store_->upsert_blob(row);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(blob_delete(*store_, h)) << h;
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[presenter] could not delete " + h + ": it is not a file in the local blobs folder\n");
    EXPECT_EQ(handles(), std::vector<std::string>{b.handle}) << h;
  }
  EXPECT_TRUE(fs::exists(dir_ / "outside.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "outside.thumb.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "blobs" / "sub" / "x.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "presenter.db"));

  // A link inside the folder goes itself; what it points at stays.
  const fs::path link = dir_ / "blobs" / "link.bin";
  // The link sits inside the folder but points outside it. symlink_status checks the link itself,
  // because fs::exists on the path would follow the link to its target.
  fs::create_symlink(dir_ / "outside.bin", link);
  blob_delete(*store_, link.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(dir_ / "outside.bin"));
}

// Item a owns a 100-byte and a 200-byte blob, each with a 10-byte cover, plus a 50-byte partial
// file and an 8-byte blob: 6 files and 378 bytes, with nothing left behind. Names that only begin
// like a's must survive.
TEST_F(StoreTest, BlobDeleteItemRemovesOnlyThatItemsFiles) {
  add("a", "v1", "x", 100, "1700000001", true);
  add("a", "v2", "x", 200, "1700000002", true);
  write_file(part_path(store_->blobs_dir(), "a", "v3", "x"), 50);
  // Neighbours whose names begin like item a's.
  const StoredBlob other = add("a-b", "v1-1", "x-y", 7, "1700000003", true);
  const StoredBlob odd = add("a", "v-1", "x", 8, "1700000004");  // escaped name, still item a
  write_file(store_->blobs_dir() / "a-v9-unrelated.txt", 1);

  const LocalPurge purge = blob_delete_item(*store_, "a");
  EXPECT_EQ(purge, (LocalPurge{6, 100 + 10 + 200 + 10 + 50 + 8, 0}));
  EXPECT_EQ(handles(), std::vector<std::string>{other.handle});
  EXPECT_TRUE(fs::exists(other.handle));
  EXPECT_TRUE(fs::exists(thumb_path_for(other.handle)));
  EXPECT_FALSE(fs::exists(odd.handle));
  EXPECT_TRUE(fs::exists(store_->blobs_dir() / "a-v9-unrelated.txt"));

  // An item with no rows and no files gives all zeros.
  EXPECT_EQ(blob_delete_item(*store_, "nothing"), (LocalPurge{0, 0, 0}));
}

// A directory sits where v2's blob file would be and cannot be removed as a file. The purge
// removes the 4-byte v1 blob and counts one entry left: {1, 4, 1}.
TEST_F(StoreTest, BlobDeleteItemCountsWhatCouldNotBeDeleted) {
  add("a", "v1", "x", 4, "1700000001");
  fs::create_directories(blob_path(store_->blobs_dir(), "a", "v2", "x"));
  EXPECT_EQ(blob_delete_item(*store_, "a"), (LocalPurge{1, 4, 1}));
}

// While held is locked, the purge removes only the idle 20-byte partial file and counts held as
// left. After the lock is released, a second purge removes held's 30 bytes.
TEST_F(StoreTest, BlobDeleteItemLeavesAPartialFileThatARunningDownloadHolds) {
  const fs::path held = part_path(store_->blobs_dir(), "a", "v2", "x");
  const fs::path idle = part_path(store_->blobs_dir(), "a", "v1", "x");
  write_file(held, 30);
  write_file(idle, 20);
  // A download keeps its partial file locked from its start to its rename.
  const int download = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(download, LOCK_EX), 0);
  EXPECT_EQ(blob_delete_item(*store_, "a"), (LocalPurge{1, 20, 1}));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(idle));
  ::close(download);
  EXPECT_EQ(blob_delete_item(*store_, "a"), (LocalPurge{1, 30, 0}));
  EXPECT_FALSE(fs::exists(held));
}

// Under umask 022 new folders would normally be 0755, yet the blobs folder must be 0700. After the
// folder and its files are loosened, a reopen must restore 0700 and 0600, remove the half-written
// cover, and leave the dangling link's target uncreated.
TEST(StoreSetup, TheBlobsFolderAndItsFilesAreTheUsersAloneAndNoCoverIsLeftHalfWritten) {
  char tmpl[] = "/tmp/halvex-store-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  const fs::path blobs = dir / "blobs";
  const auto mode = [](const fs::path& p) {
    struct stat info {};
    ::lstat(p.c_str(), &info);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. lstat reads a link's own mode, not its target's.
    return info.st_mode & 07777;
  };
  {
    const mode_t old = ::umask(022);
    EXPECT_NE(setup_store(dir), nullptr);
    ::umask(old);
  }
  EXPECT_EQ(mode(blobs), 0700u);

  // A folder an earlier build left open, with files anyone could read.
  ::chmod(blobs.c_str(), 0755);
  const fs::path stored = blob_path(blobs, "a", "v1", "x");
  const fs::path part = part_path(blobs, "a", "v2", "x");
  const fs::path cover = thumb_part_path(blobs, "a", "v1", "x");
  for (const auto& p : {stored, part, cover}) {
    std::ofstream(p) << "bytes";
    ::chmod(p.c_str(), 0644);
  }
  fs::create_symlink(dir / "elsewhere", blobs / "link.bin");
  EXPECT_NE(setup_store(dir), nullptr);
  EXPECT_EQ(mode(blobs), 0700u);
  EXPECT_EQ(mode(stored), 0600u);
  EXPECT_EQ(mode(part), 0600u);     // kept: a download of it resumes
  EXPECT_FALSE(fs::exists(cover));  // a cover is written whole, never resumed
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  fs::remove_all(dir);
}

// Entries marked unreadable count toward unreadable only when they may belong to item a:
// a-v2-x.part, and the empty name from a failed listing. b's entry does not count, so the total is
// 2. Targets are a's readable entries, including the half-written cover.
TEST(BlobPurgePlan, UnreadableEntriesAreSkippedAndCountedAsLeft) {
  const std::vector<FolderEntry> entries = {
      {"a-v1-x.bin", 4, true},
      {"a-v2-x.part", 0, false},       // the item's, but its status could not be read
      {"b-v1-x.bin", 0, false},        // someone else's: not counted
      {"a-v3-x.thumb.part", 2, true},  // a cover left half-written
      {"", 0, false},                  // the listing failed here: may have been the item's
      {"a-v4-x.thumb.jpg", 3, true},
      {"other.txt", 1, true},
  };
  const PurgePlan plan = plan_item_purge(entries, "a", {});
  EXPECT_EQ(plan.targets, (std::vector<FolderEntry>{entries[0], entries[3], entries[5]}));
  EXPECT_EQ(plan.unreadable, 2u);
}

// The folder is 0755 and umask is 022, and a leftover WAL file starts at 0644. After set-up and
// one write, the database, WAL and shared-memory files must each be 0600.
TEST_F(StoreTest, DatabaseAndItsCompanionsAreTheUsersAloneInAnExistingFolder) {
  store_.reset();
  const mode_t old_mask = ::umask(022);
  const fs::path data = dir_ / "existing";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // An older database left readable by everyone is tightened too.
  std::ofstream(data / "presenter.db-wal");
  fs::permissions(data / "presenter.db-wal", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
  store_ = setup_store(data);
  store_->write_state("{}");  // the log and shared-memory files exist while the store is open
  ::umask(old_mask);
  for (const char* name : {"presenter.db", "presenter.db-wal", "presenter.db-shm"}) {
    ASSERT_TRUE(fs::exists(data / name)) << name;
    EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

// With the blobs folder gone, the rows are still deleted and the purge reports zero files, zero
// bytes and nothing left.
TEST_F(StoreTest, BlobDeleteItemWithoutTheFolderDeletesRowsAndAnswersZero) {
  add("a", "v1", "x", 4, "1700000001");
  fs::remove_all(store_->blobs_dir());
  EXPECT_EQ(blob_delete_item(*store_, "a"), (LocalPurge{0, 0, 0}));
  EXPECT_TRUE(handles().empty());
}

// A second connection drops both tables, so each of the store's statements fails with "database
// error: " followed by the library's text. blob_delete_item fails on its row delete before
// touching the file checked afterwards.
TEST_F(StoreTest, DatabaseFailuresReadDatabaseErrorAndTheLibrarysText) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "presenter.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "DROP TABLE blobs; DROP TABLE app_state;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(other);
  // Returns what() of a thrown StoreError, or "no error" when the call returns; any other
  // exception propagates out of the test.
  const auto text_of = [](auto&& f) {
    try {
      f();
    } catch (const StoreError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(text_of([&] { store_->list_blobs(); }), "database error: no such table: blobs");
  EXPECT_EQ(text_of([&] { blob_list(*store_); }), "database error: no such table: blobs");
  EXPECT_EQ(text_of([&] { store_->read_state(); }), "database error: no such table: app_state");
  // A failed row delete touches no file.
  write_file(blob_path(store_->blobs_dir(), "a", "v", "x"), 1);
  EXPECT_EQ(text_of([&] { blob_delete_item(*store_, "a"); }),
            "database error: no such table: blobs");
  EXPECT_TRUE(fs::exists(blob_path(store_->blobs_dir(), "a", "v", "x")));
}

// cancel reaches only tickets admitted under that key at that moment, and cancel_owner reaches
// tickets admitted under that owner string. wait_turn on a cancelled ticket returns false and
// releases it, which is why size is 0 without an explicit release of first.
TEST_F(StoreTest, DownloadRegistryKeepsCancellationsPerDownloadAndForgetsEndedOnes) {
  DownloadRegistry& downloads = store_->downloads();
  // A key nothing downloads is not remembered, so the next download of it runs.
  downloads.cancel("i:v");
  EXPECT_EQ(downloads.size(), 0u);
  const Ticket first = downloads.admit("i:v", "main");
  EXPECT_FALSE(first->cancelled());
  const Ticket other = downloads.admit("i:w", "stage");
  downloads.cancel("i:v");
  EXPECT_TRUE(first->cancelled());
  EXPECT_FALSE(other->cancelled());
  // An earlier cancellation does not reach a later download of the key.
  const Ticket second = downloads.admit("i:v", "main");
  EXPECT_FALSE(second->cancelled());
  downloads.cancel_owner("stage");
  EXPECT_TRUE(other->cancelled());
  EXPECT_FALSE(second->cancelled());
  EXPECT_FALSE(downloads.wait_turn(first));  // cancelled: released without its turn
  EXPECT_TRUE(downloads.wait_turn(second));
  downloads.release(second);
  downloads.release(other);
  EXPECT_EQ(downloads.size(), 0u);
}

// An absolute XDG_DATA_HOME is used as is. A relative one is ignored in favour of
// HOME/.local/share, and with neither set there is no directory and setup_store throws. A data
// path that is a plain file makes the open fail, and debug_text quotes the library's message with
// its quotes and newlines escaped.
TEST(StoreSetup, DataDirectoryAndOpenFailures) {
  const std::string_view id = "com.halvexstudios.presenter";
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(local_data_dir(id), fs::path("/x/data/com.halvexstudios.presenter"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/rep", 1);
  EXPECT_EQ(local_data_dir(id), fs::path("/home/rep/.local/share/com.halvexstudios.presenter"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(local_data_dir(id), std::nullopt);
  try {
    setup_store(id);
    ADD_FAILURE();
  } catch (const SetupError& e) {
    EXPECT_STREQ(e.what(), "the OS must provide a local data directory");
  }
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  ::setenv("HOME", saved_home.c_str(), 1);

  // A data directory that is a plain file cannot hold the database.
  char tmpl[] = "/tmp/halvex-setup-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path file = fs::path(tmpl) / "file";
  std::ofstream(file) << "x";
  try {
    setup_store(file);
    ADD_FAILURE();
  } catch (const SetupError& e) {
    EXPECT_STREQ(e.what(),
                 "could not open the local presenter database: Sqlite(SqliteFailure(Error { code: "
                 "CannotOpen, extended_code: 14 }, Some(\"unable to open database file\")))");
  }
  fs::remove_all(tmpl);

  // The library's message is quoted with its quotes and line breaks escaped.
  EXPECT_EQ(StoreError(SQLITE_NOTADB, "file is \"x\"\n").debug_text(),
            "Sqlite(SqliteFailure(Error { code: NotADatabase, extended_code: 26 }, "
            "Some(\"file is \\\"x\\\"\\n\")))");
  EXPECT_EQ(StoreError(SQLITE_IOERR_WRITE, "disk I/O error").debug_text(),
            "Sqlite(SqliteFailure(Error { code: SystemIoFailure, extended_code: 778 }, "
            "Some(\"disk I/O error\")))");
}

}  // namespace
}  // namespace halvex
