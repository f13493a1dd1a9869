// A movie as one self-contained HTML5 page: a heading with the movie's name, length and size
// and a list of its chapters, one for each annotation, then its shown text in one <pre>, in
// a 16-colour palette with bold and reverse video, light on black, or dark on white where the
// reader's system prefers it and on paper. Every character from the movie is written as
// text, never as markup; the <pre> holds the writer's own blocks, spans and rubies and an
// empty anchor at the start of the line where each annotation starts, and nothing else.
// Each line is written as the viewer leaves it when the line ends: the text is laid out by
// the screen's cell model on a window as wide as a line held (a carriage return goes back to
// the line's start, a backspace one column, what follows writes over them, and a tab is the
// blanks curses puts), and the page writes the model's finished rows, one line each, a longer
// line's rows one after another. Characters show in the order they come.
//
// Big pages open at once: the <pre> is cut into blocks of kBlockLines lines that the browser
// lays out only as they come into view, those after the first kEagerBlocks as text in a
// <noscript> for the page's script to make markup (see kEagerBlocks); a look that runs across
// a block's edge is closed and opened again. Every character takes exactly its one or two cells
// whatever font draws it, while the text stays one run for find-in-page: a character that a
// monospace font may lack is a ruby base whose empty annotation is as wide as its cells, its own
// advance taken out by letter spacing.
//
// The heading comes first in the document. Its length and chapter list are known only once
// the movie is read: page.hpp reads a regular file twice; from a pipe they come after the
// transcript (write_tail).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/look.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "reading/text.hpp"
#include "screen/grid.hpp"

namespace exporter {

class Reel;

// Lines of a block of the <pre>.
inline constexpr std::int64_t kBlockLines = 2000;
// Blocks written as markup, the first of a page. Each one after them waits as text in a
// <noscript>: with scripts off the browser reads it as markup all the same; with scripts on
// it costs next to nothing to read, so that a whole evening's page opens at once, and the
// page's script makes it markup as it comes into view, and all of them once the page is idle.
inline constexpr std::int64_t kEagerBlocks = 2;
// Chapter lists longer than this are folded.
inline constexpr std::int64_t kOpenChapters = 12;

// Columns of a line held for writing over: the model's row. A longer line goes on in the
// next row, as on a terminal that wide, and a carriage return then goes back only to that
// row's start.
inline constexpr int kLineCells = 4096;

// A character as the page's text: escaped where markup would take it for its own.
void write_text(Output& out, char32_t c);

// A time as h:mm:ss, the hours as many digits as they take; the milliseconds are dropped.
Phrase clock_time(std::int64_t ms);
// A size in bytes as people read it: "512 bytes", then one decimal of kB, MB, GB or TB
// (powers of 1000), cut rather than rounded so that it never overstates.
Phrase byte_size(std::int64_t bytes);

// A sink for read_movie: the chapter list's items, each annotation's time and text, and the
// movie's length.
class Chapters {
 public:
  // Read for the chapters alone; in a page written in one pass, Html hands on every record.
  static constexpr bool kAnnotationsOnly = true;

  // `width`: how wide a character is, for the blanks a tab puts (utf8proc, as the page).
  explicit Chapters(Output& out, cells::Width width = cells::kUnicodeWidth)
      : out_(out), row_(1, kLineCells, width) {}

  void record_start(std::int64_t ms, bool annotation);
  void put(char32_t c, reading::Style style);
  void ascii(std::string_view run, reading::Style style);
  // The mark is not the chapter's text, but the columns it takes count for a tab after it.
  void mark(std::string_view mark, reading::Style style) { row_.put_ascii(mark, style); }
  void record_end();
  bool failed() const { return out_.failed(); }

  std::int64_t count() const { return count_; }
  // The time of the last record: the movie's length.
  std::int64_t length() const { return last_ms_; }

