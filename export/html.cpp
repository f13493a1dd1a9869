#include "export/html.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "export/page_style.hpp"
#include "export/player.hpp"
#include "export/player_script.hpp"
#include "reading/shown.hpp"

namespace exporter {
namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"movie-charset\" content=\"";
// Then the set the movie was read in, and the rest of the head.
constexpr std::string_view kHeadRest =
    "\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
// Nothing from a movie can be markup, and should anything ever slip through, the page still
// runs no script but its player, takes no style but its own and loads nothing.
constexpr std::string_view kPolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "base-uri 'none'; form-action 'none'; style-src '";

constexpr int kDecimal = 10;
// The style sheet lays a block out, before it comes into view, as high as its lines at the
// <pre>'s line height.
static_assert(kPageStyle.find("line-height: 1.25;") != std::string_view::npos &&
                  kPageStyle.find("contain-intrinsic-block-size: auto 2500em;") !=
                      std::string_view::npos &&
                  kBlockLines * 125 / 100 == 2500,
              "page.css holds the block's lines and line height");

// Characters that every usual monospace font draws in one cell: ASCII, Latin, Greek and
// Cyrillic with their diacritics, the punctuation and currency signs of windows-1252, box
// drawing and the replacement character. Any other may come from a fallback font at its own
// width (※ ① ℃ Ⅰ), and is held to its cell.
constexpr bool in_monospace_fonts(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x530) || (c >= 0x1E00 && c < 0x2000) ||
         (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x203B) ||
         (c >= 0x20A0 && c < 0x20C0) || c == 0x2122 || (c >= 0x2500 && c < 0x25A0) || c == 0xFFFD;
}

// The class of colour n: "c1" to "c15".
void write_class(Output& out, int n) {
  out.write('c');
  if (n >= kDecimal) out.write(static_cast<char>('0' + n / kDecimal));
  out.write(static_cast<char>('0' + n % kDecimal));
}

void write_number(Output& out, std::int64_t n) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.begin(), digits.end(), n);
  out.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
}

void write_escaped(Output& out, char32_t c) {
  switch (c) {
    case U'&': out.write("&amp;"); return;
    case U'<': out.write("&lt;"); return;
    case U'>': out.write("&gt;"); return;
    case U'"': out.write("&quot;"); return;
    case U'\'': out.write("&#39;"); return;
    default: out.write(utf8(c).view()); return;
  }
}

// Printable ASCII, escaped: the bytes between those that need it go out whole.
void write_escaped(Output& out, std::string_view run) {
  static constexpr ByteSet kSpecial("&<>\"'");  // all within 0x22..0x3E
  split_escapes(
      run, kSpecial, [](std::uint64_t w) { return has_between(w, 0x21, 0x3F); },
      [&out](std::string_view plain) { out.write(plain); },
      [&out](char c) { write_escaped(out, static_cast<char32_t>(c)); });
}

void write_title(Output& out, std::string_view title) {
  show_name(title, [&out](char32_t c) { write_escaped(out, c); });
}

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kThousand = 1000;

void add(Phrase& p, std::string_view s) {
  s.copy(p.chars.data() + p.size, s.size());
  p.size += s.size();
}

void add_number(Phrase& p, std::int64_t n) {
  const auto result = std::to_chars(p.chars.data() + p.size, p.chars.data() + p.chars.size(), n);
  p.size = static_cast<std::size_t>(result.ptr - p.chars.data());
}

void add_two_digits(Phrase& p, std::int64_t n) {
  const std::array<char, 2> d = {static_cast<char>('0' + n / kDecimal),
                                 static_cast<char>('0' + n % kDecimal)};
  add(p, {d.data(), d.size()});
}

}  // namespace

void write_text(Output& out, char32_t c) { write_escaped(out, c); }

Phrase clock_time(std::int64_t ms) {
  const std::int64_t s = std::max<std::int64_t>(0, ms) / kMsPerSecond;
  Phrase p;
  add_number(p, s / kSecondsPerHour);
  add(p, ":");
  add_two_digits(p, s % kSecondsPerHour / kSecondsPerMinute);
  add(p, ":");
  add_two_digits(p, s % kSecondsPerMinute);
  return p;
}

