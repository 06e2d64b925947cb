/*
 * Builds the error texts for unknown commands and for invalid or missing arguments.
 */
#include "platform/command_args.h"

namespace halvex {

namespace {

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem) {
  return "invalid args " + quoted(key) + " for command " + quoted(command) + ": " +
         std::string(problem);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  // Example: command "save" and key "path" give "invalid args `path` for command `save`: command
  // save missing required key path".
  return invalid_args_text(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace halvex
