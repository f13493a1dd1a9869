// A movie as one self-contained HTML5 page: its shown text in one <pre> on a dark background,
// in a 16-colour palette with bold and reverse video, and above it a heading with the
// movie's name, length and size and a list of its chapters, one for each annotation. Every
// character from the movie is written as text, never as markup; the <pre> holds the
// writer's own spans and an empty anchor at the start of the line where each annotation
// starts, and nothing else.
// Each line is written as the viewer leaves it when the line ends: the text is laid out by
// the screen's cell model on a window as wide as a line held (a carriage return goes back to
// the line's start, a backspace one column, what follows writes over them, and a tab is the
// blanks curses puts), and the page writes the model's finished rows, one line each, a longer
// line's rows one after another. Characters show in the order they come, and a wide one
// takes exactly two cells.
//
// The page is written in one pass, so that a pipe can be read: the heading, whose length is
// known only at the end, comes after the <pre> and is put above it by the style sheet; the
// chapter list waits in a spool until then.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/look.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/spool.hpp"
#include "reading/text.hpp"
#include "screen/grid.hpp"

namespace exporter {

// Columns of a line held for writing over: the model's row. A longer line goes on in the
// next row, as on a terminal that wide, and a carriage return then goes back only to that
// row's start.
inline constexpr int kLineCells = 4096;

// A time as h:mm:ss, the hours as many digits as they take; the milliseconds are dropped.
Phrase clock_time(std::int64_t ms);
// A size in bytes as people read it: "512 bytes", then one decimal of kB, MB, GB or TB
// (powers of 1000), cut rather than rounded so that it never overstates.
Phrase byte_size(std::int64_t bytes);

// A sink for read_movie. begin() writes everything up to the <pre>; end() closes it and
// writes the heading and the rest of the page.
class Html {
 public:
  // `width`: how wide a character is, by utf8proc unless a test asks for another count.
  explicit Html(Output& out, cells::Width width = cells::kUnicodeWidth)
      : out_(out), grid_(2, kLineCells, width) {
    grid_.follow({this, &Html::scrolling});
  }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  // `charset`: the name of the set the movie is read in, told in the head.
  void begin(std::string_view title, std::string_view charset = reading::kDefaultCharsetName);
  void record_start(std::int64_t ms, bool annotation);
  void put(char32_t c, reading::Style style);
  void ascii(std::string_view run, reading::Style style);
  // What precedes an annotation's text: shown, but not part of the chapter's text.
  void mark(std::string_view mark, reading::Style style) { grid_.put_ascii(mark, style); }
  void record_end();
  // `size`: the movie's size in bytes.
  void end(std::int64_t size);
  // The page or its chapter list (the temporary file it may need) could not be written.
  bool failed() const { return out_.failed() || chapters_.failed() || !copied_; }

 private:
  // How a line ended, kept until its row is written: by a newline, in the pen it came in.
  struct LineEnd {
    bool newline = false;
    Look look;
  };
  // Annotations met on one line, whose anchors wait for its row: up to chapter `last`.
  struct Anchors {
    std::int64_t line = 0;
    std::int64_t last = 0;
  };

  void restyle(Look look);
  // The top row is about to scroll away: it is finished.
  static void scrolling(void* self) {
    auto* html = static_cast<Html*>(self);
    html->write_row(0);
  }
  void write_row(int y);
  void write_anchors(std::int64_t line);
  void write_cells(int y);

  Output& out_;
  std::string_view title_;
  Look look_;                 // of the last character written
  bool started_ = false;      // a character has been written into the <pre>
  std::int64_t last_ms_ = 0;  // the time of the last record: the movie's length
  std::int64_t chapter_ = 0;  // annotations met so far
  bool in_chapter_ = false;   // an annotation's text is being read
  Spool chapters_;            // the chapter list's items
  bool copied_ = true;        // the list was copied into the page, or needs no copying
  // The model's two rows: the cursor's and the one above it, which a combining mark after a
  // wrap may still reach; a row is written when it scrolls away, and at the end.
  cells::Grid grid_;
  std::array<LineEnd, 2> line_ends_{};  // by line number, modulo 2
  std::array<Anchors, 4> anchors_{};    // by line, oldest first
  std::size_t anchor_lines_ = 0;
  std::int64_t anchored_ = 0;         // chapters whose anchors are written
  std::array<char, kLineCells> run_;  // printable ASCII gathered from the cells
};

static_assert(TakesRuns<Html> && TakesMarks<Html>);

}  // namespace exporter