 private:
  Output& out_;
  std::int64_t count_ = 0;
  std::int64_t last_ms_ = 0;
  bool in_chapter_ = false;  // an annotation's text is being read
  // The annotation's row as the screen lays it out from a row's start, so that a tab in its
  // text is the blanks it puts there.
  cells::Grid row_;
};

static_assert(TakesRuns<Chapters> && TakesMarks<Chapters> && AnnotationsOnly<Chapters>);

// What the heading tells.
struct Heading {
  std::string_view title;
  std::int64_t length_ms = 0;
  std::int64_t size = 0;
  std::int64_t chapters = 0;
};

// The page's head, up to and including <body>. `charset`: the name of the set the movie is
// read in, told in the head.
void write_head(Output& out, std::string_view title,
                std::string_view charset = reading::kDefaultCharsetName);
// The heading of a movie whose length and chapters are known, up to the chapter list's
// items (written next, `heading.chapters` of them), and what closes it.
void write_heading(Output& out, const Heading& heading);
void write_heading_end(Output& out, const Heading& heading);
// From a pipe the heading holds the name and says where the rest is: after the transcript,
// the length, the size and the chapter list (its items written between the two), and when
// the list could not be kept (`complete` false), that the page is incomplete.
void write_pipe_heading(Output& out, std::string_view title);
void write_tail(Output& out, const Heading& heading);
void write_tail_end(Output& out, const Heading& heading, bool complete);
// Says, at the end of a page read from a pipe, that its player could not be kept.
void write_no_player(Output& out);
// Says, at the end of a page, that the movie could not be read to its end.
void write_incomplete(Output& out);
// What ends the page.
void write_foot(Output& out);

// A sink for read_movie: the <pre>, with an anchor where each annotation starts.
class Html {
 public:
  // `chapters`: a sink handed every record too, for a page written in one pass. `width`: how
  // wide a character is, by utf8proc unless a test asks for another count.
  explicit Html(Output& out, Chapters* chapters = nullptr,
                cells::Width width = cells::kUnicodeWidth)
      : out_(out), chapters_(chapters), grid_(2, kLineCells, width) {
    grid_.follow({this, &Html::scrolling});
  }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  // The player's reel, told of each record and each row written.
  void play_into(Reel* reel) { reel_ = reel; }

  void begin() { out_.write("<pre>"); }
  void record_start(std::int64_t ms, bool annotation);
  void put(char32_t c, reading::Style style);
  void ascii(std::string_view run, reading::Style style);
  // What precedes an annotation's text: shown, but not part of the chapter's text.
  void mark(std::string_view mark, reading::Style style);
  void record_end();
  void record_read(const RecordFacts& facts);
  // Closes the <pre>.
  void end();
  // The page could not be written. (A chapter list that could not be kept does not stop
  // the transcript; its writer tells.)
  bool failed() const { return out_.failed(); }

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
  void open_block();
  void close_block();
  void close_ruby();
  void line_written();
  // The top row is about to scroll away: it is finished.
  static void scrolling(void* self) {
    auto* html = static_cast<Html*>(self);
    html->write_row(0);
  }
  void write_row(int y);
  void write_anchors(std::int64_t line);
  void write_cells(int y);

  Output& out_;
  Chapters* chapters_;
  Reel* reel_ = nullptr;
  bool annotation_ = false;   // the record being read is one
  Look look_;                 // of the last character written
  bool in_block_ = false;     // a block of the <pre> is open
  std::int64_t blocks_ = 0;   // blocks closed
  std::int64_t lines_ = 0;    // lines ended in the block
  int ruby_ = 0;              // the cells of each base of the ruby open, or 0
  std::int64_t chapter_ = 0;  // annotations met so far
  // The model's two rows: the cursor's and the one above it, which a combining mark after a
  // wrap may still reach; a row is written when it scrolls away, and at the end.
  cells::Grid grid_;
  std::array<LineEnd, 2> line_ends_{};  // by line number, modulo 2
  std::array<Anchors, 4> anchors_{};    // by line, oldest first
  std::size_t anchor_lines_ = 0;
  std::int64_t anchored_ = 0;         // chapters whose anchors are written
  std::array<char, kLineCells> run_;  // printable ASCII gathered from the cells
};

static_assert(TakesRuns<Html> && TakesMarks<Html> && TakesRecordFacts<Html>);

}  // namespace exporter
