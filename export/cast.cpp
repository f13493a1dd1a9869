#include "export/cast.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "reading/shown.hpp"

namespace exporter {
namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr char kHex[] = "0123456789abcdef";
constexpr int kHexDigits = 4;
constexpr int kBright = 8;
constexpr int kShortMove = 4;  // backspaces rather than a return and a move

// A character in a JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
struct Json {
  std::array<char, 6> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

Json json(char32_t c) {
  Json j;
  const auto escaped = [&](std::string_view s) {
    s.copy(j.bytes.data(), s.size());
    j.size = s.size();
  };
  switch (c) {
    case U'"': escaped("\\\""); return j;
    case U'\\': escaped("\\\\"); return j;
    case U'\n': escaped("\\n"); return j;
    case U'\r': escaped("\\r"); return j;
    case U'\t': escaped("\\t"); return j;
    default: break;
  }
  if (c < 0x20) {
    const std::array<char, 6> u = {'\\',         'u', '0', '0', kHex[(c >> kHexDigits) & 0xF],
                                   kHex[c & 0xF]};
    j.bytes = u;
    j.size = u.size();
    return j;
  }
  const Utf8Bytes u = utf8(c);
  escaped(u.view());
  return j;
}

void write_number(Output& out, std::int64_t n) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.begin(), digits.end(), n);
  out.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
}

// An event's start up to its data's opening quote: its time in seconds with six decimals (the
// times are whole milliseconds) and its code. At most 32 bytes: the seconds take 16 digits.
Phrase event_start(std::int64_t ms, char code) {
  Phrase p;
  p.chars[p.size++] = '[';
  const auto result =
      std::to_chars(p.chars.data() + p.size, p.chars.data() + p.chars.size(), ms / kMsPerSecond);
  p.size = static_cast<std::size_t>(result.ptr - p.chars.data());
  const auto frac = static_cast<int>(ms % kMsPerSecond);
  const std::array<char, 10> rest = {'.',
                                     static_cast<char>('0' + frac / 100),
                                     static_cast<char>('0' + frac / 10 % 10),
                                     static_cast<char>('0' + frac % 10),
                                     '0',
                                     '0',
                                     '0',
                                     ',',
                                     ' ',
                                     '"'};
  for (const char c : rest) p.chars[p.size++] = c;
  for (const char c : {code, '"', ',', ' ', '"'}) p.chars[p.size++] = c;
  return p;
}

// The escape that sets a look from scratch, JSON-escaped: a reset, then its attributes.
struct Escape {
  std::array<char, 32> bytes{};
  std::size_t size = 0;
  void add(std::string_view s) {
    s.copy(bytes.data() + size, s.size());
    size += s.size();
  }
  std::string_view view() const { return {bytes.data(), size}; }
};

Escape escape_for(Look look) {
  Escape e;
  e.add("\\u001b[0");
  if (look.bold) e.add(";1");
  if (look.reverse) e.add(";7");
  if (look.colour != 0) {
    const bool bright = look.colour >= kBright;
    const char digit = static_cast<char>('0' + (bright ? look.colour - kBright : look.colour));
    e.add(bright ? ";9" : ";3");
    e.add({&digit, 1});
  }
  e.add("m");
  return e;
}

}  // namespace

void Cast::begin(std::int64_t width, std::string_view title, std::string_view charset) {
  width_ = static_cast<int>(std::clamp(width, kMinWidth, kMaxWidth));
  grid_.relayout(kHeight, width_);
  grid_.take_all();
  grid_.follow({this, &Cast::scrolling});
  out_.write("{\"version\": 2, \"width\": ");
  write_number(out_, width_);
  out_.write(", \"height\": ");
  write_number(out_, kHeight);
  out_.write(", \"title\": \"");
  show_name(title, [this](char32_t c) { out_.write(json(c).view()); });
  out_.write("\", \"env\": {\"MOVIE_CHARSET\": \"");
  out_.write(charset);  // a name of the program's own: nothing to escape
  out_.write("\"}}\n");
}