Phrase byte_size(std::int64_t bytes) {
  Phrase p;
  if (bytes < kThousand) {
    add_number(p, bytes);
    add(p, bytes == 1 ? " byte" : " bytes");
    return p;
  }
  constexpr std::array<std::string_view, 4> kUnits = {" kB", " MB", " GB", " TB"};
  std::size_t unit = 0;
  std::int64_t scale = kThousand;
  while (unit + 1 < kUnits.size() && bytes / scale >= kThousand) {
    scale *= kThousand;
    ++unit;
  }
  // Tenths of the unit, cut.
  const std::int64_t tenths = bytes / (scale / kDecimal);
  add_number(p, tenths / kDecimal);
  add(p, ".");
  add_number(p, tenths % kDecimal);
  add(p, kUnits[unit]);
  return p;
}

void write_head(Output& out, std::string_view title, std::string_view charset) {
  out.write(kHead);
  out.write(charset);  // a name of the program's own: nothing to escape
  out.write(kHeadRest);
  out.write(kPolicy);
  out.write(kPageStyleHash);
  out.write("'; script-src '");
  out.write(kPlayerScriptHash);
  out.write("'\">\n<title>");
  write_title(out, title);
  out.write("</title>\n<style>");
  out.write(kPageStyle);
  out.write("</style>\n</head>\n<body>\n");
}

namespace {

void write_facts(Output& out, const Heading& heading) {
  out.write("<p>Length ");
  out.write(clock_time(heading.length_ms).view());
  out.write(" at normal speed, size ");
  out.write(byte_size(heading.size).view());
  out.write("</p>\n");
}

// A long list is folded, so that the transcript starts near the top.
void write_list_start(Output& out, const Heading& heading) {
  if (heading.chapters == 0) return;
  out.write(heading.chapters > kOpenChapters ? "<nav>\n<h2>Chapters</h2>\n<details>\n"
                                             : "<nav>\n<h2>Chapters</h2>\n<details open>\n");
  out.write("<summary>");
  write_number(out, heading.chapters);
  out.write(heading.chapters == 1 ? " chapter</summary>\n<ol>\n" : " chapters</summary>\n<ol>\n");
}

void write_list_end(Output& out, const Heading& heading) {
  if (heading.chapters > 0) out.write("</ol>\n</details>\n</nav>\n");
}

}  // namespace

void write_heading(Output& out, const Heading& heading) {
  out.write("<header>\n<h1>");
  write_title(out, heading.title);
  out.write("</h1>\n");
  write_facts(out, heading);
  write_list_start(out, heading);
}

void write_heading_end(Output& out, const Heading& heading) {
  write_list_end(out, heading);
  out.write("</header>\n");
}

void write_pipe_heading(Output& out, std::string_view title) {
  out.write("<header>\n<h1>");
  write_title(out, title);
  out.write(
      "</h1>\n<p>Read from a pipe: its length, size and chapters are "
      "<a href=\"#end\">at the end</a>.</p>\n</header>\n");
}

void write_tail(Output& out, const Heading& heading) {
  out.write("<footer id=\"end\">\n");
  write_facts(out, heading);
  write_list_start(out, heading);
}

void write_tail_end(Output& out, const Heading& heading, bool complete) {
  write_list_end(out, heading);
  if (!complete) {
    out.write(
        "<p class=\"failed\">This page is incomplete: its chapter list could not be "
        "kept.</p>\n");
  }
  out.write("</footer>\n");
}

void write_no_player(Output& out) {
  out.write("<p class=\"failed\">This page has no player: its reel could not be kept.</p>\n");
}

void write_incomplete(Output& out) {
  out.write(
      "<p class=\"failed\">This page is incomplete: the movie could not be read to its "
      "end.</p>\n");
}

void write_foot(Output& out) { out.write("</body>\n</html>\n"); }

