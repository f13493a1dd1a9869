// A row of the screen's model as text, for the tests and the fuzzer that hold the page and the
// cast to the model's rows.
#pragma once

#include <string>

#include "export/look.hpp"
#include "screen/grid.hpp"

namespace cells {

// Row y as text: each character and its marks, a right half left out, an orphaned one blank,
// as far as `columns` shown columns.
inline void add_row(std::string& out, const Grid& grid, int y, int columns) {
  const Cell* row = grid.row(y);
  int shown = 0;
  for (int x = 0; x < grid.end(y); ++x) {
    const Cell& cell = row[x];
    if (cell.ch == 0) continue;
    const bool orphan = cell.ch == kOrphan;
    const int width = grid.shown_columns(cell);
    if (shown + width > columns) break;
    shown += width;
    out += exporter::utf8(orphan ? U' ' : cell.ch).view();
    if (!cell.marked) continue;
    for (const char32_t m : grid.marks(y, x)) {
      if (m == 0) break;
      out += exporter::utf8(m).view();
    }
  }
}

}  // namespace cells
