// The columns a cast takes: the narrowest of the usual terminal widths that holds nearly all
// of the lines a movie shows, so that one overlong line does not make every other line small
// in a player; the few longer lines wrap, as they do in the viewer on such a terminal. A
// line's width is the furthest cell the screen's model writes it to; it fits a width only
// when it ends before the last column, since curses wraps a row once its last column is
// written and the line's newline would then leave an empty row after it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "export/look.hpp"
#include "export/movie.hpp"
#include "reading/text.hpp"
#include "screen/grid.hpp"

namespace exporter {

inline constexpr std::array<std::int64_t, 5> kCastWidths = {80, 100, 120, 132, 160};
// Of the lines that show anything, one in a hundred may be longer, and at least one, so that
// a single line does not decide a short movie.
inline constexpr std::int64_t kOverPerHundred = 1;

// The lines' reaches, counted for the cast's width: a line's reach is the furthest cell the
// model writes it to, a line that wraps reaching past them all.
class Reaches {
 public:
  void line(std::int64_t reach) {
    if (reach <= 0) return;
    ++lines_;
    for (std::size_t i = 0; i < kCastWidths.size(); ++i) {
      if (reach < kCastWidths[i]) ++held_[i];
    }
  }
  std::int64_t cast_width() const {
    const std::int64_t over = std::max<std::int64_t>(1, lines_ * kOverPerHundred / 100);
    for (std::size_t i = 0; i < kCastWidths.size(); ++i) {
      if (lines_ - held_[i] <= over) return kCastWidths[i];
    }
    return kCastWidths.back();
  }

 private:
  std::int64_t lines_ = 0;
  std::array<std::int64_t, kCastWidths.size()> held_{};  // lines within each width
};

// A sink for read_movie.
class Width {
 public:
  Width() { grid_.measure_only(); }

  void record_start(std::int64_t /*ms*/, bool /*annotation*/) {}
  void record_end() {}
  bool failed() const { return false; }

  void put(char32_t c, reading::Style style) {
    if (c == U'\n') line_end();
    grid_.put(c, style);
  }
  void ascii(std::string_view run, reading::Style style) { grid_.put_ascii(run, style); }

  // Whether the lines ended so far fit the narrowest width.
  bool narrowest_fits() const { return reaches_.cast_width() == kCastWidths.front(); }

  // The cast's width, the line still open counted.
  std::int64_t cast_width() const {
    Width whole = *this;
    whole.line_end();
    return whole.reaches_.cast_width();
  }

 private:
  // One row wider than the widest cast: a line that wraps in it fits none.
  static constexpr int kColumns = static_cast<int>(kCastWidths.back()) + 1;

  void line_end() {
    reaches_.line(grid_.line() != start_ ? kColumns : grid_.end(0));
    // The newline itself goes down a row.
    start_ = grid_.line() + 1;
  }

  cells::Grid grid_{1, kColumns, cells::kUnicodeWidth};
  std::int64_t start_ = 0;  // the line the cursor was on when the line began
  Reaches reaches_;
};

static_assert(TakesRuns<Width>);

}  // namespace exporter
