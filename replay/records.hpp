// The replay program's logic: the mode its name selects, what a record is, its pause, and
// the record loop itself over any pair of streams. Only main touches argv and files.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace replay {

inline constexpr std::size_t kLineBufferSize = 4096;  // one read takes at most 4095 bytes

inline constexpr std::string_view kReplayName = "vorlan-replay";
inline constexpr std::string_view kTextName = "vorlan-totext";

enum class Mode { replay, text, unknown };

// The invocation name picks the mode; the replay name is looked for first. Null: unknown.
Mode mode_from_name(const char* name);

enum class Kind { sleep, line, prompt, bad };

struct Record {
  Kind kind = Kind::bad;
  std::string_view payload;  // the bytes after the keyword and its space
};

// Classifies a record's text (its newline removed, ending before any zero byte).
Record classify(std::string_view text);

// `ms` milliseconds as the seconds and microseconds a select waits for; ms > 0.
timeval pause_time(std::int32_t ms);

// Waits `ms` milliseconds with a select on no descriptors; zero or less: no pause. An
// interrupted wait is not resumed.
void pause_ms(std::int32_t ms);

// Where play writes: `write` takes bytes (to write or to hold), `flush` sends on what is
// held; each false once writing has failed.
struct Sink {
  bool (*write)(void* context, std::string_view bytes);
  bool (*flush)(void* context);
  void* context;
};

// Plays every record of `in` to `out` in `mode` (replay or text), flushing after each, then
// writes the closing newline; reports to `err` and returns the exit status. Closes nothing.
int play(std::FILE* in, Sink out, Mode mode, Sink err);

}  // namespace replay
