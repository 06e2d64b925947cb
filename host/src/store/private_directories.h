#pragma once
// Folders of the local data directory, made for the user alone.

#include <filesystem>

namespace halvex {

// Creates the folder and its missing parents for the user alone (0700), as the XDG base directory
// rules ask: the database and the downloaded portfolio are no other local account's to read.
// Folders that exist keep their permissions.
void create_private_directories(const std::filesystem::path& dir);

}  // namespace halvex
