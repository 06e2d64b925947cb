/*
 * Runs download_artifact end to end against a local TestHttpServer, with a real Store in a
 * temporary folder for each test and an EventBus that keeps every progress payload. The C
 * library's getaddrinfo is replaced for the whole program: names under held.test can be held until
 * a test lets them go, and names under missing.test fail, so tests can catch a download while its
 * name is being looked up. DownloadTest::serve installs a server whose optional tweak rewrites
 * single answers, chosen by their order of arrival. start_stalled_download leaves a download
 * parked partway through its transfer under the owner "old page", for the cancellation, waiting
 * and resuming cases. Free space, size ceilings, timeouts and the progress rate come in through
 * DownloadOptions, so the disk and timing cases need neither a full disk nor long waits. The
 * DownloadNetworkRules and DownloadChecksum tests call the address policy, proxy parsing, lookup
 * helpers and checksum_matches directly.
 */
#include "download/download.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "download/ca_bundle.h"
#include "download/name_lookup.h"
#include "download/test_http_server.h"
#include "store/blob_files.h"

namespace halvex::testing {

// Names under "held.test" resolve to 127.0.0.1, but only once the test lets them: lookups that are
// still in flight, whoever makes them. Names under "missing.test" do not resolve.
class HeldLookups {
 public:
  // A function-local static, so the getaddrinfo replacement and every test share one object, built
  // on first use; since C++11 that first build is safe even when several threads race to it.
  static HeldLookups& instance() {
    static HeldLookups lookups;
    return lookups;
  }
  // Clearing asked_ here means asked() lists only the names looked up since this hold began.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
    asked_.clear();
  }
  // The flag is cleared under the lock and the notify comes after unlocking; each thread blocked
  // in pass() then sees !held_ and returns.
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `count` lookups wait; false when they did not come within half a minute.
  bool wait_for_waiting(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate form survives spurious wakeups. At the timeout it answers the predicate's
    // value, so false means fewer than `count` lookups arrived.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= count; });
  }
  std::set<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Called from getaddrinfo on whichever thread does the lookup. It records the name and counts
  // itself as waiting, then notifies so that wait_for_waiting can see the new count, and then
  // blocks until release(). When nothing is held the wait returns at once, so the lookup goes
  // straight through but is still recorded.
  void pass(const std::string& name) {
    std::unique_lock lock(mutex_);
    asked_.insert(name);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Gates every pass(): while true, lookups of held.test names block.
  bool held_ = false;
  // The number of lookups blocked in pass() right now; wait_for_waiting compares against it.
  std::size_t waiting_ = 0;
  // A set, so a name looked up twice shows once in asked().
  std::set<std::string> asked_;
};

// Holds the lookups of "held.test" names for a scope.
struct HoldLookups {
  // The destructor releases even when a failed ASSERT leaves the test early, so threads blocked in
  // lookups can finish before the fixture is torn down.
  HoldLookups() { HeldLookups::instance().hold(); }
  ~HoldLookups() { HeldLookups::instance().release(); }
};

}  // namespace halvex::testing

// Stands in for the C library's lookup in this test program, libcurl's calls included.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // Finds, once, the next getaddrinfo in symbol lookup order (the C library's), because this
  // definition hides it from the whole program. memcpy copies the pointer's bits into a function
  // pointer, since a cast between object and function pointers is only conditionally supported.
  static const Lookup real = [] {
    Lookup function = nullptr;
    void* symbol = ::dlsym(RTLD_NEXT, "getaddrinfo");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  // A null node (a lookup by service alone) becomes an empty name, which matches neither domain,
  // so it reaches the real function with the caller's original null.
  const std::string_view name = node ? node : "";
  // Needs at least one character before the suffix: "artifact.missing.test" (21 characters) ends
  // with ".missing.test" (13), while "missing.test" alone (12) is too short to match.
  auto under = [&](std::string_view domain) {
    return name.size() > domain.size() && name.substr(name.size() - domain.size()) == domain;
  };
  if (under(".missing.test")) return EAI_NONAME;
  if (under(".held.test")) {
    halvex::testing::HeldLookups::instance().pass(std::string(name));
    return real("127.0.0.1", service, hints, found);
  }
  // Every other name, localhost included, resolves as usual.
  return real(node, service, hints, found);
}

