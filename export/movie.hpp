// Reads a whole movie the way the viewer does at normal speed with no key pressed, and hands
// a sink each record's start (its time and whether it is an annotation), every character it
// shows with its style, and its end. Time is the sum of the pauses before the record: each
// record's timeout, where a negative one (the viewer would wait for a key) counts as none.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string_view>

#include "export/look.hpp"
#include "reading/pieces.hpp"
#include "reading/record.hpp"

namespace exporter {

enum class Outcome { done, read_error, sink_failed };

// What read_movie drives: record_start(ms, annotation) at each record's start, put(c, style)
// for each character shown, record_end(), and failed() (true stops the reading).
template <class Sink>
concept MovieSink = requires(Sink& sink, std::int64_t ms, bool annotation, char32_t c,
                             reading::Style style) {
  sink.record_start(ms, annotation);
  sink.put(c, style);
  sink.record_end();
  { sink.failed() } -> std::convertible_to<bool>;
};

// What a sink may take besides, each checked where a writer means to take it
// (static_assert), so that a misspelt method is an error rather than another path:
// ascii(run, style), a run of printable ASCII shown;
template <class Sink>
concept TakesRuns = MovieSink<Sink> &&
    requires(Sink& sink, std::string_view run, reading::Style style) {
  sink.ascii(run, style);
};
// mark(mark, style), the printable ASCII shown before an annotation's text, so that the put()
// calls after it up to record_end are the text;
template <class Sink>
concept TakesMarks = MovieSink<Sink> &&
    requires(Sink& sink, std::string_view mark, reading::Style style) {
  sink.mark(mark, style);
};
// movie_end(ms), told when the viewer reaches its end marker (it does not pause after the
// last record).
template <class Sink>
concept TakesMovieEnd = MovieSink<Sink> && requires(Sink& sink, std::int64_t ms) {
  sink.movie_end(ms);
};

// record_read(facts), told after each record's characters what the viewer makes of it
// besides: where it ends, how it sets the delay, the command word and the pen after it.
struct RecordFacts {
  std::int64_t offset = 0;  // the movie's offset after the record
  reading::DelayRule rule;
  std::string_view command;  // the command word after it, as read (empty: none yet)
  reading::Style pen;
};
template <class Sink>
concept TakesRecordFacts = MovieSink<Sink> && requires(Sink& sink, const RecordFacts& facts) {
  sink.record_read(facts);
};
// kAnnotationsOnly, set true: the sink is handed the characters of annotations alone, the
// text of other records passed over unread, lines and prompts not even interpreted, so that a
// pass for the chapters costs little more than finding the records. (What an annotation shows
// does not depend on the text before it.)
template <class Sink>
concept AnnotationsOnly = MovieSink<Sink> && Sink::kAnnotationsOnly;

namespace detail {

// What the reading shows, handed to the sink: a run of printable ASCII whole where the sink
// takes one, and an annotation's mark apart from its text. Bidirectional controls are left
// out: they take no column on the viewer's terminal, and the page and the cast show
// characters in the order they come.
template <MovieSink Sink>
struct Shows {
  Sink& sink;
  void operator()(char32_t c, reading::Style style) {
    if (!is_bidi_control(c)) sink.put(c, style);
  }
  void ascii(std::string_view run, reading::Style style) {
    if constexpr (TakesRuns<Sink>) {
      sink.ascii(run, style);
    } else {
      for (const char c : run) sink.put(static_cast<char32_t>(c), style);
    }
  }
  void mark(std::string_view mark, reading::Style style) {
    if constexpr (TakesMarks<Sink>) {
      sink.mark(mark, style);
    } else {
      ascii(mark, style);
    }
  }
};

}  // namespace detail

// Reads the movie into the sink. `charset`: the movie's decided set (none: the default rule).
template <MovieSink Sink>
Outcome read_movie(reading::Pieces& pieces, Sink& sink, reading::Charset* charset = nullptr) {
  reading::Reading r;
  r.text.charset = charset;
  std::int64_t ms = 0;
  std::int64_t last = 0;  // the last record's time: the viewer shows its end marker then
  detail::Shows<Sink> put{sink};
  bool more = true;
  while (more) {
    std::string_view piece = pieces.next();
    // A failed read ends the run at once: a later read may succeed, past the lost bytes.
    if (pieces.failed()) return Outcome::read_error;
    if (piece.empty()) break;
    if constexpr (AnnotationsOnly<Sink>) {
      // A line or a prompt is passed over unread, paced as any record.
      if (reading::begin_text_record(piece, r.pb)) {
        last = ms;
        sink.record_start(ms, false);
        while (more && reading::record_goes_on(piece)) {
          piece = pieces.next();
          if (pieces.failed()) return Outcome::read_error;
          more = !piece.empty();  // else the input ended inside the record
        }
        ms += std::max<std::int64_t>(0, reading::pace(r.pb));
        sink.record_end();
        if (sink.failed()) return Outcome::sink_failed;
        continue;
      }
    }
    // The sink learns the kind before any character arrives.
    const reading::Interpretation line = reading::begin_record(piece, r);
    last = ms;
    sink.record_start(ms, line.kind == reading::Kind::annotation);
    const bool shown = !AnnotationsOnly<Sink> || line.kind == reading::Kind::annotation;
    if (shown) reading::show_first(line, r, put);
    while (reading::record_goes_on(piece)) {
      piece = pieces.next();
      if (pieces.failed()) return Outcome::read_error;
      if (piece.empty()) {
        more = false;  // the input ended inside the record
        break;
      }
      if (shown) reading::next_piece(piece, r, put);
    }
    if (shown) reading::record_end(r, put);
    if constexpr (TakesRecordFacts<Sink>) {
      sink.record_read({pieces.offset(), line.rule, r.pb.command.data(), r.text.pen});
    }
    ms += std::max<std::int64_t>(0, reading::pace(r.pb));
    sink.record_end();
    if (sink.failed()) return Outcome::sink_failed;
  }
  if constexpr (TakesMovieEnd<Sink>) sink.movie_end(last);
  return Outcome::done;
}

}  // namespace exporter