void Chapters::record_start(std::int64_t ms, bool annotation) {
  last_ms_ = ms;
  in_chapter_ = annotation;
  if (!annotation) return;
  row_.put(U'\n', {});  // a row of its own
  ++count_;
  out_.write("<li><a href=\"#chapter-");
  write_number(out_, count_);
  out_.write("\"><span class=\"at\">");
  out_.write(clock_time(ms).view());
  out_.write("</span>");
}

void Chapters::record_end() {
  if (!in_chapter_) return;
  in_chapter_ = false;
  out_.write("</a></li>\n");
}

void Chapters::ascii(std::string_view run, reading::Style style) {
  if (!in_chapter_) return;
  write_escaped(out_, run);
  row_.put_ascii(run, style);
}

void Chapters::put(char32_t c, reading::Style style) {
  // The chapter's text is the annotation's as the screen shows it, without its line end: a
  // tab as the blanks it puts there.
  if (!in_chapter_ || c == U'\n') return;
  if (c == U'\t') {
    for (int n = row_.tab_blanks(); n > 0; --n) out_.write(' ');
  } else {
    show(c, [this](char32_t s) { write_escaped(out_, s); });
  }
  row_.put(c, style);
}

void Html::open_block() {
  if (in_block_) return;
  out_.write(blocks_ < kEagerBlocks ? "<span class=\"k\">" : "<noscript><span class=\"k\">");
  in_block_ = true;
}

void Html::close_block() {
  if (!in_block_) return;
  out_.write(blocks_ < kEagerBlocks ? "</span>" : "</span></noscript>");
  in_block_ = false;
  ++blocks_;
}

void Html::close_ruby() {
  if (ruby_ == 0) return;
  out_.write("</ruby>");
  ruby_ = 0;
}

// A line has ended; a full block is closed, and a look open in it too.
void Html::line_written() {
  if (++lines_ < kBlockLines) return;
  if (!(look_ == Look{})) out_.write("</span>");
  look_ = Look{};
  close_block();
  lines_ = 0;
}

void Html::restyle(Look look) {
  close_ruby();
  if (!(look_ == Look{})) out_.write("</span>");
  look_ = look;
  if (look == Look{}) return;
  out_.write("<span class=\"");
  const char* sep = "";
  if (look.colour != 0) {
    write_class(out_, look.colour);
    sep = " ";
  }
  if (look.bold) {
    out_.write(sep);
    out_.write('b');
    sep = " ";
  }
  if (look.reverse) {
    out_.write(sep);
    out_.write('r');
  }
  out_.write("\">");
}

void Html::record_start(std::int64_t ms, bool annotation) {
  if (chapters_ != nullptr) chapters_->record_start(ms, annotation);
  annotation_ = annotation;
  if (!annotation) return;
  ++chapter_;
  // Its anchor goes at the start of the line it starts on, which a return still reaches.
  const std::int64_t line = grid_.line();
  if (anchor_lines_ > 0 &&
      (anchors_[anchor_lines_ - 1].line == line || anchor_lines_ == anchors_.size())) {
    anchors_[anchor_lines_ - 1].last = chapter_;
  } else {
    anchors_[anchor_lines_++] = {line, chapter_};
  }
}

void Html::record_end() {
  if (chapters_ != nullptr) chapters_->record_end();
}

void Html::record_read(const RecordFacts& facts) {
  if (reel_ == nullptr) return;
  const bool above_ends_line = grid_.cursor_row() > 0 &&
                               line_ends_[static_cast<std::size_t>((grid_.line() - 1) & 1)].newline;
  reel_->record(facts, annotation_, grid_, above_ends_line);
}

void Html::ascii(std::string_view run, reading::Style style) {
  if (chapters_ != nullptr) chapters_->ascii(run, style);
  grid_.put_ascii(run, style);
}

void Html::mark(std::string_view mark, reading::Style style) {
  if (chapters_ != nullptr) chapters_->mark(mark, style);
  grid_.put_ascii(mark, style);
}

void Html::put(char32_t c, reading::Style style) {
  if (chapters_ != nullptr) chapters_->put(c, style);
  if (c == U'\n') line_ends_[static_cast<std::size_t>(grid_.line() & 1)] = {true, look_of(style)};
  grid_.put(c, style);
}

