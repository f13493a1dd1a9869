// What the page's player (player.js) needs to play the movie as the viewer does, written
// beside the transcript in the same reading: the player lays nothing out itself, it shows the
// transcript's own lines, cut where a terminal of the cast's width wraps them.
//
// The reel is text, one entry a line, in a hidden <pre> after the transcript:
//   V1                             first
//   <record>                       a record read, in order:
//     <bytes>     its length in bytes, first, then any of
//     k x s<n>    how it sets its delay: kept, kept and scaled (an annotation without a
//                 count), set to n; none of them: set to 0 (a line or a prompt)
//     w<i>        the command word is now word i
//     n l<d>      the cursor went down one transcript line, or d
//     u<n>        the cursor's line shows its first n UTF-16 units of text (none: 0)
//     o<c>        the cursor stands at column c of its line, when that is 80 or more
//     c<look>     the pen's look is now look: its colour + 16 for bold + 32 for reverse
//     a           it is an annotation
//   W<word>       the next word, as the status line shows it (padded to six columns)
//   S<line> <width>:<units>@<column>,...   where line's rows start after its first, at a width
//   T<extra> <width>:...                    the same for an extra line
//   F<record> <extra>   the cursor's line after that record is extra line <extra>, not a
//                       start of its transcript line (it was written over later)
//   E<width> <rows> <size>   last: the window's columns and rows, the movie's size
// The extra lines are rows the transcript does not hold, in a hidden <pre> of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/html.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/width.hpp"
#include "reading/charset.hpp"
#include "screen/grid.hpp"

namespace exporter {

// The player's window: as many rows as a cast's, the columns of the cast's width.
inline constexpr int kPlayerRows = 24;

class Reel {
 public:
  // `data`: the reel's text; `extra`: the extra lines' <pre>. `charset`: the movie's set, to
  // show command words in.
  Reel(Output& data, Output& extra, reading::Charset* charset,
       cells::Width width = cells::kUnicodeWidth);
  Reel(const Reel&) = delete;
  Reel& operator=(const Reel&) = delete;

  // Told by the transcript's writer: a record read, with the screen as it stands after it
  // (`grid`, the transcript's; `above_ends_line`: the row above the cursor is still in it and
  // its line ended with a newline).
  void record(const RecordFacts& facts, bool annotation, const cells::Grid& grid,
              bool above_ends_line);
  // A row of the transcript written, the newline ending its line with it or not.
  void row_written(const cells::Grid& grid, int y, bool newline);
  // After the transcript's end, at the movie's `size`: the last entry, and the extra lines'
  // last rows.
  void end(std::int64_t size);
  bool failed() const { return data_.failed() || extra_out_.failed(); }

 private:
  static constexpr std::size_t kWidths = kCastWidths.size();
  static constexpr std::size_t kSnapshots = 64;
  static constexpr std::size_t kSnapshotCells = 16384;
  static constexpr std::size_t kWords = 64;

  // The cursor's row as a record left it, to be checked against the row once it is finished.
  struct Snapshot {
    std::int64_t record = 0;
    std::int64_t line = 0;  // the model's row
    std::size_t first = 0;  // its cells in cells_
    int count = 0;
  };
  // A command word met lately, by its bytes.
  struct Word {
    std::array<char, reading::kCommandWordMax> bytes{};
    std::size_t size = 0;
    std::int64_t index = -1;
  };
  // Where a width's rows of the line being written start: the column within the row.
  using Columns = std::array<int, kWidths>;

  std::int64_t word(std::string_view command);
  void extra_line(std::int64_t record, const cells::Cell* row, int count);
  void fix(std::int64_t record, std::int64_t extra);
  // `grid` and `y`: where the cells' marks are (none: left out).
  void splits(char tag, std::int64_t index, const cells::Cell* row, int count,
              const cells::Grid* grid, int y, std::int64_t units, std::int64_t column, Columns& at);
  static std::int64_t units_of(const cells::Grid& grid, int y);
  static void copy_cells(const cells::Grid& grid, int y, cells::Cell* out);
  const cells::Cell* cells_of(const cells::Grid& grid, int y);
  void number(std::int64_t n);

  Output& data_;
  Output& extra_out_;
  Html extra_;
  cells::Width width_;
  reading::Charset* charset_;
  Reaches reaches_;
  std::int64_t records_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t cursor_line_ = 0;               // of the last record
  std::int64_t lines_ = 0;                     // transcript lines ended
  std::int64_t line_units_ = 0;                // of the current line's rows already written
  std::int64_t line_columns_ = 0;              // the same in columns
  Columns line_at_{};                          // for the current line
  std::array<std::int64_t, kWidths> downs_{};  // times the cursor went down, at each width
  std::int64_t extras_ = 0;
  int look_ = 0;
  bool have_word_ = false;
  std::array<char, reading::kCommandWordMax> last_word_{};
  std::size_t last_word_size_ = 0;
  std::array<Word, kWords> words_{};
  std::size_t next_word_slot_ = 0;
  std::int64_t word_count_ = 0;
  std::array<Snapshot, kSnapshots> snapshots_{};
  std::size_t pending_ = 0;
  std::array<cells::Cell, kSnapshotCells> cells_{};
  std::size_t cells_used_ = 0;
  std::array<cells::Cell, kLineCells> row_{};  // a text row's cells, where they are needed
};

}  // namespace exporter
