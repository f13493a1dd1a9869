#include "screen/grid.hpp"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "reading/shown.hpp"

namespace cells {
namespace {

constexpr Cell kBlank{};

// Cells made blank a word at a time, which the compiler turns into wide stores.
void blank(Cell* cells, int count) {
  if constexpr (detail::kWords) {
    const std::uint64_t w = detail::word(kBlank);
    auto* bytes = reinterpret_cast<unsigned char*>(cells);
    for (int i = 0; i < count; ++i) std::memcpy(bytes + i * sizeof w, &w, sizeof w);
  } else {
    std::fill_n(cells, count, kBlank);
  }
}

}  // namespace

int locale_columns(char32_t c) { return ::wcwidth(static_cast<wchar_t>(c)); }

int unicode_columns(char32_t c) { return reading::columns(c); }

void Grid::relayout(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  for (int y = 0; y < rows_; ++y) settle(slot(y));
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<Cell> cells(count);
  std::vector<Marks> marks(count);
  std::vector<int> ends(static_cast<std::size_t>(rows), 0);
  // A fresh grid is blank, as its writer takes it to be; one laid out again is all changed.
  std::vector<int> changed(static_cast<std::size_t>(rows), rows_ > 0 ? 0 : kUnchanged);
  int shift = 0;
  if (rows_ > 0) {
    shift = std::max(0, y_ - (rows - 1));
    const int keep = std::min(rows, rows_ - shift);
    const int width = std::min(cols, cols_);
    for (int y = 0; y < keep; ++y) {
      const Cell* from = row(y + shift);
      const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
      Cell* to = &cells[start];
      std::copy(from, from + width, to);
      const std::size_t old = index(y + shift, 0);
      std::copy(&marks_[old], &marks_[old] + width, &marks[start]);
      const int end = std::min(this->end(y + shift), width);
      ends[static_cast<std::size_t>(y)] = end;
      // A wide character cut in half by the new edge goes, and so does a mark past the end.
      if (width < cols_ && width > 0 && from[width].ch == 0) to[width - 1] = Cell{};
      std::fill(to + end, to + width, Cell{});
    }
  }
  cells_ = std::move(cells);
  marks_ = std::move(marks);
  ends_ = std::move(ends);
  changed_ = std::move(changed);
  text_.assign(count, ' ');
  runs_.assign(static_cast<std::size_t>(rows), TextRuns{});
  y_ = rows_ > 0 ? std::min(y_ - shift, rows - 1) : 0;
  x_ = std::min(x_, cols - 1);
  rows_ = rows;
  cols_ = cols;
  top_ = 0;
  point_at_cursor_row();
}

void Grid::point_at_cursor_row() {
  row_ = &at(y_, 0);
  end_ = &ends_[slot(y_)];
  changed_row_ = &changed_[slot(y_)];
  text_row_ = &text_[index(y_, 0)];
  runs_row_ = &runs_[slot(y_)];
}

void Grid::settle(std::size_t slot) const {
  TextRuns& t = runs_[slot];
  if (t.count == 0) return;
  const std::size_t first = slot * static_cast<std::size_t>(cols_);
  Cell* cells = &cells_[first];
  const char* chars = &text_[first];
  for (std::size_t i = 0; i < t.count; ++i) {
    const int from = t.runs[i].from;
    const int to = i + 1 < t.count ? t.runs[i + 1].from : ends_[slot];
    write_ascii(cells + from, {chars + from, static_cast<std::size_t>(to - from)}, t.runs[i].style);
  }
  t.count = 0;
}

void Grid::next_line() {
  if (y_ < rows_ - 1) {
    ++y_;
  } else {
    if (follower_.scrolling != nullptr) follower_.scrolling(follower_.context);
    top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
    // Beyond its written cells a row is blank already, but for a mark over its last cell; a
    // text row's cells are blanks.
    const std::size_t bottom = slot(rows_ - 1);
    Cell* row = &at(rows_ - 1, 0);
    if (runs_[bottom].count == 0) blank(row, ends_[bottom]);
    runs_[bottom].count = 0;
    row[cols_ - 1] = kBlank;
    ends_[bottom] = 0;
    changed_[bottom] = kUnchanged;  // blank, as the writer's new row is
  }
  ++line_;
  point_at_cursor_row();
}

void Grid::wrap() {
  x_ = 0;
  next_line();
}

void Grid::clear_to_end() {
  row_[cols_ - 1] = kBlank;  // a mark past the written cells, if any (see add_mark)
  if (x_ >= *end_) return;
  TextRuns& t = *runs_row_;
  if (t.count > 0) {
    // Its cells are blanks already: the text is cut.
    while (t.count > 0 && t.runs[t.count - 1].from >= x_) --t.count;
  } else {
    blank(row_ + x_, *end_ - x_);
  }
  *changed_row_ = std::min(*changed_row_, x_);
  *end_ = x_;
}

void Grid::place(char32_t c, int width, reading::Style style) {
  if (width > cols_) return;  // curses draws nothing for it
  settle_cursor_row();
  const int downs = downs_before(x_, width, cols_, y_ == rows_ - 1);
  if (downs > 0) {
    // Curses fills the rest of the row with blanks in the pen and wraps.
    std::fill(row_ + x_, row_ + cols_, Cell{U' ', style, false});
    touch(x_, cols_);
    for (int d = 1; d < downs; ++d) next_line();
    wrap();
    settle_cursor_row();
  }
  // For a wide character curses looks for a right half under its first cell, then, past a
  // narrow one, under its second.
  int half = -1;
  if (width == 2) {
    if (ext(x_)) {
      half = x_;
    } else if (columns(row_[x_].ch) < 2 && ext(x_ + 1)) {
      half = x_ + 1;
    }
  }
  free_span(x_ + width, half, style);
  row_[x_] = Cell{c, style, false};
  for (int i = 1; i < width; ++i) row_[x_ + i] = Cell{0, style, false};
  touch(x_, x_ + width);
  x_ += width;
  if (fills_row(x_, cols_)) wrap();
}

// A combining mark goes over the character before it: at the start of a row, over the last
// cell of the row above; after a wide character, over that character, as a terminal shows
// the two written straight. None over a right half left blank, and only so many on a cell.
// A mark over a cell nothing was written to (the last of the row above, after a newline) is
// held by the cell, which the viewer draws as curses does, but it is not part of the row's
// written cells: a page or a cast shows no accent over nothing at the window's far edge.
void Grid::add_mark(char32_t c) {
  int y = y_;
  int x = x_ - 1;
  if (x_ == 0) {
    if (y_ == 0) return;
    y = y_ - 1;
    x = cols_ - 1;
  }
  settle(slot(y));
  const std::size_t first = index(y, 0);
  if (cells_[first + static_cast<std::size_t>(x)].ch == 0 && x > 0) --x;
  const std::size_t target = first + static_cast<std::size_t>(x);
  Cell& cell = cells_[target];
  if (cell.ch == 0 || cell.ch == kOrphan) return;
  if (!cell.marked) marks_[target] = Marks{};
  Marks& marks = marks_[target];
  const auto free = std::find(marks.begin(), marks.end(), char32_t{0});
  if (free == marks.end()) return;
  *free = c;
  cell.marked = true;
  const std::size_t s = slot(y);
  if (x >= ends_[s]) return;
  changed_[s] = std::min(changed_[s], x);
}

void Grid::put_other(char32_t c, reading::Style style) {
  switch (c) {
    case U'\n':
      clear_to_end();
      wrap();
      return;
    case U'\r': x_ = 0; return;
    case U'\b':
      if (x_ > 0) --x_;
      return;
    case U'\t': {
      const int blanks = tab_blanks();
      if (blanks == 0) {
        clear_to_end();
        wrap();
        return;
      }
      // Blanks as a run of printable ASCII puts them, before the row's edge.
      static constexpr std::string_view kBlanks = "        ";
      static_assert(kBlanks.size() == reading::kTabStop);
      put_ascii(kBlanks.substr(0, static_cast<std::size_t>(blanks)), style);
      return;
    }
    default: break;
  }
  const reading::Shown s = reading::shown(c);
  if (s.count > 0) {
    for (int i = 0; i < s.count; ++i) put(s.chars[static_cast<std::size_t>(i)], style);
    return;
  }
  const int width = columns(c);
  if (width == 0) {
    add_mark(c);
    return;
  }
  place(width < 0 ? kStandIn : c, width < 0 ? 1 : width, style);
}

}  // namespace cells
