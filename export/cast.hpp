// A movie as an asciicast v2 file: a header line, then one event per line. Each record that
// shows something gives an output event at its time, its text in UTF-8 with escapes of the
// writer's own for colour, bold and reverse video; each annotation also gives a marker event,
// which players offer as a chapter. The text is laid out by the screen's cell model on a
// window of the cast's width, as the viewer lays it out on a terminal that wide, and the cast
// plays the model's row updates: each row as it stands when the record ends or the window
// is about to scroll, written from the first cell that changed, rows going on with "\r\n".
// A last event, at the time the viewer reaches its end, ends any look still on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/look.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/width.hpp"
#include "reading/text.hpp"
#include "screen/grid.hpp"

namespace exporter {

inline constexpr std::int64_t kMinWidth = kCastWidths.front();
inline constexpr std::int64_t kMaxWidth = kCastWidths.back();
inline constexpr int kHeight = 24;
// A marker's label is held until its annotation ends, since the marker comes first; a label
// longer than this (in JSON bytes) is cut, while the annotation's output stays whole.
inline constexpr std::size_t kLabelMax = std::size_t{64} * 1024;

// A sink for read_movie. begin() writes the header; end() ends a style still on.
class Cast {
 public:
  // `width`: how wide a character is, by utf8proc unless a test asks for another count.
  explicit Cast(Output& out, cells::Width width = cells::kUnicodeWidth)
      : out_(out), grid_(kHeight, static_cast<int>(kMinWidth), width) {}
  Cast(const Cast&) = delete;
  Cast& operator=(const Cast&) = delete;

  // `width`: the terminal's columns (see Width), held within kMinWidth..kMaxWidth.
  // `charset`: the name of the set the movie is read in, told in the header's "env".
  void begin(std::int64_t width, std::string_view title,
             std::string_view charset = reading::kDefaultCharsetName);
  void record_start(std::int64_t ms, bool annotation);
  void put(char32_t c, reading::Style style);
  void ascii(std::string_view run, reading::Style style);
  // What precedes an annotation's text: shown, but not part of the marker's label.
  void mark(std::string_view mark, reading::Style style) { grid_.put_ascii(mark, style); }
  void record_end();
  // The time the viewer reaches its end marker: the last event's.
  void movie_end(std::int64_t ms) { end_ms_ = ms; }
  void end();
  bool failed() const { return out_.failed(); }

 private:
  // A row of the terminal as the cast has written it: the columns it shows.
  struct Shown {
    int columns = 0;
  };

  void output(std::string_view json);
  void label(std::string_view json);
  void release();
  void open_event(char code);
  void restyle(Look look);
  static void scrolling(void* self) { static_cast<Cast*>(self)->catch_up(); }
  void catch_up();
  void place_cursor();
  int row_of(std::int64_t line) const;
  void update(int y, Shown& shown);
  void write_ascii(std::string_view run);
  void write_text(int y, int from);
  void write_cells(const cells::Cell* cells, int y, int from, int end);
  void move_to(int column);

  Output& out_;
  Look look_;                 // of the last character written
  std::int64_t ms_ = 0;       // the time of the record being read
  std::int64_t end_ms_ = -1;  // the end marker's time, once known
  Phrase start_;              // the start of an event at start_ms_ with start_code_
  std::int64_t start_ms_ = -1;
  char start_code_ = 0;
  int width_ = static_cast<int>(kMinWidth);
  cells::Grid grid_;
  // The terminal: the line its cursor is on (the model's line numbers), that row and the one
  // above it as written, and the cursor's column there (the width where it waits to
  // wrap) with the cell it stands after, where the cast may go on writing without a move.
  std::int64_t line_ = 0;
  Shown row_;
  Shown above_;
  int column_ = 0;
  int cell_ = 0;
  std::array<char, kMaxWidth> run_{};  // printable ASCII gathered from the cells
  bool open_ = false;                  // its output event has been started
  bool holding_ = false;               // an annotation whose marker is not written yet
  std::array<char, kLabelMax> label_;
  std::size_t label_size_ = 0;
  // Output held back behind the marker: the label's characters and, besides them, escapes,
  // the mark, the rows' wraps and a line end, so that mostly the label's own length cuts it
  // (tabs written as blanks can fill it first).
  std::array<char, 2 * kLabelMax> held_;
  std::size_t held_size_ = 0;
};

static_assert(TakesRuns<Cast> && TakesMarks<Cast> && TakesMovieEnd<Cast>);

}  // namespace exporter