void Cast::record_start(std::int64_t ms, bool annotation) {
  ms_ = ms;
  holding_ = annotation;
  label_size_ = 0;
  held_size_ = 0;
}

void Cast::open_event(char code) {
  // Most records come at the time of the one before, as output.
  if (ms_ != start_ms_ || code != start_code_) {
    start_ = event_start(ms_, code);
    start_ms_ = ms_;
    start_code_ = code;
  }
  out_.write(start_.view());
}

// The marker, then the output held back behind it; from here on output goes straight out.
void Cast::release() {
  holding_ = false;
  open_event('m');
  out_.write({label_.data(), label_size_});
  out_.write("\"]\n");
  if (held_size_ != 0) {
    open_event('o');
    open_ = true;
    out_.write({held_.data(), held_size_});
  }
}

void Cast::output(std::string_view json) {
  if (holding_) {
    if (json.size() <= held_.size() - held_size_) {
      json.copy(held_.data() + held_size_, json.size());
      held_size_ += json.size();
      return;
    }
    release();
  }
  if (!open_) {
    open_event('o');
    open_ = true;
  }
  out_.write(json);
}

void Cast::label(std::string_view json) {
  if (json.size() > label_.size() - label_size_) {
    release();
    return;
  }
  json.copy(label_.data() + label_size_, json.size());
  label_size_ += json.size();
}

void Cast::ascii(std::string_view run, reading::Style style) {
  if (holding_) {  // the label takes each character
    for (const char c : run) label(json(static_cast<char32_t>(c)).view());
  }
  grid_.put_ascii(run, style);
}

void Cast::put(char32_t c, reading::Style style) {
  // The label is the annotation's text as the screen shows it, without its line end: a tab
  // as the blanks it puts there.
  if (holding_ && c != U'\n') {
    if (c == U'\t') {
      for (int n = grid_.tab_blanks(); n > 0 && holding_; --n) label(" ");
    } else {
      show(c, [this](char32_t s) {
        if (holding_) label(json(s).view());
      });
    }
  }
  grid_.put(c, style);
}

void Cast::restyle(Look look) {
  if (look == look_) return;
  output(escape_for(look).view());
  look_ = look;
}

// The model's row of a line the terminal still shows.
int Cast::row_of(std::int64_t line) const {
  return grid_.cursor_row() - static_cast<int>(grid_.line() - line);
}

// To a column of the cursor's row, from where the terminal's cursor is.
void Cast::move_to(int column) {
  if (column == column_) return;
  if (column == 0) {
    output("\\r");
  } else if (column_ < width_ && column < column_ && column_ - column <= kShortMove) {
    for (int n = column_ - column; n > 0; --n) output("\\b");
  } else {
    if (column_ >= width_ || column < column_) {
      output("\\r");
      column_ = 0;
    }
    std::array<char, 16> code{};
    const auto result = std::to_chars(code.data(), code.data() + code.size(), column - column_);
    output("\\u001b[");
    output({code.data(), static_cast<std::size_t>(result.ptr - code.data())});
    output("C");
  }
  column_ = column;
}

// Printable ASCII at the cursor, escaped as JSON by runs.
void Cast::write_ascii(std::string_view run) {
  static constexpr ByteSet kSpecial("\"\\");
  split_escapes(
      run, kSpecial,
      [](std::uint64_t w) {
        return has_between(w, '"' - 1, '"' + 1) || has_between(w, '\\' - 1, '\\' + 1);
      },
      [this](std::string_view plain) { output(plain); },
      [this](char c) { output(c == '"' ? "\\\"" : "\\\\"); });
  column_ += static_cast<int>(run.size());
}

// Cells from..end of text row y, from the cursor on: printable ASCII, a column each, all
// within the terminal's edge, which is the row's.
void Cast::write_text(int y, int from) {
  grid_.read_text(y, from, [this](std::string_view run, reading::Style style) {
    restyle(look_of(style));
    write_ascii(run);
  });
  cell_ = grid_.end(y);
}

