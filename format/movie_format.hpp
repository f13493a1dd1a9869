// The movie file format: one record per line, each ending with a newline.
// Readers share these names, units and character classes; each keeps its own parsing rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace movie {

// A keyword record is its keyword, one space, then the payload up to the newline.
inline constexpr std::string_view kLine = "line";
inline constexpr std::string_view kPrompt = "prompt";
inline constexpr std::string_view kSleep = "sleep";

// The keyword and its space together: the payload starts right after them.
inline constexpr std::string_view kLinePrefix = "line ";
inline constexpr std::string_view kPromptPrefix = "prompt ";
inline constexpr std::string_view kSleepPrefix = "sleep ";

// An annotation record: this character, a count, a space, then text.
inline constexpr char kAnnotationStart = '#';

inline constexpr char kRecordEnd = '\n';

// Sleep counts are milliseconds; annotation counts are tenths of a second.
inline constexpr int kMillisecondsPerAnnotationUnit = 100;

// The C locale's white space and digits, which counts are read over, whatever the locale.
constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');  // tab, newline, vertical tab, form feed, return
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Counts, and what is reckoned from them, are held within these limits rather than wrapping.
inline constexpr std::int64_t kCountMax = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kCountMin = std::numeric_limits<std::int32_t>::min();

constexpr std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kCountMin, kCountMax));
}

// A decimal count as the C library reads one (white space, an optional sign, then digits;
// anything else ends it), fed a byte at a time so that a record cut into pieces, or an escape
// read across pieces, carries it. Beyond 32 bits it holds at INT32_MAX or INT32_MIN rather
// than wrapping. Without digits its value is 0; the caller decides whether that means 0 (as
// atoi does) or nothing read (as a scan does).
class Count {
 public:
  // Takes one byte; false when the byte is not part of the count, which then has ended.
  constexpr bool feed(char c) {
    switch (phase_) {
      case Phase::blank:
        if (is_space(c)) return true;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          phase_ = Phase::number;
          return true;
        }
        [[fallthrough]];
      case Phase::number:
        if (!is_digit(c)) break;
        phase_ = Phase::number;
        digits_ = true;
        magnitude_ = std::min(magnitude_ * kBase + (c - '0'), -kCountMin);
        return true;
      case Phase::done: break;
    }
    phase_ = Phase::done;
    return false;
  }

  // Takes bytes up to the first that is not part of the count; true once the count has ended.
  constexpr bool feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (!feed(c)) return true;
    }
    return ended();
  }

  constexpr bool ended() const { return phase_ == Phase::done; }
  constexpr bool has_digits() const { return digits_; }
  constexpr std::int32_t value() const { return saturate(negative_ ? -magnitude_ : magnitude_); }

 private:
  static constexpr std::int64_t kBase = 10;
  enum class Phase : std::uint8_t { blank, number, done };  // number: after a sign or a digit

  Phase phase_ = Phase::blank;
  bool negative_ = false;
  bool digits_ = false;
  std::int64_t magnitude_ = 0;  // held at most at INT32_MIN's magnitude
};

// The count at the start of `text`, or false when `text` has no digits where one is read.
constexpr bool read_count(std::string_view text, std::int32_t& out) {
  Count c;
  c.feed(text);
  if (!c.has_digits()) return false;
  out = c.value();
  return true;
}

}  // namespace movie