namespace halvex {
namespace {

namespace fs = std::filesystem;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::TestHttpServer;

// A one-shot EVP_Digest: SHA-256 yields 32 bytes, written as 64 lower-case hex characters with the
// high nibble first, so byte 0x3c becomes "3c". The lower case is what outcome.blob.checksumSha256
// is compared against.
std::string sha256_hex_of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Each char goes through unsigned char because std::toupper is undefined for negative values other
// than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A fixed seed gives the same bytes on every run; only the low 8 bits of each 32-bit draw are
// kept.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// If the file cannot be opened, both iterators are already at the end, so a missing file reads as
// an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when the function returns.
void write_file(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// This process's descriptors that a program it starts would inherit, each with what it refers to.
std::map<int, std::string> inheritable_descriptors() {
  // Keyed by descriptor number, each mapped to its /proc link target.
  std::map<int, std::string> found;
  // On Linux /proc/self/fd holds one symbolic link for each open descriptor, named by its number.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    // fcntl fails for a descriptor closed after the listing; close-on-exec descriptors are not
    // passed on by exec. Both are skipped.
    if (flags < 0 || (flags & FD_CLOEXEC)) continue;
    std::error_code ignored;
    // A failed read of the link leaves an empty target instead of throwing.
    found[fd] = fs::read_symlink(entry.path(), ignored).string();
  }
  return found;
}

// Those the test runner handed to this process (its standard streams, maybe more).
const std::map<int, std::string> kStartedWith = inheritable_descriptors();

// Keeps every payload under a mutex, since download_artifact emits from its worker thread while
// the test thread reads. The EXPECT inside emit fails the test on any event other than
// "download-progress".
class RecordingEvents : public EventBus {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(event, "download-progress");
    payloads_.push_back(payload);
  }
  std::vector<Json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    payloads_.clear();
  }
  // Takes a locked copy through payloads() and filters it without holding the lock, keeping the
  // order of emission.
  std::vector<Json> of_phase(const std::string& phase) const {
    std::vector<Json> found;
    for (const auto& payload : payloads()) {
      if (payload["phase"] == phase) found.push_back(payload);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> payloads_;
};

// Clears the proxy variables for a test and puts them back afterwards.
class ProxyEnvironment {
 public:
  // Both cases of each variable, since the proxy helpers and libcurl read different ones.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // Saving and then unsetting each variable keeps the machine's own proxy settings from routing
  // test traffic through a proxy.
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  // Unsetting all eight first removes the variables a test set that were not set before; only then
  // are the saved values put back.
  ~ProxyEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

// 3 MiB + 123 = 3,145,851 bytes.
constexpr std::size_t kArtifactBytes = 3 * 1024 * 1024 + 123;

class DownloadTest : public ::testing::Test {
 protected:
  // The process id plus a per-process counter keeps folders of concurrent runs and of successive
  // tests apart; remove_all first clears what a crashed run with the same id left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halvex-download-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = Store::open(dir_);
    // Seed 7 gives every test the same artifact bytes.
    content_ = random_bytes(kArtifactBytes, 7);
  }
  void TearDown() override {
    // The store is closed before its folder is removed, so its files are no longer open when they
    // are deleted.
    store_.reset();
    fs::remove_all(dir_);
  }

  // Serves the artifact at /a (with ranges) and the cover at /cover; `tweak` may change an answer.
  void serve(std::function<void(const HttpRequest&, HttpResponse&, int index)> tweak = {}) {
    // request_index_ numbers requests in order of arrival from its current value; serve does not
    // reset it, which is why several tests set it to 0 before serving again. The tweak runs after
    // the default answer is built, so it may change or replace it.
    server_ = std::make_unique<TestHttpServer>([this, tweak](const HttpRequest& request) {
      const int index = request_index_++;
      HttpResponse response;
      if (request.target == "/a") {
        response = testing::range_response(content_, request);
      } else if (request.target == "/cover") {
        response.body = "cover image";
      } else {
        response.status = 404;
      }
      if (tweak) tweak(request, response, index);
      return response;
    });
    // Setting dev_origin to this server's origin lets plain http reach it; the five-second stall
    // limit ends stalled transfers quickly.
    options_.dev_origin = "http://localhost:" + std::to_string(server_->port());
    options_.stall_timeout_seconds = 5;
  }

  // The key is itemId + ":" + versionId, the same shape start_stalled_download rebuilds. Size and
  // checksum come from content_ at the time of the call, so a test that replaces content_ must do
  // so before calling this.
  DownloadRequest request(std::optional<std::string> thumbnail = std::nullopt) const {
    DownloadRequest r;
    r.key = "item/1:v 2";
    r.itemId = "item/1";
    r.versionId = "v 2";
    r.artifactId = "art";
    r.url = server_->url("/a");
    r.thumbnailUrl = std::move(thumbnail);
    r.totalBytes = static_cast<std::int64_t>(content_.size());
    r.checksumSha256 = sha256_hex_of(content_);
    r.mime = "video/webm";
    r.filename = "clip.webm";
    return r;
  }

  fs::path blobs() const { return store_->blobs_dir(); }
  // These three paths come from the same ids as the request, so tests can check exactly which of
  // the artifact's files remain.
  fs::path final_file() const { return blob_path(blobs(), "item/1", "v 2", "art"); }
  fs::path part_file() const { return part_path(blobs(), "item/1", "v 2", "art"); }
  fs::path cover_file() const { return thumb_path(blobs(), "item/1", "v 2", "art"); }

  // Runs a download that must fail and answers its sentence.
  std::string failure_of(const DownloadRequest& r, Ticket ticket = nullptr) {
    // A ticket is admitted only when the caller passed none; exceptions other than DownloadError
    // are not caught here.
    try {
      if (!ticket) ticket = store_->downloads().admit(r.key);
      download_artifact(ticket, r, *store_, events_, options_);
    } catch (const DownloadError& error) {
      return error.what();
    }
    // A success becomes a test failure, and its empty string also fails the rfind checks of
    // callers.
    ADD_FAILURE() << "the download succeeded";
    return {};
  }

  struct RunningDownload {
    DownloadRequest request;
    std::future<std::string> failure;
  };

  // Starts a download (of `version` of the item) whose first answer stalls after `bytes`, and
  // waits until they have arrived.
  RunningDownload start_stalled_download(std::int64_t bytes, const std::string& version = "v 2") {
    // Only the first request stalls, so a later request for the same file runs to the end.
    serve([bytes](const HttpRequest&, HttpResponse& response, int index) {
      if (index == 0) response.stall_after = bytes;
    });
    // With no interval every chunk emits, so the loop below sees the byte count as soon as it is
    // reached.
    options_.progress_interval = std::chrono::milliseconds(0);
    DownloadRequest r = request();
    r.key = r.itemId + ":" + version;
    r.versionId = version;
    // The owner "old page" is the one that cancel_owner and when_owner_idle address in later
    // tests.
    const Ticket ticket = store_->downloads().admit(r.key, "old page");
    auto running =
        std::async(std::launch::async, [this, r, ticket] { return failure_of(r, ticket); });
    // Polls every 5 ms. If the bytes never arrive, the download ends on its own, its future
    // becomes ready and the loop stops with a failure instead of spinning forever.
    while (events_.of_phase("downloading").empty() ||
           events_.of_phase("downloading").back()["bytesDone"] < bytes) {
      if (running.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) {
        ADD_FAILURE() << "the download ended before its first bytes arrived";
        break;
      }
    }
    return {r, std::move(running)};
  }

  // Shared by all fixture instances, so each test in the process gets its own folder.
  static inline int counter_ = 0;
  // The first non-static member: the variables are cleared before SetUp and restored only after
  // the server and store are gone.
  ProxyEnvironment proxies_;
  fs::path dir_;
  std::unique_ptr<Store> store_;
  std::string content_;
  std::unique_ptr<TestHttpServer> server_;
  // Atomic because the server's handler and the test thread both touch it.
  std::atomic<int> request_index_{0};
  RecordingEvents events_;
  DownloadOptions options_;
};

// Padding and upper case in the expected digest exercise checksum_matches, while the stored digest
// is the computed lower-case one.
TEST_F(DownloadTest, StoresVerifiedFileCoverAndIndexRowWithPhasesInOrder) {
  serve();
  DownloadRequest r = request(server_->url("/cover"));
  r.checksumSha256 = "  " + upper(r.checksumSha256) + "\n";

  const DownloadOutcome outcome = download_artifact(r, *store_, events_, options_);

  EXPECT_EQ(read_file(final_file()), content_);
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_EQ(outcome.blob.handle, final_file().string());
  EXPECT_EQ(outcome.blob.sizeBytes, static_cast<std::int64_t>(content_.size()));
  EXPECT_EQ(outcome.blob.checksumSha256, sha256_hex_of(content_));  // lower case
  EXPECT_EQ(outcome.blob.mime, "video/webm");
  EXPECT_EQ(outcome.blob.filename, "clip.webm");
  // verifiedAt holds seconds since the epoch as decimal text; 1.7e9 is only a lower bound.
  EXPECT_GT(std::stoll(outcome.blob.verifiedAt), 1'700'000'000);
  ASSERT_TRUE(outcome.thumbnailHandle.has_value());
  EXPECT_EQ(*outcome.thumbnailHandle, cover_file().string());
  EXPECT_EQ(read_file(cover_file()), "cover image");
  EXPECT_EQ(store_->list_blobs(), std::vector<StoredBlob>{outcome.blob});

  const auto payloads = events_.payloads();
  const auto total = content_.size();
  // At least connecting, one downloading, verifying and storing.
  ASSERT_GE(payloads.size(), 4u);
  EXPECT_EQ(payloads.front(),
            Json::parse(R"({"key":"item/1:v 2","phase":"connecting","bytesDone":0,"totalBytes":)" +
                        std::to_string(total) + "}"));
  // verifying and storing are always the last two events of a stored download.
  EXPECT_EQ(payloads[payloads.size() - 2]["phase"], "verifying");
  EXPECT_EQ(payloads.back()["phase"], "storing");
  EXPECT_EQ(payloads.back()["bytesDone"], total);
  const auto downloading = events_.of_phase("downloading");
  ASSERT_FALSE(downloading.empty());
  EXPECT_EQ(downloading.back()["bytesDone"], total);
  EXPECT_EQ(downloading.back()["totalBytes"], total);
}

TEST_F(DownloadTest, ResumesWith206AndRestartsWhenTheServerIgnoresTheRange) {
  constexpr std::size_t kPartBytes = 1024 * 1024 + 5;
  // Both passes share the fixture, so the request counter, the events and the server are renewed
  // for each pass.
  for (const bool honour_range : {true, false}) {
    SCOPED_TRACE(honour_range ? "206" : "200");
    request_index_ = 0;
    events_.clear();
    serve([&](const HttpRequest&, HttpResponse& response, int) {
      // HttpRequest{} carries no range, so range_response answers the whole file, as a server
      // ignoring Range would.
      if (!honour_range) response = testing::range_response(content_, HttpRequest{});
    });
    fs::create_directories(blobs());
    // Ignoring the range must rewrite the part from its first byte, so its old bytes are wrong.
    write_file(part_file(),
               honour_range ? content_.substr(0, kPartBytes) : std::string(kPartBytes, 'x'));

    download_artifact(request(), *store_, events_, options_);

    EXPECT_EQ(read_file(final_file()), content_);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    // Both passes asked to resume at 1,048,581 (1 MiB + 5); only the server's answer differs.
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kPartBytes) + "-");
    const auto first = events_.of_phase("downloading").front();
    // With a 206 the first count already includes the kept part; with a 200 the count starts again
    // from zero.
    if (honour_range) {
      EXPECT_GT(first["bytesDone"].get<std::uint64_t>(), kPartBytes);
    } else {
      EXPECT_LT(first["bytesDone"].get<std::uint64_t>(), kPartBytes);
    }
    // Ends this pass's server so that the next serve starts a fresh one.
    server_.reset();
  }
}

TEST_F(DownloadTest, CompletePartAnswered416IsDownloadedAgainFromZero) {
  serve();
  fs::create_directories(blobs());
  // The part already holds all 3,145,851 bytes, so the resume request "bytes=3145851-" starts past
  // the end.
  write_file(part_file(), content_);

  download_artifact(request(), *store_, events_, options_);

  EXPECT_EQ(read_file(final_file()), content_);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(content_.size()) + "-");
  // The second request carries no Range: the file is fetched again from its first byte.
  EXPECT_EQ(requests[1].range, std::nullopt);
}

