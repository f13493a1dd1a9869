// The cells of a text window as curses lays characters out in it: what the viewer draws, the
// page writes and the cast plays. Characters are put as curses' add-char puts them
// (wrapping, newline clearing the rest of its row, tabs from curses' own column, backspace,
// carriage return, control characters as "^X", wide characters in two halves, combining marks
// over the cell before), and the window scrolls by moving a ring's top, not by copying every
// cell. Unlike curses' add-char, a combining mark after a wide character is kept with it, as
// a terminal shows it when the text is written to it straight.
//
// The width of a character is the display's choice, handed in (see Width). A writer follows
// the rows: each row tells from which cell it changed since the writer last took it, and the
// writer is told before the top row scrolls away.
//
// Most rows of a movie are printable ASCII written left to right in a pen or two: such a row
// is a text row, kept as its characters' bytes and the pens' runs while its cells stay blanks,
// which lay out as its characters do (one column each, no halves). Anything else that comes
// to the row, or a reading of its cells, settles it into its cells first. So the writers copy
// a line's bytes rather than gather them back from cells, and scrolling it away clears
// nothing.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "reading/shown.hpp"
#include "reading/text.hpp"

// Not "screen": curses takes that name for its own screens.
namespace cells {

inline constexpr std::size_t kMarks = reading::kCellMarks;
using Marks = std::array<char32_t, kMarks>;  // 0 where none

// A right half whose wide character was written over: blank on the screen, but curses
// still holds it as a half, and blanks it in the pen when a wide character lands on the
// halves before it.
inline constexpr char32_t kOrphan = 0x110000;  // past Unicode

// Shown in place of a character the display cannot show.
inline constexpr char32_t kStandIn = U'?';

// Below it, every character a cell holds takes one column, whatever the width count.
inline constexpr char32_t kFirstWide = 0x1100;

// A row that has not changed since its writer took it.
inline constexpr int kUnchanged = INT_MAX;

// Eight bytes, moved as one word, so that text and scrolling move little memory; the rare
// combining marks live beside the cells.
struct alignas(8) Cell {
  char32_t ch = U' ';    // 0: the right half of the wide character to its left; or kOrphan
  reading::Style style;  // the pen it was put with
  bool marked = false;   // its marks are in the grid's marks
  friend bool operator==(const Cell&, const Cell&) = default;
};

static_assert(sizeof(Cell) == 8 && offsetof(Cell, style) == 4);

// Long rows of printable ASCII are most of a movie: the writers read them, and the grid
// writes them, a cell at a time as one word.
namespace detail {
inline constexpr bool kWords = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kPen = 0xFFFFFFFF00000000;  // the word's style and marks
inline std::uint64_t word(const Cell& c) {
  std::uint64_t w = 0;
  std::memcpy(&w, &c, sizeof w);
  return w;
}
}  // namespace detail

// The printable ASCII cells from `from` on, in the pen of the first and none marked, at most
// `max`: their characters into `out`; how many.
inline int ascii_run(const Cell* cells, int from, int end, char* out, int max) {
  const int stop = std::min(end, from + max);
  int x = from;
  if constexpr (detail::kWords) {
    const std::uint64_t pen = detail::word(cells[from]) & detail::kPen;
    // Four cells a step while all four are printable ASCII in the pen, one branch for them.
    for (; x + 4 <= stop; x += 4) {
      std::array<std::uint64_t, 4> w{};
      std::memcpy(w.data(), &cells[x], sizeof w);
      bool plain = true;
      for (const std::uint64_t c : w) {
        plain &= (c & detail::kPen) == pen && static_cast<std::uint32_t>(c) - 0x20 < 0x5F;
      }
      if (!plain) break;
      for (std::size_t i = 0; i < w.size(); ++i)
        out[x - from + static_cast<int>(i)] = static_cast<char>(w[i]);
    }
    for (; x < stop; ++x) {
      const std::uint64_t w = detail::word(cells[x]);
      const auto ch = static_cast<std::uint32_t>(w);
      if ((w & detail::kPen) != pen || ch - 0x20 >= 0x5F) break;
      out[x - from] = static_cast<char>(ch);
    }
  } else {
    const Cell first = cells[from];
    for (; x < stop; ++x) {
      const Cell& c = cells[x];
      if (!(c.style == first.style) || c.marked != first.marked || c.ch < 0x20 || c.ch >= 0x7F) {
        break;
      }
      out[x - from] = static_cast<char>(c.ch);
    }
  }
  return x - from;
}

// The pens a text row holds; a row in more is settled into its cells.
inline constexpr std::size_t kTextRuns = 8;

// How often curses goes down a row before it puts a character `width` columns wide at column
// x of a row `cols` wide: not at all where it fits; where it would cross the edge, once, the
// rest of the row blanked, and on the window's bottom row once more, since that blank's own
// wrap has gone down already. After it, curses goes down once it has written the last column.
// The model lays rows out by these; the page's player cuts a line's rows by them too.
constexpr int downs_before(int x, int width, int cols, bool bottom_row) {
  if (x + width <= cols) return 0;
  return bottom_row ? 2 : 1;
}
constexpr bool fills_row(int x, int cols) { return x >= cols; }

// How many columns a character takes on the display that shows the cells: 0 for a combining
// mark, 1 or 2, or below 0 for one the display cannot show (a stand-in takes its place).
//  - The viewer's terminal lays the characters out itself, by the C library's wcwidth in the
//    user's locale, so the viewer counts as it does: locale_columns.
//  - A page or a cast must look the same whatever machine wrote it, so the exporters count
//    by the Unicode tables of utf8proc: unicode_columns.
struct Width {
  int (*columns)(char32_t);
};
int locale_columns(char32_t c);
int unicode_columns(char32_t c);
inline constexpr Width kLocaleWidth{&locale_columns};
inline constexpr Width kUnicodeWidth{&unicode_columns};

// The columns a cell shows on a display that counts by `width`: a wide character two, its
// right half none, an orphaned half or a stand-in one.
inline int shown_columns(const Cell& cell, Width width) {
  if (cell.ch == 0) return 0;
  if (cell.ch < kFirstWide || cell.ch == kOrphan) return 1;
  return std::max(1, width.columns(cell.ch));
}

// Told before the top row scrolls away, while it still holds what it showed.
struct Follower {
  void* context = nullptr;
  void (*scrolling)(void* context) = nullptr;
};

class Grid {
 public:
  Grid(int rows, int cols, Width width) : width_(width) { relayout(rows, cols); }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const { return y_; }
  int cursor_col() const { return x_; }
  // How many times the cursor has gone down a row since the start: the cursor row's number
  // in the whole run.
  std::int64_t line() const { return line_; }
  const Cell* row(int y) const {
    settle(slot(y));
    return &cells_[index(y, 0)];
  }
  const Marks& marks(int y, int x) const { return marks_[index(y, x)]; }
  // The cells of row y that were written since it was last cleared: beyond them, blanks (the
  // last of them perhaps under a mark, see add_mark).
  int end(int y) const { return ends_[slot(y)]; }
  // The first cell of row y changed since take(y), or kUnchanged; take(y) forgets it.
  int changed(int y) const { return changed_[slot(y)]; }
  void take(int y) { changed_[slot(y)] = kUnchanged; }
  void take_all() { std::fill(changed_.begin(), changed_.end(), kUnchanged); }
  // Whether row y is a text row, whose written cells read_text hands over.
  bool is_text(int y) const { return runs_[slot(y)].count > 0; }
  // The written cells of text row y from cell `from` on, by pens: read(chars, style) for each
  // run, left to right.
  template <class Read>
  void read_text(int y, int from, Read&& read) const {
    const TextRuns& t = runs_[slot(y)];
    const char* chars = &text_[index(y, 0)];
    for (std::size_t i = 0; i < t.count; ++i) {
      const int to = i + 1 < t.count ? t.runs[i + 1].from : end(y);
      const int start = std::max(from, t.runs[i].from);
      if (start >= to) continue;
      read(std::string_view(chars + start, static_cast<std::size_t>(to - start)), t.runs[i].style);
    }
  }
  int columns(char32_t c) const { return width_.columns(c); }
  // The columns a cell shows on the display (see cells::shown_columns).
  int shown_columns(const Cell& cell) const { return cells::shown_columns(cell, width_); }
  // The columns cells 0..x-1 of row y show on the display: where cell x starts (a cell written
  // over a right half shows after the whole wide character). Read from the layout alone,
  // which a text row keeps in its cells, so nothing is settled.
  int column(int y, int x) const {
    if (is_text(y)) return x;
    const Cell* cells = &cells_[index(y, 0)];
    int shown = 0;
    for (int i = 0; i < x; ++i) shown += shown_columns(cells[i]);
    return shown;
  }
  // Whether cell x of row y is the right half of a wide character.
  bool right_half(int y, int x) const { return cells_[index(y, x)].ch == 0; }
  void follow(Follower follower) { follower_ = follower; }
  // Printable ASCII is no longer written into the cells or a text row's bytes: where the
  // cursor goes and how far each row is written stay as they were, since they depend only on
  // where the right halves of wide characters are, never on which narrow character a cell
  // holds. For a measure, which reads nothing else.
  void measure_only() { cells_kept_ = false; }

