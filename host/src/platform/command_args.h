#pragma once
// The failure texts of a command request and the one reader of a command's arguments, shared by
// the host's sixteen commands and the window framework's own.

#include <stdexcept>
#include <string>
#include <string_view>

#include "records/records.h"

namespace halvex {

// The answer to a name that is not a host command: "Command {name} not found".
std::string command_not_found_text(std::string_view name);

// The invalid-arguments text: "invalid args `{key}` for command `{command}`: {problem}".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem);
// The missing-key text: the invalid-arguments text for "command {command} missing required key
// {key}".
std::string missing_key_text(std::string_view command, std::string_view key);

// Reads the argument `key` of `command` with `read`; absence and refusals by the JSON reader
// throw std::runtime_error with the texts above.
template <typename Read>
auto read_argument(std::string_view command, const Json& args, std::string_view key, Read read) {
  const std::string k(key);
  if (!args.is_object() || !args.contains(k)) {
    throw std::runtime_error(missing_key_text(command, key));
  }
  try {
    return read(args.at(k));
  } catch (const ReadError& e) {
    throw std::runtime_error(invalid_args_text(command, key, e.what()));
  }
}

}  // namespace halvex