TEST_F(DownloadTest, TwoMismatchesDeleteThePartAndNameBothDigests) {
  serve();
  DownloadRequest r = request();
  // The expected digest is of other data and in upper case, so the message shows it as given and
  // the computed one in lower case.
  r.checksumSha256 = upper(sha256_hex_of("something else"));

  EXPECT_EQ(failure_of(r),
            "checksum mismatch: expected " + r.checksumSha256 + ", got " + sha256_hex_of(content_));
  // Two full transfers: the first mismatch leads to one fresh download before the failure.
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_FALSE(fs::exists(final_file()));
  EXPECT_TRUE(store_->list_blobs().empty());
}

TEST_F(DownloadTest, DroppedConnectionIsRetriedFromZeroOnceThenFails) {
  for (const int drops : {1, 2}) {
    SCOPED_TRACE(drops);
    request_index_ = 0;
    serve([&](const HttpRequest&, HttpResponse& response, int index) {
      // With drops == 1 only the first answer is cut, after 1,048,593 bytes; with drops == 2 both
      // are.
      if (index < drops) response.drop_after = 1024 * 1024 + 17;
    });
    if (drops == 1) {
      download_artifact(request(), *store_, events_, options_);
      EXPECT_EQ(read_file(final_file()), content_);
      ASSERT_EQ(server_->requests().size(), 2u);
      // The retry sends no Range: the megabyte already received is not resumed.
      EXPECT_EQ(server_->requests()[1].range, std::nullopt);
    } else {
      // Removes the file the first pass stored, so this pass starts with nothing stored.
      fs::remove(final_file());
      EXPECT_EQ(failure_of(request()).rfind("network error: ", 0), 0u);
      // After the second drop the partial file is deleted.
      EXPECT_FALSE(fs::exists(part_file()));
    }
    server_.reset();
  }
}

TEST_F(DownloadTest, StalledTransferEndsAsNetworkError) {
  // libcurl averages the speed over a few seconds, so a stall right after the headers is the
  // quickest to see.
  serve([](const HttpRequest&, HttpResponse& response, int) { response.stall_after = 0; });
  options_.stall_timeout_seconds = 1;

  EXPECT_EQ(failure_of(request()).rfind("network error: ", 0), 0u);
  // The stall is retried once, like a dropped connection.
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_FALSE(fs::exists(part_file()));
}