  // The blanks a tab at the cursor puts: up to the next tab stop, counted in curses' own
  // column; none where the stop is past the row, which the tab then ends.
  int tab_blanks() const {
    const int stop = (x_ / reading::kTabStop + 1) * reading::kTabStop;
    return stop >= cols_ ? 0 : stop - x_;
  }

  // Puts one character as curses' add-char does.
  void put(char32_t c, reading::Style style) {
    if (c >= 0x20 && c < 0x7F) {
      const char ascii = static_cast<char>(c);
      put_ascii({&ascii, 1}, style);
    } else {
      put_other(c, style);
    }
  }

  // A run of printable ASCII: each character one cell, no width to look up.
  void put_ascii(std::string_view run, reading::Style style) {
    while (!run.empty()) {
      const std::size_t n = std::min(run.size(), static_cast<std::size_t>(cols_ - x_));
      const int end = x_ + static_cast<int>(n);
      if (!append_text(run.substr(0, n), style)) {
        free_span(end, -1, style);
        if (cells_kept_) write_ascii(row_ + x_, run.substr(0, n), style);
      }
      touch(x_, end);
      x_ = end;
      run.remove_prefix(n);
      if (fills_row(x_, cols_)) wrap();
    }
  }

  // A new size: the rows that end at the cursor's row are kept, as many as fit, so the
  // newest text stays in view; columns are cut or padded on the right.
  void relayout(int rows, int cols);

