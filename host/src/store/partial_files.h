#pragma once
// Partial files in the blobs folder (".part" while an artifact downloads, ".thumb.part" while its
// cover is written) outlive a download that was cancelled or a program that ended mid-transfer.
// One that no download can resume any more is removed, but never one a running download holds:
// a download keeps its partial file exclusively locked from its start to its rename.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

bool is_partial_file_name(std::string_view name);

enum class PartialRemoval {
  kRemoved,
  kHeld,    // a running download holds it
  kGone,    // nothing by that name
  kFailed,  // it could not be deleted
};

// Removes the partial file `name` of `folder` unless a download holds its lock.
PartialRemoval remove_partial_unless_held(const std::filesystem::path& folder,
                                          const std::string& name);

// The artifact partial files of the blobs folder that this copy of the program knows of, by item:
// those found at start-up and those of the downloads begun since. Only one copy of the program
// uses the folder at a time, so a download finds what an earlier version of its item left without
// listing the folder, whatever the number of files stored.
class PartialFiles {
 public:
  // A download's place from `start_download` to its end.
  class Download {
   public:
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

   private:
    friend class PartialFiles;
    Download(PartialFiles& files, std::filesystem::path folder, std::string item_id,
             std::string stem);

    PartialFiles& files_;
    std::filesystem::path folder_;
    std::string item_id_;
    std::string stem_;
  };

  // The names the start-up found in the folder; names of other files are passed over.
  void add_found(const std::vector<std::string>& names);

  // A download of `stem` begins: the other partial files of `item_id`, which the mirror never
  // resumes (it fetches only the current version), are removed unless held, and this one is
  // recorded until the download ends. One that cannot be removed is left for the item's purge.
  [[nodiscard]] Download start_download(const std::filesystem::path& folder,
                                        std::string_view item_id, std::string_view stem);

 private:
  // The download of `stem` ended: it is forgotten unless its partial file stays for a resume.
  void download_ended(const std::filesystem::path& folder, const std::string& item_id,
                      const std::string& stem);

  std::mutex mutex_;
  std::map<std::string, std::set<std::string>, std::less<>> stems_;  // by item
};

// At start-up: makes the folder and the files in it the user's alone (0700, 0600) and removes the
// cover partial files (a cover is always written whole, never resumed). Answers the names of the
// partial files it kept, which a download may resume.
std::vector<std::string> prepare_blobs_folder(const std::filesystem::path& folder);

}  // namespace halvex