TEST_F(DownloadTest, CancelReachesAStalledTransferKeepsThePartAndALaterDownloadResumes) {
  constexpr std::int64_t kSentBeforeStall = 1536 * 1024;
  auto [r, running] = start_stalled_download(kSentBeforeStall);
  // Cancels by key while the transfer waits on the stalled server.
  store_->downloads().cancel(r.key);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(running.get(), "download cancelled");
  // 1536 KiB = 1,572,864 bytes stay on disk after the cancellation.
  EXPECT_EQ(fs::file_size(part_file()), static_cast<std::uintmax_t>(kSentBeforeStall));
  EXPECT_EQ(server_->requests().size(), 1u);
  // The registry is empty once the cancelled download has returned.
  EXPECT_EQ(store_->downloads().size(), 0u);

  // A new download with its own ticket; the server's later answers do not stall.
  download_artifact(r, *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
  // The resume starts at byte 1,572,864, where the cancelled one stopped.
  EXPECT_EQ(server_->requests().back().range, "bytes=" + std::to_string(kSentBeforeStall) + "-");
}

TEST_F(DownloadTest, ReceivedBytesAreOnDiskWhileTheTransferRuns) {
  // A program killed mid-transfer keeps only what is in the file, so nothing waits in memory.
  constexpr std::int64_t kSentBeforeStall = 64 * 1024;
  auto [r, running] = start_stalled_download(kSentBeforeStall);
  // Checked before the cancel, while the transfer still waits: what arrived is already in the
  // file.
  EXPECT_EQ(fs::file_size(part_file()), static_cast<std::uintmax_t>(kSentBeforeStall));
  EXPECT_EQ(read_file(part_file()), content_.substr(0, kSentBeforeStall));
  store_->downloads().cancel(r.key);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(running.get(), "download cancelled");
}

// The web processes are started while downloads run: none may inherit the database, a partial
// file, a connection, or what a name's lookup holds open while it runs.
TEST_F(DownloadTest, NoDescriptorOfARunningDownloadIsLeftToAChildProcess) {
  auto [r, running] = start_stalled_download(64 * 1024);
  std::string closed;  // nothing listens there: the direct download ends at once
  {
    // Started and destroyed at once, so nothing listens on its port and connections there are
    // refused.
    TestHttpServer gone([](const HttpRequest&) { return HttpResponse{}; });
    closed = std::to_string(gone.port());
  }
  std::vector<std::future<std::string>> looking_up;
  {
    // Two downloads whose names are being looked up: one direct, one through a proxy, whose own
    // name is looked up (the address's is the proxy's to look up).
    testing::HoldLookups held;
    ::setenv("HTTPS_PROXY", ("http://proxy.held.test:" + std::to_string(server_->port())).c_str(),
             1);
    ::setenv("NO_PROXY", "direct.held.test", 1);
    for (const std::string host : {"direct.held.test", "proxied.held.test"}) {
      DownloadRequest other = r;
      other.itemId = host;
      other.key = host + ":" + other.versionId;
      other.url = "https://" + host + ":" + closed + "/a";
      looking_up.push_back(
          std::async(std::launch::async, [this, other] { return failure_of(other); }));
    }
    // Both lookups are blocked when the descriptors are checked, and the stalled download holds
    // its own files and connection.
    EXPECT_TRUE(testing::HeldLookups::instance().wait_for_waiting(2));
    store_->write_state(R"({"version":1})");  // the journal files open too
    // Any inheritable descriptor that was not open when the program started fails here.
    for (const auto& [fd, target] : inheritable_descriptors()) {
      EXPECT_TRUE(kStartedWith.count(fd)) << fd << " refers to " << target;
    }
    // proxied.held.test is not asked for locally: through an http proxy the target's name travels
    // in the CONNECT request.
    EXPECT_EQ(testing::HeldLookups::instance().asked(),
              (std::set<std::string>{"direct.held.test", "proxy.held.test"}));
  }
  // Once the hold ends at the scope above, the direct download is refused at the closed port, and
  // the proxied one gets the server's 404, since its CONNECT target is neither /a nor /cover.
  for (auto& download : looking_up) {
    ASSERT_EQ(download.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(download.get().rfind("network error: ", 0), 0u);
  }
  // The proxy was asked for the address by its name.
  bool tunnelled = false;
  for (const auto& request : server_->requests()) {
    // A CONNECT target has the form host:port.
    tunnelled |= request.method == "CONNECT" && request.target == "proxied.held.test:" + closed;
  }
  EXPECT_TRUE(tunnelled);
  // Ends the stalled download so the test can finish.
  store_->downloads().cancel(r.key);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(DownloadTest, ALookupThatDoesNotAnswerEndsByCancellationOrTheConnectionTimeLimit) {
  serve();
  // A one-second limit for connecting, the lookup included.
  options_.connect_timeout_seconds = 1;
  testing::HoldLookups held;
  DownloadRequest r = request();
  r.url = "https://artifact.held.test/a";
  const Ticket ticket = store_->downloads().admit(r.key);
  // Captures by reference; the future is waited for before these locals go away.
  auto cancelled = std::async(std::launch::async, [&] { return failure_of(r, ticket); });
  ASSERT_TRUE(testing::HeldLookups::instance().wait_for_waiting(1));
  // Cancelled while the lookup is still blocked: the result arrives without the lookup returning.
  store_->downloads().cancel(r.key);
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), "download cancelled");

  // The same request with a fresh ticket while names are still held ends with libcurl's resolve
  // timeout from the one-second limit. The blocked lookups resume when `held` goes out of scope.
  EXPECT_EQ(failure_of(r).rfind("network error: Resolving timed out after ", 0), 0u);
  EXPECT_FALSE(fs::exists(part_file()));
}

TEST_F(DownloadTest, ANameThatDoesNotResolveIsNamedInTheSentence) {
  serve();
  const std::string port = std::to_string(server_->port());
  DownloadRequest r = request();
  r.url = "https://artifact.missing.test:" + port + "/a";
  // The getaddrinfo replacement answers EAI_NONAME, and the sentence names the host.
  EXPECT_EQ(failure_of(r), "network error: Could not resolve host: artifact.missing.test");
  ::setenv("HTTPS_PROXY", "http://proxy.missing.test:3128", 1);
  // With the proxy variable set, the proxy's name is the one that fails and gets named.
  EXPECT_EQ(failure_of(r), "network error: Could not resolve proxy: proxy.missing.test");
  EXPECT_FALSE(fs::exists(part_file()));
}

TEST_F(DownloadTest, CancellationBeforeTheStartIsKeptAndAnEarlierOneIsForgotten) {
  serve();
  const DownloadRequest r = request();

  // Sent right after the command, before its task ran: the download must not start.
  const Ticket ticket = store_->downloads().admit(r.key);
  // Cancelled after admission but before the download began.
  store_->downloads().cancel(r.key);
  EXPECT_EQ(failure_of(r, ticket), "download cancelled");
  // No request reached the server.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_FALSE(fs::exists(part_file()));  // nothing arrived, nothing is left

  // Left over from an earlier download of the key: forgotten when the next one is asked for.
  download_artifact(r, *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
}

TEST_F(DownloadTest, NegativeTotalAndNoLengthReportTheBytesSoFar) {
  // No Content-Length, so nothing from the server gives the size either.
  serve([](const HttpRequest&, HttpResponse& response, int) { response.send_length = false; });
  options_.free_space_reserve = 1024 * 1024;  // whatever disk the test runs on
  DownloadRequest r = request();
  // A negative total is reported as 0 in the events.
  r.totalBytes = -5;

  download_artifact(r, *store_, events_, options_);

  EXPECT_EQ(events_.payloads().front()["totalBytes"], 0);
  for (const auto& event : events_.of_phase("downloading")) {
    // With the size unknown, each event reports bytesDone as the total as well.
    EXPECT_EQ(event["totalBytes"], event["bytesDone"]);
  }
  EXPECT_EQ(events_.of_phase("verifying").front()["totalBytes"], 0);
  EXPECT_EQ(read_file(final_file()), content_);
}

TEST_F(DownloadTest, FailedCoverLeavesNoCoverAndTheDownloadSucceeds) {
  serve([](const HttpRequest& request, HttpResponse& response, int) {
    // 5000 bytes, above the 4096-byte limit set below.
    if (request.target == "/big-cover") response.body = std::string(5000, 'c');
  });
  options_.max_cover_bytes = 4096;
  // Three covers that fail in different ways: a 404, one too large, and a file address.
  for (const std::string& cover : {server_->url("/missing"), server_->url("/big-cover"),
                                   std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(cover);
    const DownloadOutcome outcome = download_artifact(request(cover), *store_, events_, options_);
    EXPECT_EQ(outcome.thumbnailHandle, std::nullopt);
    EXPECT_FALSE(fs::exists(cover_file()));
    EXPECT_EQ(read_file(final_file()), content_);
  }
}

TEST_F(DownloadTest, IndexWriteFailureKeepsTheFile) {
  serve();
  sqlite3* db = nullptr;
  // Opens the store's database file directly and adds a trigger that aborts each insert into blobs
  // with that message.
  ASSERT_EQ(sqlite3_open((dir_ / "presenter.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON blobs "
                         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // The sqlite message follows "database error: " unchanged.
  EXPECT_EQ(failure_of(request()), "database error: disk is full");
  // The stored file stays in place though no row records it.
  EXPECT_EQ(read_file(final_file()), content_);
}

TEST_F(DownloadTest, FailedRenameKeepsTheVerifiedPartAndRecordsNothing) {
  serve();
  // A folder under the final name cannot be replaced by the file.
  fs::create_directories(final_file() / "occupied");

  // A cover is asked for, yet none is kept when the rename fails.
  const std::string failure = failure_of(request(server_->url("/cover")));

  EXPECT_EQ(failure.rfind("file system error: ", 0), 0u) << failure;
  // The verified bytes remain in the partial file.
  EXPECT_EQ(read_file(part_file()), content_);
  EXPECT_FALSE(fs::exists(cover_file()));
  EXPECT_TRUE(store_->list_blobs().empty());
  // The failure comes during storing, the last event sent.
  EXPECT_EQ(events_.payloads().back()["phase"], "storing");
}

TEST_F(DownloadTest, ASecondDownloadOfAKeyWaitsForTheFirstAndAGonePageCancelsItsOwn) {
  constexpr std::int64_t kSentBeforeStall = 1024 * 1024;
  auto [r, old_page] = start_stalled_download(kSentBeforeStall);
  // The reloaded page asks for the same artifact while the old page's download still runs.
  const Ticket ticket = store_->downloads().admit(r.key, "new page");
  auto new_page = std::async(std::launch::async, [this, r, ticket] {
    return download_artifact(ticket, r, *store_, events_, options_);
  });
  // Still waiting after 300 ms, and no second request was made.
  EXPECT_EQ(new_page.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(server_->requests().size(), 1u);  // it waits; the partial file is not shared

  // cancel_owner ends only tickets admitted for "old page".
  store_->downloads().cancel_owner("old page");
  ASSERT_EQ(old_page.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(old_page.get(), "download cancelled");
  ASSERT_EQ(new_page.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(new_page.get().blob.checksumSha256, sha256_hex_of(content_));
  EXPECT_EQ(read_file(final_file()), content_);
  ASSERT_EQ(server_->requests().size(), 2u);
  // The new page resumes from the megabyte the old page left.
  EXPECT_EQ(server_->requests()[1].range, "bytes=" + std::to_string(kSentBeforeStall) + "-");
}

// A crashed page is loaded again only once its downloads have ended.
TEST_F(DownloadTest, AGonePagesDownloadsCanBeAwaitedUntilTheyEnd) {
  auto [r, running] = start_stalled_download(64 * 1024);
  bool other_page = false;
  // An owner with no downloads gets its callback at once, during the call.
  store_->downloads().when_owner_idle("another page", [&] { other_page = true; });
  EXPECT_TRUE(other_page);
  std::promise<void> ended;
  store_->downloads().when_owner_idle("old page", [&] { ended.set_value(); });
  auto old_page = ended.get_future();
  // The old page's download still runs, so its callback has not fired.
  EXPECT_EQ(old_page.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  store_->downloads().cancel_owner("old page");
  ASSERT_EQ(old_page.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // By the time the callback fired, the registry was empty.
  EXPECT_EQ(store_->downloads().size(), 0u);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(DownloadTest, APartialFileLockedByAnotherCopyIsLeftAloneUntilReleased) {
  serve();
  fs::create_directories(blobs());
  write_file(part_file(), content_.substr(0, 4096));
  // Another running copy of the program downloads the same artifact.
  const int other = ::open(part_file().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);

  auto running = std::async(std::launch::async, [this] {
    return download_artifact(request(), *store_, events_, options_);
  });
  // The download waits on the lock: no request, and the part is untouched.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(read_file(part_file()), content_.substr(0, 4096));

  // The other copy finishes: it renames its partial file, then lets go. What it renamed is not
  // this download's to write.
  write_file(part_file(), content_);
  fs::rename(part_file(), final_file());
  ::close(other);
  // Closing the descriptor released the lock, and the waiting download went on.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(running.get().blob.sizeBytes, static_cast<std::int64_t>(content_.size()));
  EXPECT_EQ(read_file(final_file()), content_);
  ASSERT_EQ(server_->requests().size(), 1u);
  // A new partial file, fetched from zero.
  EXPECT_EQ(server_->requests()[0].range, std::nullopt);  // a new partial file, from zero
}

TEST_F(DownloadTest, ANewVersionsDownloadRemovesWhatEarlierVersionsLeftUnlessItIsHeld) {
  // A program ended while version 1 downloaded; version 0's download is still running.
  const fs::path earlier = part_path(blobs(), "item/1", "v 1", "art");
  const fs::path earlier_cover = thumb_part_path(blobs(), "item/1", "v 1", "art");
  const fs::path running = part_path(blobs(), "item/1", "v 0", "art");
  const fs::path other_item = part_path(blobs(), "item/2", "v 1", "art");
  const fs::path stored = blob_path(blobs(), "item/1", "v 1", "art");
  fs::create_directories(blobs());
  for (const auto& p : {earlier, earlier_cover, running, other_item, stored}) {
    write_file(p, "partial");
  }
  // The lock on version 0's part stands for a download still running in another copy.
  const int holder = ::open(running.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  store_ = setup_store(dir_);  // the program starts again
  // In this run, version 1b's download was cancelled part-way.
  auto [cancelled, answer] = start_stalled_download(4096, "v 1b");
  store_->downloads().cancel(cancelled.key);
  ASSERT_EQ(answer.get(), "download cancelled");
  const fs::path this_run = part_path(blobs(), "item/1", "v 1b", "art");
  ASSERT_TRUE(fs::exists(this_run));
  // Put there by no download of this program: a download does not look through the folder for it.
  const fs::path unknown = part_path(blobs(), "item/1", "v 1c", "art");
  write_file(unknown, "partial");

  // Downloading "v 2" is what sets off the removal.
  const DownloadOutcome outcome = download_artifact(request(), *store_, events_, options_);
  EXPECT_EQ(read_file(outcome.blob.handle), content_);
  // Removed: version 1's part and cover part, and this run's cancelled "v 1b" part; kept: the
  // locked part, item/2's part, the stored file and the "v 1c" part.
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_FALSE(fs::exists(earlier_cover));
  EXPECT_FALSE(fs::exists(this_run));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other_item));
  EXPECT_TRUE(fs::exists(stored));  // a stored earlier version stays until the item goes
  EXPECT_TRUE(fs::exists(unknown));
  ::close(holder);

  // What the download writes is the user's alone.
  struct stat info {};
  // The mask 07777 keeps the permission and special bits; 0600 is read and write for the owner
  // only.
  ASSERT_EQ(::stat(outcome.blob.handle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(DownloadTest, AHostileLengthIsRefusedBeforeAnyByteIsWritten) {
  // A 206 whose length overflows when added to the resume point, then a whole answer.
  serve([](const HttpRequest& request, HttpResponse& response, int) {
    // Only requests with a Range get the huge length, so the whole-file retry is answered
    // normally.
    if (request.range) {
      response.send_length = false;
      // 9,223,372,036,854,775,800 is 7 below the int64 maximum; adding the 1,048,576-byte resume
      // point would overshoot it by 1,048,569.
      response.headers.emplace_back("Content-Length", "9223372036854775800");
    }
  });
  fs::create_directories(blobs());
  write_file(part_file(), content_.substr(0, 1024 * 1024));

  download_artifact(request(), *store_, events_, options_);

  EXPECT_EQ(read_file(final_file()), content_);
  // The refused 206, then one whole-file request.
  ASSERT_EQ(server_->requests().size(), 2u);
  // Nothing of the refused answer was taken: the bar only moves forwards.
  std::uint64_t last = 0;
  // Each count is at least the one before it.
  for (const auto& event : events_.of_phase("downloading")) {
    EXPECT_GE(event["bytesDone"].get<std::uint64_t>(), last);
    last = event["bytesDone"].get<std::uint64_t>();
  }
}

TEST_F(DownloadTest, AServerSendingFarMoreThanTheFileIsStoppedAndLeavesNothing) {
  // A 10-byte artifact; the server sends 64 MiB without end, or announces 8 GiB, to a disk with
  // 256 MiB free: a refusal, not a full disk.
  content_ = "ten bytes!";
  options_.progress_interval = std::chrono::milliseconds(0);
  // The disk reports 256 MiB free, whatever the file holds.
  options_.free_space = [](const fs::path&) { return std::uint64_t{256} * 1024 * 1024; };
  constexpr std::int64_t kSent = 64 * 1024 * 1024;
  // 10 + 1,048,576 = 1,048,586, the bound named in the first failure message.
  constexpr std::int64_t kBound = 10 + 1024 * 1024;
  struct Case {
    const char* name;
    std::optional<std::string> announced;
    std::string failure;
  };
  const Case cases[] = {
      {"endless chunked body", std::nullopt,
       "network error: the server sent more than 1048586 bytes for a file of 10 bytes"},
      {"8 GiB announced", "8589934592",
       "network error: the server announced 8589934592 bytes for a file of 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // A 64 KiB body repeated up to 64 MiB; in the announced case only the given Content-Length is
    // sent.
    serve([&](const HttpRequest&, HttpResponse& response, int) {
      response.body = std::string(64 * 1024, 'x');
      response.repeat_up_to = kSent;
      if (c.announced) {
        response.send_length = false;
        response.headers.emplace_back("Content-Length", *c.announced);
      }
    });

    EXPECT_EQ(failure_of(request()), c.failure);

    std::uint64_t written = 0;
    for (const auto& event : events_.of_phase("downloading")) {
      written = std::max(written, event["bytesDone"].get<std::uint64_t>());
    }
    // No more than the bound was ever written.
    EXPECT_LE(written, static_cast<std::uint64_t>(kBound));
    if (c.announced) {
      EXPECT_EQ(written, 0u);  // refused before a byte was written
    }
    // Two transfers each: the refusal is retried once before failing.
    EXPECT_EQ(server_->requests().size(), 2u);
    EXPECT_FALSE(fs::exists(part_file()));
    EXPECT_FALSE(fs::exists(final_file()));
    EXPECT_TRUE(store_->list_blobs().empty());
    server_.reset();
  }

  // A little more than the request said, without a length: still stored, and the bar grows with
  // what arrived.
  content_ = random_bytes(kArtifactBytes, 5);
  events_.clear();
  serve([](const HttpRequest&, HttpResponse& response, int) { response.send_length = false; });
  DownloadRequest r = request();
  // The request says 3,141,755 bytes while 3,145,851 arrive.
  r.totalBytes -= 4096;
  download_artifact(r, *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
  const auto last = events_.of_phase("downloading").back();
  // The last event reports the size that actually arrived as the total.
  EXPECT_EQ(last["bytesDone"], content_.size());
  EXPECT_EQ(last["totalBytes"], content_.size());
}

TEST_F(DownloadTest, ARefusedAnnouncementCostsNoByteAlreadyOnDisk) {
  // 4 KiB of the file from an earlier run; the server ignores the range and announces 8 GiB, on a
  // disk with 64 MiB free. The download is cancelled as the answer comes, so nothing after the
  // refusal touches the partial file.
  options_.free_space = [](const fs::path&) { return std::uint64_t{64} * 1024 * 1024; };
  fs::create_directories(blobs());
  write_file(part_file(), content_.substr(0, 4096));
  const std::string key = "item/1:v 2";
  const Ticket ticket = store_->downloads().admit(key);
  serve([&](const HttpRequest&, HttpResponse& response, int) {
    // Cancels from inside the handler, before the answer is sent, so the refusal meets a cancelled
    // ticket and no retry follows.
    store_->downloads().cancel(key);
    response = testing::range_response(content_, HttpRequest{});
    response.send_length = false;
    response.headers.emplace_back("Content-Length", "8589934592");
  });
  EXPECT_EQ(failure_of(request(), ticket), "download cancelled");
  // The part still holds its 4096 original bytes.
  EXPECT_EQ(read_file(part_file()).size(), 4096u);
  EXPECT_TRUE(read_file(part_file()) == content_.substr(0, 4096));
  EXPECT_TRUE(events_.of_phase("downloading").empty());

  // Its partial file's bytes count as free when the server sends the whole file again: 3 MiB
  // fit where 2 MiB are free and 1 MiB is held.
  fs::remove(part_file());
  write_file(part_file(), content_.substr(0, 1024 * 1024));
  // Counting the part, 2,101,248 + 1,048,576 = 3,149,824 bytes are available for 3,145,851 needed,
  // with 3,973 to spare; without it, 2,101,248 would be too few.
  options_.free_space = [](const fs::path&) { return std::uint64_t{2} * 1024 * 1024 + 4096; };
  serve([&](const HttpRequest&, HttpResponse& response, int) {
    response = testing::range_response(content_, HttpRequest{});
  });
  // One request: the whole file arrived in the first answer.
  download_artifact(request(), *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(DownloadTest, AFileOfUnknownSizeStopsAtTheCeilingOrTheDisksReserve) {
  // The request gives no size and the server sends 64 MiB without end; the disk has 256 MiB free
  // or, as the file grows, only its reserve left.
  options_.progress_interval = std::chrono::milliseconds(0);
  options_.unknown_size_ceiling = 4 * 1024 * 1024;
  options_.free_space_reserve = 8 * 1024 * 1024;
  constexpr std::int64_t kSent = 64 * 1024 * 1024;
  constexpr std::uint64_t kRoomy = std::uint64_t{256} * 1024 * 1024;
  // 8 MiB + 2 MiB = 10,485,760 bytes: room for 2 MiB beyond the reserve.
  const std::uint64_t tight = options_.free_space_reserve + 2 * 1024 * 1024;
  struct Case {
    const char* name;
    std::uint64_t free_at_start;
    bool chunked;
    std::int64_t most_written;
    std::string failure;
  };
  const Case cases[] = {
      {"ceiling, chunked", kRoomy, true, 4 * 1024 * 1024,
       "network error: the server sent more than 4194304 bytes for a file of unknown size"},
      {"ceiling, bare body", kRoomy, false, 4 * 1024 * 1024,
       "network error: the server sent more than 4194304 bytes for a file of unknown size"},
      {"reserve", tight, true, 2 * 1024 * 1024,
       "file system error: not enough free space on the disk: a file of unknown size stopped at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // Free space shrinks as the part grows; min keeps the unsigned subtraction from wrapping, and
    // a missing part counts as 0.
    options_.free_space = [&](const fs::path&) -> std::optional<std::uint64_t> {
      std::error_code missing;
      const auto held = fs::file_size(part_file(), missing);
      return c.free_at_start - (missing ? 0 : std::min<std::uint64_t>(held, c.free_at_start));
    };
    serve([&](const HttpRequest&, HttpResponse& response, int) {
      response.body = std::string(64 * 1024, 'x');
      response.repeat_up_to = kSent;
      // The case's flag decides whether the server sends a length.
      response.send_length = c.chunked;
    });
    DownloadRequest r = request();
    // 0 gives no size, so the ceiling and reserve rules apply.
    r.totalBytes = 0;

    const std::string failure = failure_of(r);
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;

    std::uint64_t written = 0;
    for (const auto& event : events_.of_phase("downloading")) {
      written = std::max(written, event["bytesDone"].get<std::uint64_t>());
    }
    // At most 4 MiB for the ceiling cases; at most 2 MiB for the reserve case, 10 MiB free minus
    // the 8 MiB reserve.
    EXPECT_LE(written, static_cast<std::uint64_t>(c.most_written));
    EXPECT_FALSE(fs::exists(part_file()));
    EXPECT_FALSE(fs::exists(final_file()));
    EXPECT_TRUE(store_->list_blobs().empty());
    server_.reset();
  }

  // An announced length is held to the same: past the ceiling, or more than the disk keeps.
  for (const auto& [announced, failure] : std::vector<std::pair<std::string, std::string>>{
           {"8589934592",
            "network error: the server announced 8589934592 bytes for a file of "
            "unknown size"},
           {"3145728",
            "file system error: not enough free space on the disk: 3145728 more bytes "
            "are needed and 2097152 are free beyond the 8388608 kept free"}}) {
    SCOPED_TRACE(announced);
    // Free is 10,485,760 bytes: 2,097,152 beyond the 8 MiB reserve. 8 GiB passes the 4 MiB ceiling
    // and is refused as a network error; 3 MiB is under the ceiling but more than 2 MiB, so it
    // fails for space.
    options_.free_space = [&](const fs::path&) -> std::optional<std::uint64_t> { return tight; };
    serve([&](const HttpRequest&, HttpResponse& response, int) {
      response.send_length = false;
      response.headers.emplace_back("Content-Length", announced);
    });
    DownloadRequest r = request();
    r.totalBytes = 0;
    EXPECT_EQ(failure_of(r), failure);
    EXPECT_FALSE(fs::exists(part_file()));
    server_.reset();
  }

  // A file of unknown size that fits is stored.
  options_.free_space = {};
  // Free space is read from statvfs again, and the ceiling is raised to 64 MiB so the 3 MiB file
  // fits.
  options_.unknown_size_ceiling = 64 * 1024 * 1024;
  // The artifact is sent whole without a length.
  serve([](const HttpRequest&, HttpResponse& response, int) { response.chunked = true; });
  DownloadRequest r = request();
  r.totalBytes = 0;
  download_artifact(r, *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
}

TEST_F(DownloadTest, AFullDiskEndsWithoutASecondTransfer) {
  // More than any disk holds, announced by the request: refused before anything is sent, and a
  // partial file from an earlier run is kept.
  serve();
  fs::create_directories(blobs());
  write_file(part_file(), content_.substr(0, 4096));
  DownloadRequest huge = request();
  // 2^60 = 1,152,921,504,606,846,976 bytes.
  huge.totalBytes = std::int64_t{1} << 60;
  EXPECT_EQ(failure_of(huge).rfind("file system error: not enough free space on the disk: ", 0),
            0u);
  // Refused before any request was made.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(read_file(part_file()), content_.substr(0, 4096));
  fs::remove(part_file());

  // The server's answer announces a little more than the request said (what may still verify),
  // more than the disk holds: one transfer only.
  request_index_ = 0;
  // Free is 3,149,947 bytes, while the server announces 3,154,043.
  options_.free_space = [&](const fs::path&) { return std::uint64_t{content_.size() + 4096}; };
  serve([&](const HttpRequest&, HttpResponse& response, int) {
    response.send_length = false;
    response.headers.emplace_back("Content-Length", std::to_string(content_.size() + 8192));
  });
  EXPECT_EQ(failure_of(request()), "file system error: not enough free space on the disk: " +
                                       std::to_string(content_.size() + 8192) +
                                       " more bytes are needed and " +
                                       std::to_string(content_.size() + 4096) + " are free");
  // One transfer: a shortage of space is not retried.
  EXPECT_EQ(server_->requests().size(), 1u);
  options_.free_space = {};

  // A write the file system refuses part-way (here a file-size limit): one transfer only.
  request_index_ = 0;
  serve();
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignored, the
  // write fails with EFBIG instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // A 1 MiB soft limit, put back right after the call.
  small.rlim_cur = 1024 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string failure = failure_of(request());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(failure, "file system error: " + std::system_category().message(EFBIG));
  // One transfer, and the partial file is removed.
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_TRUE(store_->list_blobs().empty());
}

TEST_F(DownloadTest, ANewCoverReplacesTheOldOneWholeAndLeavesNoTemporaryFile) {
  std::string cover_bytes = "first cover";
  // cover_bytes is captured by reference, so changing it changes the next answer.
  serve([&](const HttpRequest& request, HttpResponse& response, int) {
    if (request.target == "/cover") response.body = cover_bytes;
  });
  download_artifact(request(server_->url("/cover")), *store_, events_, options_);
  // Someone (the asset server) is reading the cover when a new download replaces it.
  std::ifstream reader(cover_file(), std::ios::binary);
  // The next download answers with a different cover.
  cover_bytes = "second cover";
  download_artifact(request(server_->url("/cover")), *store_, events_, options_);

  // The open reader still sees the old bytes, so the cover was replaced by another file rather
  // than rewritten in place.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "first cover");
  EXPECT_EQ(read_file(cover_file()), "second cover");
  // Exactly two entries, the artifact and its cover: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(blobs()), fs::directory_iterator()), 2);
}

TEST_F(DownloadTest, RefusesAddressesOtherThanHttpsAndTheDevelopmentServerRedirectsIncluded) {
  // Its origin is not the development origin, so plain http to it is refused.
  TestHttpServer other([](const HttpRequest&) { return HttpResponse{}; });
  serve([&](const HttpRequest& request, HttpResponse& response, int) {
    if (request.target == "/to-file") {
      response = HttpResponse::redirect(302, "file:///etc/hostname");
    } else if (request.target == "/to-other") {
      response = HttpResponse::redirect(307, other.url("/a"));
    } else if (request.target == "/to-a") {
      response = HttpResponse::redirect(301, "/a");
    }
  });
  // Five addresses refused directly or through a redirect.
  for (const std::string& url :
       {std::string("file:///etc/hostname"), other.url("/a"), std::string("ftp://127.0.0.1/a"),
        server_->url("/to-file"), server_->url("/to-other")}) {
    SCOPED_TRACE(url);
    DownloadRequest r = request();
    r.url = url;
    EXPECT_EQ(failure_of(r).rfind("network error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(final_file()));
  }
  // The other server was never contacted, not even through a redirect.
  EXPECT_TRUE(other.requests().empty());

  // A relative redirect on the same origin is followed and stored.
  DownloadRequest redirected = request();
  redirected.url = server_->url("/to-a");
  download_artifact(redirected, *store_, events_, options_);
  EXPECT_EQ(read_file(final_file()), content_);
}

TEST_F(DownloadTest, ARedirectIsFollowedWhateverItsBody) {
  // Storage servers and content networks answer with a short page beside the Location header.
  const std::string page = "<html><body>Moved <a href=\"/a\">here</a></body></html>";
  struct Case {
    const char* name;
    int status;
    bool chunked;
  };
  // Each redirect status, some with chunked bodies.
  const Case cases[] = {
      {"302 with a page", 302, false}, {"302 with a chunked page", 302, true},
      {"301 with a page", 301, false}, {"303 with a page", 303, false},
      {"307 with a page", 307, false}, {"308 with a chunked page", 308, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous pass's file, so each pass must store it anew.
    fs::remove(final_file());
    serve([&](const HttpRequest& request, HttpResponse& response, int) {
      if (request.target == "/moved") {
        response = HttpResponse::redirect(c.status, "/a");
        response.body = page;
        response.chunked = c.chunked;
      }
    });
    DownloadRequest r = request();
    r.url = server_->url("/moved");
    download_artifact(r, *store_, events_, options_);
    EXPECT_EQ(read_file(final_file()), content_);
    ASSERT_EQ(server_->requests().size(), 2u);
    // The followed request is a GET.
    EXPECT_EQ(server_->requests()[1].method, "GET");
    server_.reset();
  }

  // With a body too, a redirect to another scheme or origin is refused and a loop ends.
  TestHttpServer other([](const HttpRequest&) { return HttpResponse{}; });
  serve([&](const HttpRequest& request, HttpResponse& response, int) {
    // Every target other than the two named ones redirects to /loop, which redirects to itself.
    const std::string to = request.target == "/to-file"    ? "file:///etc/hostname"
                           : request.target == "/to-other" ? other.url("/a")
                                                           : "/loop";
    response = HttpResponse::redirect(302, to);
    response.body = page;
  });
  // Each failure names the refused scheme, or repeats libcurl's redirect-limit message.
  for (const auto& [path, failure] : std::map<std::string, std::string>{
           {"/to-file", "network error: refused the file address: downloads need https"},
           {"/to-other", "network error: refused the http address: downloads need https"},
           {"/loop", "network error: Number of redirects hit maximum amount"}}) {
    SCOPED_TRACE(path);
    DownloadRequest r = request();
    r.url = server_->url(path);
    EXPECT_EQ(failure_of(r), failure);
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_FALSE(fs::exists(part_file()));
}

TEST_F(DownloadTest, ProgressIsSentAtABoundedRateWithTheFirstAndLastChunk) {
  content_ = random_bytes(16 * 1024 * 1024, 3);
  serve();
  // An hour between events leaves only the first and the last.
  options_.progress_interval = std::chrono::hours(1);

  download_artifact(request(), *store_, events_, options_);

  const auto downloading = events_.of_phase("downloading");
  // Two events: the first and last chunks.
  ASSERT_EQ(downloading.size(), 2u);  // libcurl delivered hundreds of chunks
  // The first event comes with the first chunk, at most 512 KiB in.
  EXPECT_LE(downloading[0]["bytesDone"].get<std::uint64_t>(), 512u * 1024);
  EXPECT_EQ(downloading[1]["bytesDone"], content_.size());
}

TEST_F(DownloadTest, UpperCaseHttpProxyVariableIsUsed) {
  // Nothing listens at the address itself: only the proxy can answer.
  int port = 0;
  {
    // Started and destroyed, so nothing listens at this port.
    TestHttpServer closed([](const HttpRequest&) { return HttpResponse{}; });
    port = closed.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/a";
  // Acts as the proxy: a request through a proxy names the whole URL as its target.
  server_ = std::make_unique<TestHttpServer>([&](const HttpRequest& request) {
    return request.target == url ? testing::range_response(content_, request)
                                 : HttpResponse::status_only(404);
  });
  ::setenv("HTTP_PROXY", server_->origin().c_str(), 1);
  options_.dev_origin = "http://localhost:" + std::to_string(port);
  DownloadRequest r = request();
  r.url = url;

  download_artifact(r, *store_, events_, options_);

  EXPECT_EQ(read_file(final_file()), content_);
  // The one request reached the proxy.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST(DownloadNetworkRules, AddressPolicy) {
  // A development origin allows plain http to it; a shipped https origin does not.
  const download::AddressPolicy dev("http://localhost:3000");
  const download::AddressPolicy shipped("https://library.example.com");
  struct Case {
    const download::AddressPolicy& policy;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {dev, "https://cdn.example.com/a?sig=1", true},
      {dev, "http://localhost:3000/a", true},
      {dev, "http://127.0.0.1:3000/a", true},
      {dev, "http://[::1]:3000/a", true},
      {dev, "HTTP://LOCALHOST:3000/a", true},
      {dev, "http://localhost:3001/a", false},
      {dev, "http://localhost/a", false},
      {dev, "http://example.com:3000/a", false},
      {dev, "file:///etc/passwd", false},
      {dev, "not an address", false},
      {shipped, "https://library.example.com/a", true},
      {shipped, "http://localhost:3000/a", false},
      {shipped, "http://library.example.com/a", false},
  };
  for (const auto& c : cases) {
    // refusal gives a reason when the address is refused; no value means allowed.
    EXPECT_EQ(!c.policy.refusal(c.url).has_value(), c.allowed) << c.url;
  }
}

TEST(DownloadNetworkRules, ProxiesComeFromEitherCaseOfTheVariables) {
  ProxyEnvironment clean;
  // With no variable set the answer is empty.
  EXPECT_EQ(download::proxy_from_environment("http"), "");
  ::setenv("HTTP_PROXY", "http://upper:1", 1);
  ::setenv("ALL_PROXY", "socks5://all:2", 1);
  // Only upper-case variables so far: HTTP_PROXY for http, and ALL_PROXY for https, which has none
  // of its own.
  EXPECT_EQ(download::proxy_from_environment("http"), "http://upper:1");
  EXPECT_EQ(download::proxy_from_environment("https"), "socks5://all:2");
  ::setenv("http_proxy", "http://lower:3", 1);
  ::setenv("HTTPS_PROXY", "http://secure:4", 1);
  // The lower-case http_proxy now wins over HTTP_PROXY, and HTTPS_PROXY over ALL_PROXY.
  EXPECT_EQ(download::proxy_from_environment("http"), "http://lower:3");
  EXPECT_EQ(download::proxy_from_environment("https"), "http://secure:4");
}

TEST(DownloadNetworkRules, ProxyAddressesAsLibcurlReadsThem) {
  struct Proxy {
    std::string proxy;
    std::string scheme;
    std::string host;
    long port;
    bool local;
  };
  // Without a scheme, http is assumed; without a port, https gets 443 and the others 1080.
  // Credentials are dropped and IPv6 brackets removed. socks4 and socks5 have the target looked up
  // locally; socks5h and http do not.
  const Proxy proxies[] = {
      {"proxy.example:3128", "http", "proxy.example", 3128, false},
      {"http://proxy.example", "http", "proxy.example", 1080, false},
      {"https://proxy.example", "https", "proxy.example", 443, false},
      {"socks5://user:pw@proxy.example:9050", "socks5", "proxy.example", 9050, true},
      {"socks4://proxy.example", "socks4", "proxy.example", 1080, true},
      {"socks5h://proxy.example", "socks5h", "proxy.example", 1080, false},
      {"http://[::1]:8080", "http", "::1", 8080, false},
  };
  for (const auto& c : proxies) {
    const auto address = download::parse_proxy(c.proxy);
    ASSERT_TRUE(address.has_value()) << c.proxy;
    EXPECT_EQ(address->scheme, c.scheme) << c.proxy;
    EXPECT_EQ(address->host, c.host) << c.proxy;
    EXPECT_EQ(address->port, c.port) << c.proxy;
    EXPECT_EQ(address->target_looked_up_locally(), c.local) << c.proxy;
  }
  // An unsupported scheme gives no value.
  EXPECT_FALSE(download::parse_proxy("gopher://proxy.example").has_value());

  // Address literals, localhost names and the empty name need no lookup.
  for (const std::string name : {"127.0.0.1", "[::1]", "localhost", "cdn.localhost", ""}) {
    EXPECT_FALSE(download::needs_lookup(name)) << name;
  }
  EXPECT_TRUE(download::needs_lookup("cdn.example.com"));
  // libcurl's CURLOPT_RESOLVE entry form: host, port, then comma-separated addresses.
  EXPECT_EQ(download::resolve_entry("cdn.example.com", 443, {"192.0.2.1", "[2001:db8::1]"}),
            "cdn.example.com:443:192.0.2.1,[2001:db8::1]");
}

// Takes any answer and keeps nothing.
class IgnoringSink final : public download::ResponseSink {
 public:
  // Accepts any status and length, throws away each body chunk, and never asks to stop.
  bool begin(long, std::int64_t) override { return true; }
  bool body(const char*, std::size_t) override { return true; }
  bool keep_going() override { return true; }
};

TEST(DownloadNetworkRules, NoProxyIsReadAsTheMachinesLibcurlReadsIt) {
  ProxyEnvironment clean;
  TestHttpServer proxy([](const HttpRequest&) { return HttpResponse{}; });
  int closed = 0;  // nothing listens there: only the proxy answers
  {
    TestHttpServer gone([](const HttpRequest&) { return HttpResponse{}; });
    closed = gone.port();
  }
  ::setenv("http_proxy", proxy.origin().c_str(), 1);
  // Whether the request `fetch` makes reached the proxy.
  auto proxied = [&](const std::function<void()>& fetch) {
    // Counts the proxy's requests before and after, so a request that reached it raises the count.
    const std::size_t before = proxy.requests().size();
    fetch();
    return proxy.requests().size() > before;
  };
  struct Case {
    std::string host;
    std::string no_proxy;
  };
  // Exact hosts, CIDR ranges valid and malformed, a wildcard, comma- and space-separated lists,
  // trailing and leading dots, IPv6 forms, and an empty list.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.0/8"},
      {"127.0.0.1", "127.0.0.0/8x"},
      {"127.0.0.1", "127.0.0.1/"},
      {"127.0.0.1", "127.0.0.1/33"},
      {"127.0.0.1", "10.0.0.0/8"},
      {"127.0.0.1", "127.0"},
      {"127.0.0.1", "*"},
      {"127.0.0.1", "a.test, 127.0.0.1"},
      {"[::1]", "::1"},
      {"[::1]", "[::1]"},
      {"[::1]", "::1/128"},
      {"[::1]", "::/0"},
      {"[::1]", "::1/64"},
      {"[::1]", "::2/127"},
      {"localhost", "localhost"},
      {"localhost", "LOCALHOST."},
      {"localhost", ".localhost"},
      {"localhost", "other.test localhost"},
      {"cdn.missing.test", "missing.test"},
      {"cdn.missing.test", ".missing.test"},
      {"cdn.missing.test", "*.missing.test"},
      {"cdn.missing.test", "cdn.missing.test.other"},
      {"cdn.missing.test", ""},
  };
  for (const auto& c : cases) {
    const std::string url = "http://" + c.host + ":" + std::to_string(closed) + "/a";
    ::setenv("NO_PROXY", c.no_proxy.c_str(), 1);
    // A plain libcurl handle with an explicit proxy and no CURLOPT_NOPROXY, so libcurl applies
    // NO_PROXY from the environment itself.
    const bool by_libcurl = proxied([&] {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.origin().c_str());
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
      curl_easy_perform(easy);
      curl_easy_cleanup(easy);
    });
    // The same URL through http_get, which has to reach the same choice.
    const bool by_the_download = proxied([&] {
      IgnoringSink sink;
      download::FetchSettings settings;
      settings.connect_timeout_seconds = 10;
      download::http_get(url, settings, sink);
    });
    // Only agreement is checked: whatever the installed libcurl decides is expected of the
    // download too.
    EXPECT_EQ(by_the_download, by_libcurl) << c.host << " with NO_PROXY=" << c.no_proxy;
  }
}

TEST(DownloadNetworkRules, RootCertificatesAreCompiledIn) {
  // The first 27 characters are the PEM certificate header.
  const std::string_view bundle = download::embedded_ca_bundle();
  EXPECT_GT(bundle.size(), 10'000u);
  EXPECT_EQ(bundle.substr(0, 27), "-----BEGIN CERTIFICATE-----");
}

TEST(DownloadChecksum, IgnoresLetterCaseAndSurroundingBlanksOnly) {
  // A 64-character lower-case digest.
  const std::string digest = sha256_hex_of("x");
  EXPECT_TRUE(checksum_matches(digest, digest));
  // Tab, carriage return and newline around it, and upper case, are all accepted.
  EXPECT_TRUE(checksum_matches(" \t" + upper(digest) + "\r\n", digest));
  EXPECT_FALSE(checksum_matches(digest.substr(1), digest));
  // A blank inside the digest is not trimmed away.
  EXPECT_FALSE(checksum_matches(digest.substr(0, 32) + " " + digest.substr(32), digest));
  // An empty expected digest never matches.
  EXPECT_FALSE(checksum_matches("", digest));
}

}  // namespace
}  // namespace halvex