 private:
  // A text row's cells from `from` on are in `style`, up to the next run's.
  struct TextRun {
    int from = 0;
    reading::Style style;
  };
  struct TextRuns {
    std::size_t count = 0;  // 0: a row of cells
    std::array<TextRun, kTextRuns> runs;
  };

  // Without a division: y < rows_ and top_ < rows_.
  std::size_t slot(int y) const {
    const int s = top_ + y;
    return static_cast<std::size_t>(s >= rows_ ? s - rows_ : s);
  }
  std::size_t index(int y, int x) const {
    return slot(y) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(x);
  }
  Cell& at(int y, int x) { return cells_[index(y, x)]; }
  // A right half, of a wide character or orphaned.
  bool ext(int x) const { return row_[x].ch == 0 || row_[x].ch == kOrphan; }
  // Cells from..end of the cursor's row were written.
  void touch(int from, int end) {
    *end_ = std::max(*end_, end);
    *changed_row_ = std::min(*changed_row_, from);
  }
  // The cursor's row from x_ up to `end` is about to be written, as curses writes it. Where
  // a wide character lands on a right half (at `half`, or -1), that half and the halves
  // straight after it become blanks in the pen. A wide character whose left half is
  // written over keeps its right half as an orphan, which the terminal shows blank. One
  // whose right half only is written over (a backspace stepped onto it) stays whole: the
  // terminal shows it whole and what is written after it.
  void free_span(int end, int half, reading::Style pen) {
    if (half >= 0) {
      int x = half;
      for (; x < cols_ && ext(x); ++x) row_[x] = Cell{U' ', pen, false};
      touch(half, x);
    }
    if (end < cols_ && row_[end].ch == 0) {
      row_[end] = Cell{kOrphan, {}, false};
      touch(end, end + 1);
    }
  }
  // The cursor's row goes on as text where the cursor is at the end of a text row, or at the
  // start of an empty row; false where it is settled and the run goes into its cells.
  bool append_text(std::string_view run, reading::Style style) {
    TextRuns& t = *runs_row_;
    const bool at_end = x_ == *end_ && (t.count > 0 || x_ == 0);
    if (!at_end || (t.count == kTextRuns && !(t.runs[kTextRuns - 1].style == style))) {
      settle_cursor_row();
      return false;
    }
    if (t.count == 0 || !(t.runs[t.count - 1].style == style)) t.runs[t.count++] = {x_, style};
    if (cells_kept_) std::memcpy(text_row_ + x_, run.data(), run.size());
    return true;
  }
  // A text row's characters into its cells: from here on it is a row of cells.
  void settle(std::size_t slot) const;
  void settle_cursor_row() {
    if (runs_row_->count > 0) settle(slot(y_));
  }
  static void write_ascii(Cell* cells, std::string_view run, reading::Style style) {
    if constexpr (detail::kWords) {
      const std::uint64_t pen = detail::word(Cell{0, style, false});
      for (std::size_t i = 0; i < run.size(); ++i) {
        const std::uint64_t w = pen | static_cast<unsigned char>(run[i]);
        std::memcpy(static_cast<void*>(&cells[i]), &w, sizeof w);
      }
    } else {
      for (std::size_t i = 0; i < run.size(); ++i) {
        cells[i] = Cell{static_cast<unsigned char>(run[i]), style, false};
      }
    }
  }
  void put_other(char32_t c, reading::Style style);
  void place(char32_t c, int width, reading::Style style);
  void add_mark(char32_t c);
  void clear_to_end();
  void next_line();
  void wrap();
  void point_at_cursor_row();

  Width width_;
  Follower follower_;
  bool cells_kept_ = true;
  // Reading a text row's cells settles it: the cells hold the same screen either way.
  mutable std::vector<Cell> cells_;     // rows_ x cols_, row y at (top_ + y) % rows_
  std::vector<char> text_;              // beside cells_, a text row's characters
  mutable std::vector<TextRuns> runs_;  // each row's pens, by its place in the ring
  std::vector<Marks> marks_;            // beside cells_, read where a cell is marked
  std::vector<int> ends_;               // each row's written cells, by its place in the ring
  std::vector<int> changed_;            // each row's first cell changed, by its place in the ring
  int rows_ = 0;
  int cols_ = 0;
  int top_ = 0;
  int y_ = 0;
  int x_ = 0;
  std::int64_t line_ = 0;
  Cell* row_ = nullptr;  // the cursor's row
  int* end_ = nullptr;   // ... its written cells
  int* changed_row_ = nullptr;
  char* text_row_ = nullptr;
  TextRuns* runs_row_ = nullptr;
};

}  // namespace cells
