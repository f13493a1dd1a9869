#include "export/page.hpp"

#include "export/html.hpp"
#include "export/movie.hpp"
#include "export/player.hpp"
#include "export/player_script.hpp"

namespace exporter {
namespace {

std::string_view charset_name(const reading::Charset* charset) {
  return charset != nullptr ? charset->name() : reading::kDefaultCharsetName;
}

bool discard(void* /*context*/, std::string_view /*bytes*/) { return true; }

void write_script(Output& out) {
  out.write("<script>");
  out.write(kPlayerScript);
  out.write("</script>\n");
}

// The player's reel, kept beside the page while the transcript is written.
struct Player {
  Spool data;
  Spool extra;
  Reel reel;
  explicit Player(reading::Charset* charset) : reel(data.out(), extra.out(), charset) {}

  // False when the reel could not be kept: the page then has no player yet.
  bool write(Output& out, std::int64_t size) {
    reel.end(size);
    if (data.failed() || extra.failed()) return false;
    if (!extra.copy_to(out) || !data.copy_to(out)) return true;  // the page has failed
    write_script(out);
    return true;
  }
};

// The reel read off a movie once more, straight into the page, when no temporary file could
// keep it: its extra lines in one reading and its entries in another.
Outcome write_player_again(reading::Pieces& pieces, reading::Charset* charset, Output& out) {
  Output none(discard, nullptr);
  for (const bool entries : {false, true}) {
    if (!pieces.seek(0)) return Outcome::read_error;
    Html transcript(none);
    Reel reel(entries ? out : none, entries ? none : out, charset);
    transcript.play_into(&reel);
    const Outcome outcome = read_movie(pieces, transcript, charset);
    transcript.end();
    if (outcome != Outcome::done) return outcome;
    reel.end(pieces.offset());
  }
  write_script(out);
  return Outcome::done;
}

// The page of a movie that can be read again: a first reading gathers its length and its
// chapter list, so that the heading comes before the transcript. When the list cannot be
// kept (no temporary file anywhere), it is read off the movie once more instead.
Outcome write_html_twice(reading::Pieces& pieces, reading::Charset* charset, Output& out,
                         std::string_view title, Spool& spool) {
  Chapters list(spool.out());
  Outcome outcome = read_movie(pieces, list, charset);
  if (outcome == Outcome::read_error) return outcome;
  const bool kept = outcome == Outcome::done;
  Heading heading{title, list.length(), pieces.offset(), list.count()};
  if (!kept) {
    Output none(discard, nullptr);
    Chapters counted(none);
    if (!pieces.seek(0)) return Outcome::read_error;
    outcome = read_movie(pieces, counted, charset);
    if (outcome != Outcome::done) return outcome;
    heading = {title, counted.length(), pieces.offset(), counted.count()};
  }
  write_head(out, title, charset_name(charset));
  write_heading(out, heading);
  if (kept) {
    if (!spool.copy_to(out)) return Outcome::sink_failed;
  } else {
    Chapters direct(out);
    if (!pieces.seek(0)) return Outcome::read_error;
    outcome = read_movie(pieces, direct, charset);
    if (outcome != Outcome::done) return outcome;
  }
  write_heading_end(out, heading);
  if (!pieces.seek(0)) return Outcome::read_error;
  Html html(out);
  Player player(charset);
  html.play_into(&player.reel);
  html.begin();
  outcome = read_movie(pieces, html, charset);
  html.end();
  if (outcome == Outcome::read_error) {
    write_incomplete(out);
  } else if (outcome == Outcome::done && !player.write(out, pieces.offset())) {
    outcome = write_player_again(pieces, charset, out);
    if (outcome == Outcome::read_error) write_incomplete(out);
  }
  write_foot(out);
  return outcome;
}

// From a pipe, read once: the heading gives the name, and what is known only at the end
// comes after the transcript. The chapter list waits in the spool; when it is lost, the
// page says so and the run fails.
Outcome write_html_once(reading::Pieces& pieces, reading::Charset* charset, Output& out,
                        std::string_view title, Spool& spool, bool& lost) {
  Chapters list(spool.out());
  write_head(out, title, charset_name(charset));
  write_pipe_heading(out, title);
  Html html(out, &list);
  Player player(charset);
  html.play_into(&player.reel);
  html.begin();
  const Outcome outcome = read_movie(pieces, html, charset);
  html.end();
  if (outcome == Outcome::read_error) {
    write_incomplete(out);
  } else {
    const Heading heading{title, list.length(), pieces.offset(), list.count()};
    write_tail(out, heading);
    lost = list.count() > 0 && !spool.copy_to(out);
    write_tail_end(out, heading, !lost);
    // From a pipe a reel that could not be kept is lost: the page goes without its player.
    if (outcome == Outcome::done && !player.write(out, pieces.offset())) write_no_player(out);
  }
  write_foot(out);
  return outcome;
}

}  // namespace

Outcome write_page(reading::Pieces& pieces, reading::Charset* charset, Output& out,
                   std::string_view title, Spool& spool, bool& lost) {
  lost = false;
  return pieces.seek(0) ? write_html_twice(pieces, charset, out, title, spool)
                        : write_html_once(pieces, charset, out, title, spool, lost);
}

}  // namespace exporter
