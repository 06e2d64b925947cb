/*
 * Finds and removes partial files in the blobs folder. remove_partial_unless_held tells a running
 * download's file from a leftover by trying a non-blocking exclusive flock on it. PartialFiles
 * records, per item, the stems of ".part" files found at start-up or begun since. start_download
 * removes the item's other recorded stems, and the Download it returns calls download_ended when
 * destroyed, which keeps the stem only while its file remains. prepare_blobs_folder runs first at
 * start-up, tightening permissions and answering the names add_found takes.
 */
#include "store/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "store/blob_files.h"
#include "store/dir_handle.h"
#include "store/private_directories.h"

namespace halvex {

namespace {

// The names in the folder, or none when it cannot be listed.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool is_partial_file_name(std::string_view name) {
  // Both tests are needed: "notes.part" ends in ".part" but is no stem. A ".thumb.part" name also
  // passes, so callers that want only artifact files must exclude covers themselves.
  return name.ends_with(kPartExtension) && parse_blob_file_name(name).has_value();
}

PartialRemoval remove_partial_unless_held(const std::filesystem::path& folder,
                                          const std::string& name) {
  const std::filesystem::path path = folder / name;
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps the open from waiting on a
  // special file such as a FIFO. Failures other than ENOENT then take the unlink path below.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return PartialRemoval::kGone;
    // Not a file a download writes (a link, say): it goes as any other entry would.
    return ::unlink(path.c_str()) == 0 ? PartialRemoval::kRemoved : PartialRemoval::kFailed;
  }
  // LOCK_NB answers at once: EWOULDBLOCK means another open file holds the lock, that is, a
  // running download.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? PartialRemoval::kHeld : PartialRemoval::kFailed;
  }
  // Under the lock the name is checked to be this file still: a download may have renamed it
  // into place and another started a new one under the same name meanwhile.
  struct stat held {
  }, named{};
  if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return PartialRemoval::kGone;
  }
  // Unlinked while locked: a download waiting for the lock finds the name gone and starts anew.
  if (::unlink(path.c_str()) == 0) return PartialRemoval::kRemoved;
  return errno == ENOENT ? PartialRemoval::kGone : PartialRemoval::kFailed;
}

void PartialFiles::add_found(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  for (const std::string& name : names) {
    if (!is_partial_file_name(name) || name.ends_with(kThumbPartExtension)) continue;
    stems_[parse_blob_file_name(name)->itemId].insert(
        name.substr(0, name.size() - kPartExtension.size()));
  }
}

PartialFiles::Download PartialFiles::start_download(const std::filesystem::path& folder,
                                                    std::string_view item_id,
                                                    std::string_view stem) {
  std::vector<std::string> others;
  {
    std::lock_guard lock(mutex_);
    std::set<std::string>& stems = stems_[std::string(item_id)];
    for (const std::string& known : stems) {
      // The stems are collected under the lock but removed after it, so no file system call runs
      // while the mutex is held.
      if (known != stem) others.push_back(known);
    }
    stems.emplace(stem);
  }
  std::vector<std::string> gone;
  for (const std::string& other : others) {
    const PartialRemoval removal =
        remove_partial_unless_held(folder, other + std::string(kPartExtension));
    // kHeld and kFailed stems stay recorded, for a later download of the item or its purge to try
    // again.
    if (removal == PartialRemoval::kRemoved || removal == PartialRemoval::kGone) {
      gone.push_back(other);
    }
  }
  if (!gone.empty()) {
    std::lock_guard lock(mutex_);
    // A download of one of them that began meanwhile records its file again as it ends.
    const auto found = stems_.find(item_id);
    if (found != stems_.end()) {
      for (const std::string& other : gone) found->second.erase(other);
    }
  }
  return Download(*this, folder, std::string(item_id), std::string(stem));
}

void PartialFiles::download_ended(const std::filesystem::path& folder, const std::string& item_id,
                                  const std::string& stem) {
  struct stat info {};
  // A failed lstat other than ENOENT counts as the file staying, so an unsure answer keeps the
  // stem recorded.
  const bool stays = ::lstat((folder / (stem + std::string(kPartExtension))).c_str(), &info) == 0 ||
                     errno != ENOENT;
  std::lock_guard lock(mutex_);
  if (stays) {
    stems_[item_id].insert(stem);
    return;
  }
  const auto found = stems_.find(item_id);
  if (found == stems_.end()) return;
  found->second.erase(stem);
  // An item with no stems left is dropped from the map.
  if (found->second.empty()) stems_.erase(found);
}

PartialFiles::Download::Download(PartialFiles& files, std::filesystem::path folder,
                                 std::string item_id, std::string stem)
    : files_(files),
      folder_(std::move(folder)),
      item_id_(std::move(item_id)),
      stem_(std::move(stem)) {}

PartialFiles::Download::~Download() { files_.download_ended(folder_, item_id_, stem_); }

std::vector<std::string> prepare_blobs_folder(const std::filesystem::path& folder) {
  create_private_directories(folder);
  std::vector<std::string> kept;
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dir.get() < 0) return kept;
  struct stat info {};
  // Only a folder owned by the effective user is touched; otherwise nothing is kept and no file's
  // mode changes.
  if (::fstat(dir.get(), &info) != 0 || info.st_uid != ::geteuid()) return kept;
  // The 07777 mask includes the setuid, setgid and sticky bits, so any of them being set also
  // forces 0700.
  if ((info.st_mode & 07777) != 0700) ::fchmod(dir.get(), 0700);
  for (const std::string& name : folder_names(folder)) {
    if (is_partial_file_name(name)) {
      if (name.ends_with(kThumbPartExtension)) {
        (void)remove_partial_unless_held(folder, name);
        continue;
      }
      // There is no continue here: a kept artifact partial file also passes through the mode check
      // below.
      kept.push_back(name);
    }
    struct stat file {};
    if (::fstatat(dir.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Skips links and other non-regular entries, files of other users and files already at 0600.
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid() || (file.st_mode & 07777) == 0600) {
      continue;
    }
    // fchmod acts on the file this open returned rather than on a name looked up again.
    const Descriptor fd(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() >= 0) ::fchmod(fd.get(), 0600);
  }
  return kept;
}

}  // namespace halvex