// Row y of the model, finished: the anchors of the annotations met on it, its cells, and the
// newline that ended its line, if one did (a row that wrapped goes on in the next).
void Html::write_row(int y) {
  const std::int64_t line = grid_.line() - grid_.cursor_row() + y;
  write_anchors(line);
  write_cells(y);
  LineEnd& end = line_ends_[static_cast<std::size_t>(line & 1)];
  if (end.newline) {
    open_block();
    if (!(end.look == look_)) restyle(end.look);
    out_.write('\n');
    line_written();
  }
  if (reel_ != nullptr) reel_->row_written(grid_, y, end.newline);
  end = LineEnd{};
}

// The anchors of the annotations met up to this line, before it. An anchor holds nothing,
// so that the <pre>'s text stays the transcript's.
void Html::write_anchors(std::int64_t line) {
  std::size_t done = 0;
  for (; done < anchor_lines_ && anchors_[done].line <= line; ++done) {
    open_block();
    close_ruby();
    for (std::int64_t n = anchored_ + 1; n <= anchors_[done].last; ++n) {
      out_.write("<a id=\"chapter-");
      write_number(out_, n);
      out_.write("\"></a>");
    }
    anchored_ = anchors_[done].last;
  }
  std::copy(anchors_.begin() + static_cast<std::ptrdiff_t>(done),
            anchors_.begin() + static_cast<std::ptrdiff_t>(anchor_lines_), anchors_.begin());
  anchor_lines_ -= done;
}

void Html::write_cells(int y) {
  const int count = grid_.end(y);
  if (count == 0) return;
  open_block();
  if (grid_.is_text(y)) {
    // Printable ASCII in a pen or a few, escaped by runs.
    close_ruby();
    grid_.read_text(y, 0, [this](std::string_view run, reading::Style style) {
      const Look look = look_of(style);
      if (!(look == look_)) restyle(look);
      write_escaped(out_, run);
    });
    return;
  }
  const cells::Cell* cells = grid_.row(y);
  int i = 0;
  while (i < count) {
    const cells::Cell& at = cells[i];
    if (is_plain_ascii(at.ch) && !at.marked) {
      // A run of printable ASCII in one style, escaped by runs.
      const int n = cells::ascii_run(cells, i, count, run_.data(), kLineCells);
      i += n;
      const Look look = look_of(at.style);
      if (!(look == look_)) restyle(look);
      close_ruby();
      write_escaped(out_, {run_.data(), static_cast<std::size_t>(n)});
      continue;
    }
    const int x = i++;
    if (at.ch == 0) continue;       // the right half of the wide character before it
    if (at.ch == cells::kOrphan) {  // a right half whose wide character was written over
      if (!(look_ == Look{})) restyle(Look{});
      close_ruby();
      out_.write(' ');
      continue;
    }
    const int width = grid_.shown_columns(at);
    const Look look = look_of(at.style);
    if (!(look == look_)) restyle(look);
    const cells::Marks* marks = at.marked ? &grid_.marks(y, x) : nullptr;
    // A character a monospace font may draw at another width is held to its cells.
    bool held = width == 2 || !in_monospace_fonts(at.ch);
    if (marks != nullptr) {
      for (const char32_t m : *marks) held = held || (m != 0 && !in_monospace_fonts(m));
    }
    if (!held) {
      close_ruby();
    } else if (ruby_ != width) {
      close_ruby();
      out_.write(width == 2 ? "<ruby>" : "<ruby class=\"n\">");
      ruby_ = width;
    }
    write_escaped(out_, at.ch);
    if (marks != nullptr) {
      for (const char32_t m : *marks) {
        if (m == 0) break;
        write_escaped(out_, m);
      }
    }
    if (held) out_.write("<rt></rt>");
  }
  close_ruby();
}

void Html::end() {
  for (int y = 0; y <= grid_.cursor_row(); ++y) write_row(y);
  close_ruby();
  if (!(look_ == Look{})) out_.write("</span>");
  look_ = Look{};
  close_block();
  out_.write("</pre>\n");
}

}  // namespace exporter
