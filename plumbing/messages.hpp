// The programs' fixed messages, in one place: those of the front door, shared by every
// program that prints them, and each program's own.
#pragma once

namespace plumbing::message {

inline constexpr const char* kOpenInput = "Error opening input file \"%s\"\n";
inline constexpr const char* kOpenOutput = "Error opening output file \"%s\"\n";
inline constexpr const char* kOutputIsInput =
    "Error opening output file \"%s\": it is the input file\n";
inline constexpr const char* kInputIsStandardOutput =
    "Error opening input file \"%s\": it is standard output\n";
inline constexpr const char* kReading = "Error reading file\n";
inline constexpr const char* kWriting = "Error writing file\n";
// The guard could not hold a closed standard descriptor (followed by the cause).
inline constexpr const char* kGuard = "Error holding a closed standard descriptor";

// vorlan-replay's and vorlan-totext's. The usage text shows both names' arguments, though
// vorlan-totext takes exactly two; a syntax error is followed by the line and a newline.
inline constexpr const char* kReplayName =
    "Please run this program as \"vorlan-replay\" or \"vorlan-totext\"\n";
inline constexpr const char* kReplayUsage = "Usage: %s [infile [outfile]]\n";
inline constexpr const char* kSyntaxError = "Syntax error in line:\n";

// vorlan-tohtml's and vorlan-tocast's.
inline constexpr const char* kExportUsage = "Usage: %s infile outfile\n";

// rawcopy's: what failed (a file's name, or one of the two below), then the cause.
inline constexpr const char* kRawcopyFailure = "rawcopy: %s: %s\n";
inline constexpr const char* kRawcopyInputIsOutput = "rawcopy: %s: it is standard output\n";
inline constexpr const char* kRawcopyWriteError = "write error";
inline constexpr const char* kRawcopyGuard = "standard descriptors";

// vorlan-viewer's. The usage banner is the program's fixed text, version included, as users
// and scripts know it: it does not follow the project's version (CMakeLists.txt), which the
// packages carry.
inline constexpr const char* kViewerUsage =
    "vorlan filmvane v1.2.23\n\nUsage: vorlan-viewer file\n\n"
    "file should be a #movie file generated in vorlan\n";
inline constexpr const char* kOpenMovie = "Unable to open file";  // followed by the cause
inline constexpr const char* kNoKeyTerminal = "No terminal to read keys from";
inline constexpr const char* kNoScreenTerminal = "No terminal to show the movie on";
inline constexpr const char* kUnknownTerminal = "Unknown terminal type";
inline constexpr const char* kNoCursorMotion = "Terminal cannot move the cursor";
inline constexpr const char* kTerminalTooSmall = "Terminal too small";
inline constexpr const char* kKeyInputEnded = "Key input ended";

}  // namespace plumbing::message
