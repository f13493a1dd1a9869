#include "export/player.hpp"

#include <algorithm>
#include <charconv>

namespace exporter {
namespace {

constexpr int kFirstWidth = static_cast<int>(kCastWidths.front());

// The UTF-16 units a character takes in the page's text, which the script counts in.
constexpr int units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// The units of the text the transcript writes for a cell: a right half writes nothing, an
// orphaned one a blank; `marks`, when the cell has them there.
int cell_units(const cells::Cell& cell, const cells::Marks* marks) {
  if (cell.ch == 0) return 0;
  if (cell.ch == cells::kOrphan) return 1;
  int n = units(cell.ch);
  if (marks != nullptr) {
    for (const char32_t m : *marks) {
      if (m == 0) break;
      n += units(m);
    }
  }
  return n;
}

const cells::Marks* marks_of(const cells::Cell& cell, const cells::Grid* grid, int y, int x) {
  return cell.marked && grid != nullptr ? &grid->marks(y, x) : nullptr;
}

int look_code(reading::Style style) {
  const Look look = look_of(style);
  constexpr int kBold = 16;
  constexpr int kReverse = 32;
  return look.colour + (look.bold ? kBold : 0) + (look.reverse ? kReverse : 0);
}

}  // namespace

Reel::Reel(Output& data, Output& extra, reading::Charset* charset, cells::Width width)
    : data_(data),
      extra_out_(extra),
      extra_(extra, nullptr, width),
      width_(width),
      charset_(charset) {
  data_.write("<pre hidden id=\"player-reel\">V1\n");
  extra_out_.write("<pre hidden id=\"player-extra\">");
}

void Reel::number(std::int64_t n) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.begin(), digits.end(), n);
  data_.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
}

// The record's command word, when it changed: its index among the words written, a new word
// written first (-1: unchanged).
std::int64_t Reel::word(std::string_view command) {
  const std::string_view last(last_word_.data(), last_word_size_);
  if (command.empty() || (have_word_ && command == last)) return -1;
  have_word_ = true;
  std::copy(command.begin(), command.end(), last_word_.begin());
  last_word_size_ = command.size();
  std::int64_t index = -1;
  for (const Word& w : words_) {
    if (w.index >= 0 && std::string_view(w.bytes.data(), w.size) == command) index = w.index;
  }
  if (index < 0) {
    index = word_count_++;
    Word& slot = words_[next_word_slot_];
    next_word_slot_ = (next_word_slot_ + 1) % words_.size();
    std::copy(command.begin(), command.end(), slot.bytes.begin());
    slot.size = command.size();
    slot.index = index;
    data_.write('W');
    reading::show_command(
        command, charset_, [](char32_t c) { return cells::unicode_columns(c); },
        [this](char32_t c) { write_text(data_, c); });
    data_.write('\n');
  }
  return index;
}

