#pragma once
// The asset protocol: local files under the data directory, with byte ranges, over loopback HTTP
// (the web view's media player cannot play from a custom scheme). The server is reachable by every
// local process and by pages in any browser, so each run has a random token as the first path
// segment, the Host header must name the loopback address exactly (no DNS rebinding), only the
// program's origin gets CORS, and the scope is checked on the canonical path.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace halvex::gtk {

class AssetServer {
 public:
  // Listens on 127.0.0.1 at a port the system chooses and serves on a thread of its own. Throws
  // std::runtime_error when it cannot listen.
  AssetServer(std::filesystem::path scope_root, std::string allowed_origin);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  const std::string& origin() const { return origin_; }  // http://127.0.0.1:<port>
  // origin + "/" + token + "/"; a file's address is this plus its percent-encoded path.
  std::string base_url() const { return origin_ + "/" + token_ + "/"; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string origin_;
  std::string token_;
  std::thread thread_;
};

}  // namespace halvex::gtk
