#pragma once
// The program's compiled-in identity and window settings.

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

// Process exit code for a fatal start-up error.
inline constexpr int kFatalExitCode = 101;

}  // namespace halvex::config
