#pragma once
// Partial files in the blobs folder (".part" while an artifact downloads, ".thumb.part" while its
// cover is written) outlive a download that was cancelled or a program that ended mid-transfer.
// One that no download can resume any more is removed, but never one a running download holds:
// a download keeps its partial file exclusively locked from its start to its rename.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

bool is_partial_file_name(std::string_view name);

// Of the folder's file names, the partial files of `item_id` other than those of the stem
// `current_stem` (the download that is starting): files of earlier versions, which the mirror
// never downloads again.
std::vector<std::string> superseded_partials(const std::vector<std::string>& names,
                                             std::string_view item_id,
                                             std::string_view current_stem);

enum class PartialRemoval {
  kRemoved,
  kHeld,    // a running download holds it
  kGone,    // nothing by that name
  kFailed,  // it could not be deleted
};

// Removes the partial file `name` of `folder` unless a download holds its lock.
PartialRemoval remove_partial_unless_held(const std::filesystem::path& folder,
                                          const std::string& name);

// Removes the partial files of `item_id` that `superseded_partials` names. Failures are left for
// the item's purge.
void remove_superseded_partials(const std::filesystem::path& folder, std::string_view item_id,
                                std::string_view current_stem);

// At start-up: makes the folder and the files in it the user's alone (0700, 0600) and removes the
// cover partial files (a cover is always written whole, never resumed).
void prepare_blobs_folder(const std::filesystem::path& folder);

}  // namespace halvex
