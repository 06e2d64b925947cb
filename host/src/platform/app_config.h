#pragma once
// The program's compiled-in configuration: its identity, its own origin, the main window, what a
// page and its frames may load, and the content security policy.

#include <string>
#include <string_view>

#include "platform/windows.h"

namespace halvex::config {

inline constexpr const char* kProductName = "Halvex Presenter";
inline constexpr const char* kVersion = "0.1.11";
inline constexpr const char* kIdentifier = "com.halvexstudios.presenter";

// The embedded front end is served on this scheme; pages get the origin below.
inline constexpr const char* kAppScheme = "halvex";
inline constexpr const char* kAppOrigin = "halvex://localhost";
inline constexpr const char* kAppIndexUrl = "halvex://localhost/index.html";

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kStageLabel = "stage";

inline constexpr int kMainWidth = 1400;
inline constexpr int kMainHeight = 900;
inline constexpr int kMainMinWidth = 1100;
inline constexpr int kMainMinHeight = 720;

// The page's background (the front end's brand navy): the main window and its web view show it
// before the page paints, so the first frame is already the program's colour.
inline constexpr const char* kPageBackground = "#000a19";

// Process exit code for a fatal start-up error.
inline constexpr int kFatalExitCode = 101;

// The one window the program opens at start-up.
WebWindowSpec main_window();

// The policy every page of both windows runs under, naming the asset server's loopback origin.
std::string content_security_policy(std::string_view asset_origin);

// True for an address on the program's own origin: the only page a window may show.
bool is_app_address(std::string_view uri);
// True for an address a frame inside the page may load: the program's own, an empty or inline
// document, the program's object addresses, and the three video services.
bool frame_may_load(std::string_view uri);

}  // namespace halvex::config