void Reel::record(const RecordFacts& facts, bool annotation, const cells::Grid& grid,
                  bool above_ends_line) {
  // The cursor's transcript line, and the text and columns of that line before its row.
  const int y = grid.cursor_row();
  std::int64_t line = lines_;
  std::int64_t base_units = line_units_;
  std::int64_t base_columns = line_columns_;
  if (y > 0) {
    if (above_ends_line) {
      ++line;
      base_units = 0;
      base_columns = 0;
    } else {
      base_units += units_of(grid, y - 1);
      base_columns += grid.cols();
    }
  }
  const int count = grid.end(y);
  const std::int64_t shown = base_units + units_of(grid, y);
  const std::int64_t column = base_columns + grid.cursor_col();

  const std::int64_t word_index = word(facts.command);
  number(facts.offset - offset_);
  offset_ = facts.offset;
  switch (facts.rule.op) {
    case reading::DelayRule::Op::keep: data_.write('k'); break;
    case reading::DelayRule::Op::keep_scaled: data_.write('x'); break;
    case reading::DelayRule::Op::set:
      if (facts.rule.value != 0) {
        data_.write('s');
        number(facts.rule.value);
      }
      break;
  }
  if (word_index >= 0) {
    data_.write('w');
    number(word_index);
  }
  if (line - cursor_line_ == 1) {
    data_.write('n');
  } else if (line != cursor_line_) {
    data_.write('l');
    number(line - cursor_line_);
  }
  cursor_line_ = line;
  if (shown > 0) {
    data_.write('u');
    number(shown);
  }
  if (column >= kFirstWidth) {
    data_.write('o');
    number(column);
  }
  const int look = look_code(facts.pen);
  if (look != look_) {
    data_.write('c');
    number(look);
    look_ = look;
  }
  if (annotation) data_.write('a');
  data_.write('\n');

  // A row the record left part written is checked once it is finished: when it is not then
  // as it was, what the record showed is an extra line.
  if (count > 0) {
    if (pending_ == snapshots_.size() ||
        cells_used_ + static_cast<std::size_t>(count) > cells_.size()) {
      extra_line(records_, cells_of(grid, y), count);
    } else {
      copy_cells(grid, y, &cells_[cells_used_]);
      snapshots_[pending_++] = {records_, grid.line(), cells_used_, count};
      cells_used_ += static_cast<std::size_t>(count);
    }
  }
  ++records_;
}

void Reel::row_written(const cells::Grid& grid, int y, bool newline) {
  const std::int64_t model_line = grid.line() - grid.cursor_row() + y;
  const int count = grid.end(y);
  // Its cells, read only where they are needed: most rows are text, kept as their bytes.
  const cells::Cell* row = nullptr;
  const auto cells = [&] { return row != nullptr ? row : (row = cells_of(grid, y)); };

  // The rows the records saw of this one, against it as it is finished.
  std::size_t kept = 0;
  // Records in a row that saw the same share an extra line.
  Snapshot last_extra{};
  bool have_extra = false;
  for (std::size_t i = 0; i < pending_; ++i) {
    const Snapshot s = snapshots_[i];
    if (s.line != model_line) {
      snapshots_[kept++] = s;
      continue;
    }
    const cells::Cell* seen = &cells_[s.first];
    if (s.count <= count && std::equal(seen, seen + s.count, cells())) continue;
    if (have_extra && last_extra.count == s.count &&
        std::equal(seen, seen + s.count, &cells_[last_extra.first])) {
      fix(s.record, extras_ - 1);
      continue;
    }
    extra_line(s.record, seen, s.count);
    last_extra = s;
    have_extra = true;
  }
  pending_ = kept;
  if (pending_ == 0) {
    cells_used_ = 0;
  } else {
    // What is left is the cursor's row, newer: moved to the front.
    const std::size_t from = snapshots_[0].first;
    std::copy(cells_.begin() + static_cast<std::ptrdiff_t>(from),
              cells_.begin() + static_cast<std::ptrdiff_t>(cells_used_), cells_.begin());
    cells_used_ -= from;
    for (std::size_t i = 0; i < pending_; ++i) snapshots_[i].first -= from;
  }

  if (line_at_[0] + count < kFirstWidth) {
    for (int& a : line_at_) a += count;  // a cell is a column
  } else {
    splits('S', lines_, cells(), count, &grid, y, line_units_, line_columns_, line_at_);
  }
  if (newline) {
    for (std::int64_t& d : downs_) ++d;
    reaches_.line(line_columns_ > 0 ? line_columns_ + count : count);
    ++lines_;
    line_units_ = 0;
    line_columns_ = 0;
    line_at_ = {};
  } else {
    // A line longer than the row goes on in the next.
    line_units_ += units_of(grid, y);
    line_columns_ += grid.cols();
  }
}