// Cells from..end of row y, from the cursor on, as far as the terminal's edge.
void Cast::write_cells(const cells::Cell* cells, int y, int from, int end) {
  int x = from;
  while (x < end) {
    const cells::Cell& cell = cells[x];
    if (is_plain_ascii(cell.ch) && !cell.marked) {
      // A run of printable ASCII in one style, escaped as JSON by runs.
      const int room = width_ - column_;
      const auto n = static_cast<std::size_t>(cells::ascii_run(cells, x, end, run_.data(), room));
      if (n == 0) break;
      x += static_cast<int>(n);
      restyle(look_of(cell.style));
      write_ascii({run_.data(), n});
      continue;
    }
    if (cell.ch == 0) {  // the right half of the wide character before it
      ++x;
      continue;
    }
    const bool orphan = cell.ch == cells::kOrphan;
    const int columns = grid_.shown_columns(cell);
    if (column_ + columns > width_) break;  // what the edge cuts the terminal does not show
    if (orphan) {
      restyle(Look{});
      output(" ");
    } else {
      restyle(look_of(cell.style));
      output(json(cell.ch).view());
      if (cell.marked) {
        for (const char32_t m : grid_.marks(y, x)) {
          if (m == 0) break;
          output(json(m).view());
        }
      }
    }
    column_ += columns;
    ++x;
  }
  cell_ = x;
}

// Row y of the model onto the terminal row under the cursor, from its first changed cell.
void Cast::update(int y, Shown& shown) {
  const int from = grid_.changed(y);
  if (from == cells::kUnchanged) return;
  grid_.take(y);
  // Most updates go on where the last one ended.
  const int column = from == cell_ && column_ < width_ ? column_ : grid_.column(y, from);
  if (column >= width_) return;  // past the edge, where the terminal shows nothing
  move_to(column);
  if (grid_.is_text(y)) {
    write_text(y, from);
  } else {
    write_cells(grid_.row(y), y, from, grid_.end(y));
  }
  if (column_ < shown.columns) {
    restyle(Look{});
    output("\\u001b[K");
  }
  shown.columns = column_;
}

// The terminal is brought to the model: the row above the cursor's (a mark may have gone
// over its last cell), then each row the model has gone on from, with "\r\n", then the
// cursor's row.
void Cast::catch_up() {
  if (line_ > 0) {
    const int y = row_of(line_ - 1);
    if (grid_.changed(y) != cells::kUnchanged) {
      output("\\u001b[A");
      const int column = column_;
      cell_ = -1;
      update(y, above_);
      output("\\r\\n");
      column_ = 0;
      cell_ = 0;
      if (column != 0) move_to(column);
      cell_ = -1;
    }
  }
  while (line_ < grid_.line()) {
    update(row_of(line_), row_);
    output("\\r\\n");
    ++line_;
    above_ = row_;
    row_ = Shown{};
    column_ = 0;
    cell_ = 0;
  }
  update(row_of(line_), row_);
}

// The terminal's cursor where the model's is, for a player that shows it.
void Cast::place_cursor() {
  const int y = grid_.cursor_row();
  const int x = grid_.cursor_col();
  // On a right half: one column into its wide character, as a backspace leaves it.
  const int column =
      x > 0 && grid_.right_half(y, x) ? grid_.column(y, x - 1) + 1 : grid_.column(y, x);
  if (column != column_ && column < width_) {
    move_to(column);
    cell_ = -1;
  }
}

void Cast::record_end() {
  catch_up();
  place_cursor();
  if (holding_) release();
  if (open_) out_.write("\"]\n");
  open_ = false;
}

void Cast::end() {
  if (end_ms_ >= 0) ms_ = end_ms_;
  open_event('o');
  if (!(look_ == Look{})) out_.write("\\u001b[0m");
  look_ = Look{};
  out_.write("\"]\n");
}

}  // namespace exporter
