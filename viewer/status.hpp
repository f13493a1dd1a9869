// The status row: the offset, the size, the share played, the speed, the command word and
// its timing. The command word shows as the text window would show it: decoded like the
// movie's text, control characters as "^X" or "~X", so that none moves the status line's
// cursor, and padded to six columns. A row wider than the terminal is cut at its edge.
#pragma once

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <string_view>

#include "reading/charset.hpp"
#include "reading/interpret.hpp"
#include "reading/shown.hpp"
#include "reading/text.hpp"
#include "viewer/screen.hpp"

namespace viewer {

using reading::kCommandColumns;

// Each character shows as two at most, then the padding.
using CommandShown = std::array<wchar_t, 2 * reading::kCommandWordMax + kCommandColumns + 1>;

// `word` as the status line shows it, zero-terminated in `out`: decoded in the movie's set
// (none: UTF-8, else windows-1252), as the text window decodes it, measured by the locale.
inline void show_command(std::string_view word, reading::Charset* charset, CommandShown& out) {
  std::size_t n = 0;
  reading::show_command(
      word, charset, [](char32_t c) { return ::wcwidth(static_cast<wchar_t>(c)); },
      [&](char32_t c) { out[n++] = static_cast<wchar_t>(c); });
  out[n] = L'\0';
}

// The fields before the word and the timing after it, in ASCII.
inline constexpr std::size_t kStatusFieldsMax = 96;
using StatusLine = std::array<wchar_t, 2 * kStatusFieldsMax + CommandShown{}.size()>;

// The share played, offset x 100 / size: exact for any offset below 92 PB; beyond that, where
// the product would overflow, near enough and never wrapping.
constexpr std::int64_t share_of(std::int64_t offset, std::int64_t size) {
  constexpr std::int64_t kPercent = 100;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (size <= 0) return kPercent;
  if (offset >= 0 && offset <= kMax / kPercent) return offset * kPercent / size;
  if (offset < 0) return 0;
  return size >= kPercent ? offset / (size / kPercent) : kMax;
}

// The whole status row, zero-terminated in `out`; returns its length in characters.
inline std::size_t format_status(const Status& st, StatusLine& out) {
  std::size_t n = 0;
  const auto add_ascii = [&](const char* s) {
    for (; *s != '\0' && n + 1 < out.size(); ++s) out[n++] = static_cast<unsigned char>(*s);
  };
  std::array<char, kStatusFieldsMax> fields{};
  const std::int64_t share = share_of(st.offset, st.size);
  std::snprintf(fields.data(), fields.size(),
                "%7" PRId64 "/%7" PRId64 "/%2" PRId64 "%% Speed: %d (5=normal,0=pause) Cmd: ",
                st.offset, st.size, share, st.speed);
  add_ascii(fields.data());
  CommandShown command{};
  show_command(st.command, st.charset, command);
  for (std::size_t k = 0; command[k] != L'\0' && n + 1 < out.size(); ++k) out[n++] = command[k];
  std::snprintf(fields.data(), fields.size(), " (%d/%d)", st.timeout, st.raw_delay);
  add_ascii(fields.data());
  out[n] = L'\0';
  return n;
}

// How many of `line`'s characters fit in `cols` columns: a wide one that would cross the
// edge is left out whole.
inline std::size_t fitting(std::wstring_view line, int cols) {
  int used = 0;
  std::size_t n = 0;
  for (; n < line.size(); ++n) {
    const int width = std::max(::wcwidth(line[n]), 0);
    if (width > 0 && used + width > cols) break;
    used += width;
  }
  return n;
}

}  // namespace viewer
