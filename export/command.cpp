#include "export/command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "export/cast.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/page.hpp"
#include "export/spool.hpp"
#include "export/width.hpp"
#include "plumbing/descriptors.hpp"
#include "plumbing/messages.hpp"
#include "plumbing/pair.hpp"
#include "reading/charset.hpp"
#include "reading/pieces.hpp"

namespace exporter {
namespace {

// The cast's width (see Width), when the input can be read twice (it seeks); else nothing is
// read and the narrowest width does.
Outcome measure(reading::Pieces& pieces, reading::Charset& charset, std::int64_t& widest) {
  widest = 0;
  if (!pieces.seek(0)) return Outcome::done;
  Width width;
  const Outcome outcome = read_movie(pieces, width, &charset);
  if (outcome != Outcome::done) return outcome;
  widest = width.cast_width();
  return pieces.seek(0) ? Outcome::done : Outcome::read_error;
}

// Where the output starts, when it can be written again from there: a regular file, not
// appended to.
struct Restart {
  int fd = -1;
  off_t start = -1;
};

bool restartable(int fd, Restart& restart) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
  restart = {fd, ::lseek(fd, 0, SEEK_CUR)};
  return restart.start >= 0;
}

// The output emptied back to its start.
bool restart_output(Output& out, const Restart& restart) {
  out.discard();
  return ::lseek(restart.fd, restart.start, SEEK_SET) == restart.start &&
         ::ftruncate(restart.fd, restart.start) == 0;
}

// A sink for read_movie: a cast written at the narrowest width while the movie's width is
// measured, in the same reading. The cast is let go once the lines so far do not fit that
// width, and the movie goes on being measured alone.
class Trying {
 public:
  Trying(Cast& cast, Width& width) : cast_(cast), width_(width) {}

  // The cast is still written: the movie fits the narrowest width as far as it was read.
  bool casting() const { return casting_; }

  void record_start(std::int64_t ms, bool annotation) {
    if (casting_) cast_.record_start(ms, annotation);
  }
  void put(char32_t c, reading::Style style) {
    if (casting_) cast_.put(c, style);
    width_.put(c, style);
  }
  void ascii(std::string_view run, reading::Style style) {
    if (casting_) cast_.ascii(run, style);
    width_.ascii(run, style);
  }
  void mark(std::string_view mark, reading::Style style) {
    if (casting_) cast_.mark(mark, style);
    width_.ascii(mark, style);
  }
  void record_end() {
    if (!casting_) return;
    cast_.record_end();
    casting_ = width_.narrowest_fits();
  }
  void movie_end(std::int64_t ms) {
    if (casting_) cast_.movie_end(ms);
  }
  bool failed() const { return casting_ && cast_.failed(); }

 private:
  Cast& cast_;
  Width& width_;
  bool casting_ = true;
};

static_assert(TakesRuns<Trying> && TakesMarks<Trying> && TakesMovieEnd<Trying>);

// Most movies fit the narrowest width: where the output can be written again from its start,
// the cast is written at that width while the width is measured, and the movie is read once.
// One that turns out wider is written again at its width, over the first try. `widest`: that
// width; 0 once the cast is written.
Outcome try_narrowest(reading::Pieces& pieces, reading::Charset& charset, Output& out,
                      std::string_view title, const Restart& restart, std::int64_t& widest) {
  Cast cast(out);
  Width width;
  Trying trying(cast, width);
  cast.begin(kMinWidth, title, charset.name());
  const Outcome outcome = read_movie(pieces, trying, &charset);
  if (outcome == Outcome::read_error) restart_output(out, restart);  // as if none was written
  if (outcome != Outcome::done) return outcome;
  widest = width.cast_width();
  if (trying.casting() && widest == kMinWidth) {
    cast.end();
    widest = 0;
    return Outcome::done;
  }
  if (!restart_output(out, restart)) return Outcome::sink_failed;
  return pieces.seek(0) ? Outcome::done : Outcome::read_error;
}

Outcome write_cast(reading::Pieces& pieces, reading::Charset& charset, Output& out,
                   std::string_view title, int out_fd) {
  std::int64_t widest = 0;
  Restart restart;
  if (pieces.seek(0) && restartable(out_fd, restart)) {
    const Outcome tried = try_narrowest(pieces, charset, out, title, restart, widest);
    if (tried != Outcome::done || widest == 0) return tried;
  } else {
    const Outcome measured = measure(pieces, charset, widest);
    if (measured != Outcome::done) return measured;
  }
  Cast cast(out);
  cast.begin(widest, title, charset.name());
  const Outcome outcome = read_movie(pieces, cast, &charset);
  cast.end();
  return outcome;
}

// The whole page or cast, from the movie's pieces to the output (`out_fd`).
Outcome write_movie(Format format, reading::Pieces& pieces, reading::Charset& charset, Output& out,
                    int out_fd, std::string_view title, Spool& spool, bool& lost) {
  return format == Format::html ? write_page(pieces, &charset, out, title, spool, lost)
                                : write_cast(pieces, charset, out, title, out_fd);
}

}  // namespace

int run(int argc, char* argv[], Format format) {
  if (!plumbing::guard_standard_descriptors()) {
    plumbing::report("%s: %s\n", plumbing::message::kGuard, std::strerror(errno));
    return 1;
  }
  if (argc != 3) {
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0]
                       : format == Format::html       ? "vorlan-tohtml"
                                                      : "vorlan-tocast";
    plumbing::report(plumbing::message::kExportUsage, name);
    return 1;
  }
  plumbing::Pair pair;
  if (!plumbing::open_pair(argv[1], argv[2], plumbing::Dash::standard_output, pair)) return 1;

  Output output(drain_to_descriptor, &pair.out_fd);
  Spool spool;        // the page's chapter list, when it must wait
  bool lost = false;  // ... and could not
  // The set is decided from the movie's start, which the reading then goes on from.
  reading::Sample sample(pair.in.get());
  reading::Pieces pieces(pair.in.get(), sample.bytes());
  const Outcome outcome = sample.failed()
                              ? Outcome::read_error
                              : write_movie(format, pieces, sample.charset(), output, pair.out_fd,
                                            file_name(argv[1]), spool, lost);

  bool written = output.flush() && outcome != Outcome::sink_failed;
  written = plumbing::close_output(pair) && written;
  if (outcome == Outcome::read_error) {
    plumbing::report("%s", plumbing::message::kReading);
    return 1;
  }
  if (!written) {
    plumbing::report("%s", plumbing::message::kWriting);
    return 1;
  }
  // A page read once whose chapter list could not be kept: it says it is incomplete.
  if (lost) {
    plumbing::report("Error writing temporary file in \"%.*s\": %s\n",
                     static_cast<int>(spool.where().size()), spool.where().data(),
                     std::strerror(spool.error()));
    return 1;
  }
  return 0;
}

}  // namespace exporter
