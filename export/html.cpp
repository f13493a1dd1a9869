#include "export/html.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "reading/shown.hpp"

namespace exporter {
namespace {

// Pair n of the reading is colour n; each is bright enough to read on black.
constexpr std::array<std::string_view, reading::kColours> kPalette = {
    "#d0d0d0",  // 0: the default look
    "#e04848", "#48c048", "#d0b038", "#5080f0", "#c858c8", "#38b8c8", "#e0e0e0", "#8a8a8a",
    "#ff6e6e", "#70f070", "#ffff70", "#80a8ff", "#ff80ff", "#70ffff", "#ffffff",
};
constexpr std::string_view kBackground = "#000";
constexpr char32_t kFirstWide = 0x1100;  // below it, every character takes one column

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"movie-charset\" content=\"";
// Then the set the movie was read in, and the rest of the head.
constexpr std::string_view kHeadRest =
    "\">\n"
    // Nothing from a movie can be markup, and should anything ever slip through, the page
    // still runs no script and loads nothing.
    "<meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";

constexpr int kDecimal = 10;

// The class of colour n: "c1" to "c15".
void write_class(Output& out, int n) {
  out.write('c');
  if (n >= kDecimal) out.write(static_cast<char>('0' + n / kDecimal));
  out.write(static_cast<char>('0' + n % kDecimal));
}

void write_style(Output& out) {
  out.write("<style>\nhtml, body { margin: 0; background: ");
  out.write(kBackground);
  out.write("; }\npre { margin: 0; padding: 0.5em; color: ");
  out.write(kPalette[0]);
  out.write("; background: ");
  out.write(kBackground);
  // Long lines wrap in a narrow window, words longer than the window included.
  out.write(
      "; font-family: \"DejaVu Sans Mono\", \"Menlo\", \"Consolas\", monospace;\n"
      "  white-space: pre-wrap; overflow-wrap: anywhere; tab-size: 8;\n"
      // Characters in the order they come, as on the viewer's terminal.
      "  unicode-bidi: bidi-override; direction: ltr; }\n"
      // A wide character takes two cells, whatever the width of its glyph.
      ".w { display: inline-block; width: 2ch; text-align: center; }\n"
      ".b { font-weight: bold; }\n"
      // The heading is written after the <pre>, and shown above it.
      "body { display: flex; flex-direction: column; }\n"
      "header { order: -1; padding: 0.5em; border-bottom: 1px solid #444; color: #e0e0e0;\n"
      "  font-family: \"DejaVu Sans\", \"Helvetica\", \"Arial\", sans-serif; }\n"
      "h1 { font-size: 1.4em; margin: 0 0 0.2em; overflow-wrap: anywhere; }\n"
      "h2 { font-size: 1em; margin: 0.6em 0 0.2em; }\n"
      "header p { margin: 0; color: #b0b0b0; }\n"
      "header ol { margin: 0; padding-left: 2.5em; }\n"
      // A long annotation's item is cut to one line on the screen; the page keeps it whole.
      "header li { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }\n"
      "header a { color: #80a8ff; }\n"
      ".at { font-family: \"DejaVu Sans Mono\", \"Menlo\", \"Consolas\", monospace; "
      "margin-right: 0.5em; }\n");
  for (std::size_t n = 1; n < kPalette.size(); ++n) {
    out.write(".");
    write_class(out, static_cast<int>(n));
    out.write(" { color: ");
    out.write(kPalette[n]);
    out.write("; }\n");
  }
  // Reverse video swaps the colours; a colour's own rule is overridden by the later one.
  out.write(".r { color: ");
  out.write(kBackground);
  out.write("; background-color: ");
  out.write(kPalette[0]);
  out.write("; }\n");
  for (std::size_t n = 1; n < kPalette.size(); ++n) {
    out.write(".r.");
    write_class(out, static_cast<int>(n));
    out.write(" { background-color: ");
    out.write(kPalette[n]);
    out.write("; }\n");
  }
  out.write("</style>\n");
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

void write_number(Output& out, std::int64_t n) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.begin(), digits.end(), n);
  out.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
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

void Html::begin(std::string_view title, std::string_view charset) {
  title_ = title;
  out_.write(kHead);
  out_.write(charset);  // a name of the program's own: nothing to escape
  out_.write(kHeadRest);
  write_title(out_, title);
  out_.write("</title>\n");
  write_style(out_);
  out_.write("</head>\n<body>\n<pre>");
}

void Html::restyle(Look look) {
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
  last_ms_ = ms;
  in_chapter_ = annotation;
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
  Output& list = chapters_.out();
  list.write("<li><a href=\"#chapter-");
  write_number(list, chapter_);
  list.write("\"><span class=\"at\">");
  list.write(clock_time(ms).view());
  list.write("</span>");
}

void Html::record_end() {
  if (!in_chapter_) return;
  in_chapter_ = false;
  chapters_.out().write("</a></li>\n");
}

void Html::ascii(std::string_view run, reading::Style style) {
  if (in_chapter_) write_escaped(chapters_.out(), run);
  grid_.put_ascii(run, style);
}

void Html::put(char32_t c, reading::Style style) {
  // The chapter's text is the annotation's as the screen shows it, without its line end: a
  // tab as the blanks it puts there.
  if (in_chapter_ && c != U'\n') {
    if (c == U'\t') {
      for (int n = grid_.tab_blanks(); n > 0; --n) chapters_.out().write(' ');
    } else {
      show(c, [this](char32_t s) { write_escaped(chapters_.out(), s); });
    }
  }
  if (is_bidi_control(c)) return;  // takes no column on the viewer's terminal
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
    if (!(end.look == look_)) restyle(end.look);
    // A parser drops a newline that comes straight after <pre>: one more keeps the first.
    if (!started_ && look_ == Look{}) out_.write('\n');
    started_ = true;
    out_.write('\n');
  }
  end = LineEnd{};
}

// The anchors of the annotations met up to this line, before it. An anchor holds nothing,
// so that the <pre>'s text stays the transcript's.
void Html::write_anchors(std::int64_t line) {
  std::size_t done = 0;
  for (; done < anchor_lines_ && anchors_[done].line <= line; ++done) {
    for (std::int64_t n = anchored_ + 1; n <= anchors_[done].last; ++n) {
      out_.write("<a id=\"chapter-");
      write_number(out_, n);
      out_.write("\"></a>");
      started_ = true;  // a newline after it is kept
    }
    anchored_ = anchors_[done].last;
  }
  std::copy(anchors_.begin() + static_cast<std::ptrdiff_t>(done),
            anchors_.begin() + static_cast<std::ptrdiff_t>(anchor_lines_), anchors_.begin());
  anchor_lines_ -= done;
}

void Html::write_cells(int y) {
  const cells::Cell* cells = grid_.row(y);
  const int count = grid_.end(y);
  if (count > 0) started_ = true;
  int i = 0;
  while (i < count) {
    const cells::Cell& at = cells[i];
    if (is_plain_ascii(at.ch) && !at.marked) {
      // A run of printable ASCII in one style, escaped by runs.
      const int n = cells::ascii_run(cells, i, count, run_.data(), kLineCells);
      i += n;
      const Look look = look_of(at.style);
      if (!(look == look_)) restyle(look);
      write_escaped(out_, {run_.data(), static_cast<std::size_t>(n)});
      continue;
    }
    const int x = i++;
    if (at.ch == 0) continue;       // the right half of the wide character before it
    if (at.ch == cells::kOrphan) {  // a right half whose wide character was written over
      if (!(look_ == Look{})) restyle(Look{});
      out_.write(' ');
      continue;
    }
    const bool wide = at.ch >= kFirstWide && grid_.columns(at.ch) == 2;
    const Look look = look_of(at.style);
    if (!(look == look_)) restyle(look);
    if (wide) out_.write("<span class=\"w\">");
    write_escaped(out_, at.ch);
    if (at.marked) {
      for (const char32_t m : grid_.marks(y, x)) {
        if (m == 0) break;
        write_escaped(out_, m);
      }
    }
    if (wide) out_.write("</span>");
  }
}

void Html::end(std::int64_t size) {
  for (int y = 0; y <= grid_.cursor_row(); ++y) write_row(y);
  if (!(look_ == Look{})) out_.write("</span>");
  look_ = Look{};
  out_.write("</pre>\n<header>\n<h1>");
  write_title(out_, title_);
  out_.write("</h1>\n<p>Length ");
  out_.write(clock_time(last_ms_).view());
  out_.write(" at normal speed, size ");
  out_.write(byte_size(size).view());
  out_.write("</p>\n");
  if (chapter_ > 0) {
    out_.write("<nav>\n<h2>Chapters</h2>\n<ol>\n");
    copied_ = chapters_.copy_to(out_);
    out_.write("</ol>\n</nav>\n");
  }
  out_.write("</header>\n</body>\n</html>\n");
}

}  // namespace exporter