// Where a terminal of each width starts a row of the line, after its first: when a character
// would cross the edge, and after one that reaches it (curses goes down a row once the last
// column is written, even when nothing follows).
void Reel::splits(char tag, std::int64_t index, const cells::Cell* row, int count,
                  const cells::Grid* grid, int y, std::int64_t units, std::int64_t column,
                  Columns& at) {
  // A cell is a column: a wide character is its cell and its right half's.
  const int columns = count;
  if (at[0] + columns < kFirstWidth) {
    for (int& a : at) a += columns;
    return;
  }
  data_.write(tag);
  number(index);
  for (std::size_t w = 0; w < kWidths; ++w) {
    const auto width = static_cast<int>(kCastWidths[w]);
    int col = at[w];
    std::int64_t u = units;
    std::int64_t c = column;
    bool first = true;
    // How often the cursor has gone down at this width: a transcript's line knows it, an
    // extra line stands where the window is full.
    std::int64_t* down = tag == 'S' ? &downs_[w] : nullptr;
    const auto start = [&] {
      if (down != nullptr) ++*down;
      data_.write(first ? ' ' : ',');
      if (first) {
        number(width);
        data_.write(':');
      }
      first = false;
      number(u);
      data_.write('@');
      number(c);
      col = 0;
    };
    for (int x = 0; x < count; ++x) {
      const int n = cells::shown_columns(row[x], width_);
      if (n > 0) {
        // The window's bottom row, where a character crossing the edge leaves a row empty.
        const bool bottom = down == nullptr || *down >= kPlayerRows - 1;
        for (int d = cells::downs_before(col, n, width, bottom); d > 0; --d) start();
      }
      col += n;
      u += cell_units(row[x], marks_of(row[x], grid, y, x));
      c += n > 0 ? n : 0;
      if (cells::fills_row(col, width)) start();
    }
    at[w] = col;
  }
  data_.write('\n');
}

// The UTF-16 units of row y's text: a text row's are its bytes.
std::int64_t Reel::units_of(const cells::Grid& grid, int y) {
  const int count = grid.end(y);
  if (grid.is_text(y)) return count;
  const cells::Cell* row = grid.row(y);
  std::int64_t n = 0;
  for (int x = 0; x < count; ++x) n += cell_units(row[x], marks_of(row[x], &grid, y, x));
  return n;
}

// Row y's written cells into `out`, a text row's without making it cells in the grid.
void Reel::copy_cells(const cells::Grid& grid, int y, cells::Cell* out) {
  if (!grid.is_text(y)) {
    const cells::Cell* row = grid.row(y);
    std::copy(row, row + grid.end(y), out);
    return;
  }
  grid.read_text(y, 0, [&out](std::string_view chars, reading::Style style) {
    for (const char c : chars) *out++ = cells::Cell{static_cast<unsigned char>(c), style, false};
  });
}

// Row y's written cells: a text row's in the reel's own row.
const cells::Cell* Reel::cells_of(const cells::Grid& grid, int y) {
  if (!grid.is_text(y)) return grid.row(y);
  copy_cells(grid, y, row_.data());
  return row_.data();
}

// The record's cursor line is extra line `extra`.
void Reel::fix(std::int64_t record, std::int64_t extra) {
  data_.write('F');
  number(record);
  data_.write(' ');
  number(extra);
  data_.write('\n');
}

// What a record showed of a row that was later written over, as an extra line.
void Reel::extra_line(std::int64_t record, const cells::Cell* row, int count) {
  for (int x = 0; x < count; ++x) {
    const cells::Cell& cell = row[x];
    if (cell.ch == 0) continue;
    extra_.put(cell.ch == cells::kOrphan ? U' ' : cell.ch, cell.style);
  }
  extra_.put(U'\n', {});
  fix(record, extras_);
  Columns at{};
  splits('T', extras_, row, count, nullptr, 0, 0, 0, at);
  ++extras_;
}

void Reel::end(std::int64_t size) {
  data_.write('E');
  number(reaches_.cast_width());
  data_.write(' ');
  number(kPlayerRows);
  data_.write(' ');
  number(size);
  data_.write("\n</pre>\n");
  extra_.end();
}

}  // namespace exporter
