// Exports arbitrary movies as a page and as a cast, and checks both against the screen's
// model: the characters the movie shows, decoded here apart from the reading, are laid out
// by the model, and its rows are what the writers must show. The page's <pre>, unescaped, is
// exactly the model's rows, a line ended where a newline ended it, and holds no markup but
// the writer's own blocks, spans, rubies (each base one character of its ruby's cells) and
// empty anchors; every cast line is valid JSON, and its output, played on a small terminal of
// the cast's width, leaves the model's rows on it.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "export/cast.hpp"
#include "export/html.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "export/page.hpp"
#include "export/spool.hpp"
#include "export/width.hpp"
#include "reading/pieces.hpp"
#include "reading/shown.hpp"
#include "screen/grid.hpp"
#include "tests/screen/row_text.hpp"

// Last: it defines check(), a name no header may see.
#include "fuzz/check.hpp"

namespace {

// ---- The model: whole-string steps, one after another, written apart from the reading.
// Every step writes into storage the caller keeps from one input to the next: fresh memory
// for each input would cost more than the exporting.

constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char32_t single(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : static_cast<char32_t>(b);
}

struct Decoded {
  char32_t c;
  std::size_t size;  // bytes taken
  bool utf8;         // a valid UTF-8 sequence, ASCII included
};

// A valid UTF-8 sequence at `i` (no overlong form, no surrogate, nothing past U+10FFFF) is
// one character; any other byte is windows-1252.
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 1;
  if (n == 1) return {single(b), 1, b < 0x80};
  char32_t c = b & (0xFF >> (n + 1));
  bool valid = i + n <= s.size();
  for (std::size_t k = 1; valid && k < n; ++k) {
    const auto f = static_cast<unsigned char>(s[i + k]);
    valid = f >= 0x80 && f <= 0xBF;
    c = (c << 6) | (f & 0x3F);
  }
  if (valid && (c < 0x80 || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) ||
                (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
    valid = false;
  }
  if (!valid) return {single(b), 1, false};
  return {c, n, true};
}

void decode(std::string_view s, std::u32string& out) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    out += d.c;
    i += d.size;
  }
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    if (!d.utf8) return false;
    i += d.size;
  }
  return true;
}

void add_utf8(std::string& out, char32_t c) { out += exporter::utf8(c).view(); }

// Drops each run of carriage returns that comes just before a newline.
void without_crlf(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      const std::size_t after = s.find_first_not_of('\r', i);
      if (after != std::string_view::npos && s[after] == '\n') {
        i = after - 1;
        continue;
      }
    }
    out += s[i];
  }
}

// Drops every escape: from ESC through the first "m" after it, or to the end.
void without_escapes(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    const std::size_t m = s.find('m', i + 1);
    if (m == std::string_view::npos) break;
    i = m;
  }
}

// The characters the records hand to the screen, in order, controls as they are.
void model(std::string_view movie, std::u32string& shown) {
  static std::string plain;
  static std::string bytes;
  shown.clear();
  while (!movie.empty()) {
    const std::size_t nl = movie.find('\n');
    const std::size_t len = nl == std::string_view::npos ? movie.size() : nl + 1;
    std::string_view text = movie.substr(0, len);
    movie.remove_prefix(len);
    text = text.substr(0, text.find('\0'));
    std::string_view body;
    bool annotation = false;
    bool prompt = false;
    if (text.starts_with("line")) {
      body = text.size() > 5 ? text.substr(5) : "";
    } else if (text.starts_with("promp")) {
      if (text.ends_with('\n')) text.remove_suffix(1);
      body = text.size() > 7 ? text.substr(7) : "";
      prompt = true;
    } else if (text.starts_with("#")) {
      const std::size_t space = text.find(' ', 1);
      body = space == std::string_view::npos ? "" : text.substr(space + 1);
      annotation = true;
    } else {
      continue;
    }
    // Returns before the newline are line end, escapes between them included.
    if (!annotation) {
      without_escapes(body, plain);
      body = plain;
    }
    without_crlf(body, bytes);
    // Returns ending a prompt's text are its line end, its newline taken off.
    if (prompt) {
      while (bytes.ends_with('\r')) bytes.pop_back();
    }
    if (annotation) shown += U"##==> ";
    decode(bytes, shown);
  }
}

// ---- The screen: the characters laid out by the screen's model, whose rows the writers must
// show. The model's own rules are held to curses by its twin test; here the writers are held
// to the model.

constexpr bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr std::size_t kMarks = cells::kMarks;

// The rows of the model, `cols` wide, as they leave its window and at the end. The page's:
// each row whole, a newline after the row a newline ended. The cast's: each row as far as
// the terminal's edge, its ending blanks left out, a newline between rows, no empty rows at
// the end.
class Rows {
 public:
  std::string_view run(std::u32string_view chars, int rows, int cols, bool page) {
    page_ = page;
    cols_ = cols;
    text_.clear();
    newline_.clear();
    cells::Grid grid(rows, cols, cells::kUnicodeWidth);
    grid_ = &grid;
    grid.follow({this, [](void* self) { static_cast<Rows*>(self)->take(0); }});
    for (const char32_t c : chars) {
      if (is_bidi_control(c)) continue;
      if (c == U'\n') {
        newline_.resize(static_cast<std::size_t>(grid.line()) + 1);
        newline_.back() = true;
      }
      grid.put(c, reading::Style{});
    }
    for (int y = 0; y <= grid.cursor_row(); ++y) take(y);
    if (!page) {
      while (text_.ends_with('\n')) text_.pop_back();
    }
    return text_;
  }

 private:
  void take(int y) {
    const std::int64_t line = grid_->line() - grid_->cursor_row() + y;
    if (page_) {
      cells::add_row(text_, *grid_, y, INT_MAX);
      const auto at = static_cast<std::size_t>(line);
      if (at < newline_.size() && newline_[at]) text_ += '\n';
      return;
    }
    cells::add_row(text_, *grid_, y, cols_);
    while (text_.ends_with(' ')) text_.pop_back();
    text_ += '\n';
  }

  bool page_ = false;
  int cols_ = 0;
  cells::Grid* grid_ = nullptr;
  std::string text_;
  std::vector<bool> newline_;  // by line: a newline ended it
};

// ---- The page.

// "cN", "b", "r" in that order, one space apart, at least one.
bool is_class_list(std::string_view s) {
  const auto take = [&s](std::string_view token) {
    if (!s.starts_with(token)) return false;
    s.remove_prefix(token.size());
    if (!s.empty()) {
      check(s.front() == ' ');
      s.remove_prefix(1);
      check(!s.empty());
    }
    return true;
  };
  bool any = false;
  if (s.size() >= 2 && s[0] == 'c' && s[1] >= '1' && s[1] <= '9') {
    const bool two = s.size() >= 3 && s[1] == '1' && s[2] >= '0' && s[2] <= '5';
    any = take(s.substr(0, two ? 3 : 2));
  }
  any = take("b") || any;
  any = take("r") || any;
  return any && s.empty();
}

// Checks one ruby's bases, each the characters shown in one cell group: a character of
// `cells` columns and the marks over it.
void check_base(std::string_view base, int cells) {
  check(!base.empty());
  for (std::size_t k = 0; k < base.size();) {
    const Decoded d = decode_at(base, k);
    check(reading::columns(d.c) == (k == 0 ? cells : 0));
    k += d.size;
  }
}

// The <pre>'s text as a browser reads it, into `text`; traps on any markup but the writer's
// blocks, spans, rubies and anchors.
std::string_view page_text(std::string_view page, std::string& text) {
  const std::size_t open = page.find("<pre>");
  const std::size_t close = page.find("</pre>", open);
  check(open != std::string_view::npos && close != std::string_view::npos && open < close);
  check(page.find("<pre") == open && page.find("</pre") == close);
  // The heading comes first, and what a pipe cannot know before at the end, then the
  // player's reel and its script; the movie's text is only in the <pre>, escaped.
  check(page.substr(0, open).ends_with("</header>\n"));
  const std::string_view after = page.substr(close);
  const std::size_t footer = after.find("</footer>\n");
  const std::string_view player = after.substr(footer == std::string_view::npos ? 7 : footer + 10);
  check(after.starts_with("</pre>\n<footer id=\"end\">\n") || footer == std::string_view::npos);
  check(player.starts_with("<pre hidden id=\"player-extra\">") &&
        player.find("</pre>\n<pre hidden id=\"player-reel\">V1\n") != std::string_view::npos &&
        player.ends_with("</script>\n</body>\n</html>\n"));
  std::string_view inner = page.substr(open + 5, close - open - 5);
  text.clear();
  int depth = 0;                         // a look's span is open
  bool block = false;                    // a block is open
  std::size_t block_start = 0;           // where it began in `text`
  int ruby = 0;                          // the cells of the open ruby's bases
  std::size_t base = std::string::npos;  // where the ruby's base began in `text`
  int anchors = 0;
  const auto lines = [&text](std::size_t from) {
    return std::count(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), '\n');
  };
  while (!inner.empty()) {
    const char c = inner.front();
    if (c == '<') {
      const std::size_t end = inner.find('>');
      check(end != std::string_view::npos);
      const std::string_view tag = inner.substr(0, end + 1);
      constexpr std::string_view kAnchor = "<a id=\"chapter-";
      if (tag == "<noscript>" || tag == "</noscript>") {
        // A block that waits as text, around the block alone.
        check(!block && depth == 0 &&
              (tag == "</noscript>" || inner.substr(end + 1).starts_with("<span class=\"k\">")));
      } else if (tag == "<span class=\"k\">") {
        // Blocks hold the whole <pre>, never one inside another, never empty.
        check(!block && depth == 0);
        block = true;
        block_start = text.size();
      } else if (tag == "</span>") {
        check(block && ruby == 0);
        if (depth == 1) {
          depth = 0;
        } else {
          // Each block but the last holds its full count of lines, and a look is closed
          // at its edge.
          check(text.size() > block_start);
          const std::string_view rest = inner.substr(end + 1);
          const bool last = rest.empty() || rest == "</noscript>";
          check(last ? lines(block_start) <= exporter::kBlockLines
                     : lines(block_start) == exporter::kBlockLines && text.back() == '\n');
          block = false;
        }
      } else if (tag == "<ruby>" || tag == "<ruby class=\"n\">") {
        check(block && ruby == 0);
        ruby = tag == "<ruby>" ? 2 : 1;
        base = text.size();
      } else if (tag == "<rt>") {
        check(ruby != 0 && inner.substr(end + 1).starts_with("</rt>"));
        check_base(std::string_view(text).substr(base), ruby);
        base = text.size();
        inner.remove_prefix(5);
      } else if (tag == "</ruby>") {
        // Every base has its annotation.
        check(ruby != 0 && base == text.size() && !text.empty());
        ruby = 0;
      } else if (tag.starts_with(kAnchor)) {
        // Each annotation's anchor holds nothing; they are numbered from 1.
        check(block && ruby == 0);
        std::array<char, 24> number{};
        const auto [last, error] = std::to_chars(number.begin(), number.end(), ++anchors);
        check(error == std::errc{});
        std::string_view rest = tag.substr(kAnchor.size());
        const std::string_view digits(number.data(),
                                      static_cast<std::size_t>(last - number.data()));
        check(rest.starts_with(digits));
        rest.remove_prefix(digits.size());
        check(rest == "\">");
        check(inner.substr(end + 1).starts_with("</a>"));
        inner.remove_prefix(4);
      } else {
        constexpr std::string_view kOpen = "<span class=\"";
        check(block && ruby == 0);
        check(tag.starts_with(kOpen) && tag.ends_with("\">"));
        check(is_class_list(tag.substr(kOpen.size(), tag.size() - kOpen.size() - 2)));
        check(depth++ == 0);  // the look's spans never nest
      }
      inner.remove_prefix(end + 1);
    } else if (c == '&') {
      check(block);
      static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
          {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}};
      bool known = false;
      for (const auto& [entity, ch] : kEntities) {
        if (inner.starts_with(entity)) {
          text += ch;
          inner.remove_prefix(entity.size());
          known = true;
          break;
        }
      }
      check(known);
    } else {
      check(block);
      check(c != '>' && c != '"' && c != '\'' && c != '\r' && c != '\0');
      text += c;
      inner.remove_prefix(1);
    }
  }
  check(depth == 0 && ruby == 0 && !block);
  return text;
}

// ---- The cast: a small strict JSON reader.

class Json {
 public:
  explicit Json(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ == s_.size(); }

  void space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  bool eat(char c) {
    space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  double number() {
    space();
    const std::size_t start = pos_;
    eat_if('-');
    check(pos_ < s_.size() && is_digit(s_[pos_]));
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (eat_if('.')) check(digits() > 0);
    if (eat_if('e') || eat_if('E')) {
      if (!eat_if('+')) eat_if('-');
      check(digits() > 0);
    }
    return std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
  }

  // A string, decoded to UTF-8 and added to `out`; its raw bytes must be valid UTF-8 with
  // no control byte. Returns what was added.
  std::string_view string(std::string& out) {
    check(eat('"'));
    const std::size_t from = out.size();
    for (;;) {
      check(pos_ < s_.size());
      const auto b = static_cast<unsigned char>(s_[pos_++]);
      if (b == '"') break;
      check(b >= 0x20);
      if (b != '\\') {
        out += static_cast<char>(b);
        continue;
      }
      check(pos_ < s_.size());
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          check(pos_ + 4 <= s_.size());
          const std::string_view hex = s_.substr(pos_, 4);
          check(hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos);
          pos_ += 4;
          std::uint32_t v = 0;
          check(std::from_chars(hex.data(), hex.data() + hex.size(), v, 16).ptr ==
                hex.data() + hex.size());
          check(v < 0xD800 || v > 0xDFFF);  // the writer needs no surrogate pairs
          add_utf8(out, static_cast<char32_t>(v));
          break;
        }
        default: check(false);
      }
    }
    const std::string_view added = std::string_view(out).substr(from);
    check(is_utf8(added));  // no byte read as windows-1252
    return added;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  bool eat_if(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    return pos_ - start;
  }
  std::string_view s_;
  std::size_t pos_ = 0;
};

// A terminal's row: its cells, each with its width (0: the right half of the wide character
// before it) and its marks.
struct Cell {
  char32_t ch = U' ';
  std::uint8_t width = 1;
  std::uint8_t marks = 0;
  std::array<char32_t, kMarks> mark{};
};

class Row {
 public:
  std::size_t size() const { return size_; }
  Cell& operator[](std::size_t x) { return cells_.at(x); }
  void clear() { size_ = 0; }
  // Cells added are blank.
  void resize(std::size_t size) {
    check(size <= cells_.size());
    for (std::size_t x = size_; x < size; ++x) cells_[x] = Cell{};
    size_ = size;
  }
  // Its text, its ending blanks left out, and a newline.
  void add_to(std::string& out) {
    for (std::size_t x = 0; x < size_; ++x) {
      const Cell& cell = cells_[x];
      if (cell.width == 0) continue;
      add_utf8(out, cell.ch);
      for (std::size_t k = 0; k < cell.marks; ++k) add_utf8(out, cell.mark[k]);
    }
    while (out.ends_with(' ')) out.pop_back();
    out += '\n';
  }

 private:
  std::array<Cell, exporter::kMaxWidth> cells_;
  std::size_t size_ = 0;
};

// The cast's output played on a terminal `width` columns wide with no scrolling: the
// writer's own escapes only, a row wrapped only by the writer's "\r\n", and the cursor moved
// up only to the row above, and back. Its rows, as Rows gives the cast's.
std::string_view played(std::string_view data, std::size_t width, std::string& screen) {
  static std::array<Row, 2> rows;  // the row above and the cursor's
  rows[0].clear();
  rows[1].clear();
  screen.clear();
  bool first = true;  // no row above yet
  bool up = false;    // the cursor is on the row above
  std::size_t x = 0;
  for (std::size_t i = 0; i < data.size();) {
    Row& row = rows[up ? 0 : 1];
    const Decoded d = decode_at(data, i);
    const char32_t c = d.c;
    i += d.size;
    if (c == 0x1b) {
      // "ESC [ digits and semicolons m", "ESC [ K", "ESC [ A" or "ESC [ n C".
      check(i < data.size() && data[i] == '[');
      std::size_t j = i + 1;
      while (j < data.size() && (data[j] == ';' || (data[j] >= '0' && data[j] <= '9'))) ++j;
      check(j < data.size());
      if (data[j] == 'K') {
        check(j == i + 1 && x < width);
        if (x < row.size()) {
          if (x > 0 && row[x].width == 0) row[x - 1] = Cell{};
          row.resize(x);
        }
      } else if (data[j] == 'A') {
        check(j == i + 1 && !up && !first);
        up = true;
      } else if (data[j] == 'C') {
        std::size_t n = 1;
        if (j > i + 1)
          n = std::strtoul(std::string(data.substr(i + 1, j - i - 1)).c_str(), nullptr, 10);
        check(n > 0 && x + n < width);
        x += n;
      } else {
        check(data[j] == 'm');
      }
      i = j + 1;
    } else if (c == U'\r') {
      x = 0;
    } else if (c == U'\n') {
      check(x == 0);  // the writer always returns first
      if (up) {
        up = false;
      } else {
        if (!first) rows[0].add_to(screen);
        first = false;
        std::swap(rows[0], rows[1]);
        rows[1].clear();
      }
    } else if (c == U'\b') {
      check(x > 0 && x < width);  // never from where the terminal waits to wrap
      --x;
    } else {
      check(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && !is_bidi_control(c));
      const auto w = static_cast<std::size_t>(reading::columns(c));
      if (w == 0) {
        // Over the character before, a wide one's whole cell.
        check(x > 0 && x <= row.size());
        std::size_t at = x - 1;
        if (row[at].width == 0) {
          check(at > 0);
          --at;
        }
        Cell& cell = row[at];
        check(cell.width != 0 && cell.marks < kMarks);
        cell.mark[cell.marks++] = c;
        continue;
      }
      check(x + w <= width);  // the writer never leaves a wrap to the terminal
      if (row.size() < x + w) row.resize(x + w);
      // Writing over a wide character's half: the terminal blanks the other half, which
      // the writer must then write again.
      if (row[x].width == 0) row[x - 1] = Cell{};
      if (x + w < row.size() && row[x + w].width == 0) row[x + w] = Cell{};
      row[x] = Cell{c, static_cast<std::uint8_t>(w), 0, {}};
      for (std::size_t k = 1; k < w; ++k) row[x + k] = Cell{0, 0, 0, {}};
      x += w;
    }
  }
  check(!up);
  if (!first) rows[0].add_to(screen);
  rows[1].add_to(screen);
  while (screen.ends_with('\n')) screen.pop_back();
  return screen;
}

// The output events' text, joined into `data`; `width` from the header.
std::string_view cast_output(std::string_view cast, std::size_t& width, std::string& data) {
  static std::string word;
  std::size_t nl = cast.find('\n');
  check(nl != std::string_view::npos);
  {
    Json header(cast.substr(0, nl));
    check(header.eat('{'));
    for (const std::string_view key : {"version", "width", "height", "title"}) {
      word.clear();
      check(header.string(word) == key && header.eat(':'));
      word.clear();
      if (key == "title") {
        header.string(word);
      } else if (key == "width") {
        width = static_cast<std::size_t>(header.number());
      } else {
        header.number();
      }
      check(header.eat(','));
    }
    word.clear();
    check(header.string(word) == "env" && header.eat(':') && header.eat('{'));
    word.clear();
    check(header.string(word) == "MOVIE_CHARSET" && header.eat(':'));
    word.clear();
    header.string(word);
    check(header.eat('}') && header.eat('}'));
    check(header.at_end());
  }
  data.clear();
  double last = 0;
  for (std::size_t start = nl + 1; start < cast.size(); start = nl + 1) {
    nl = cast.find('\n', start);
    check(nl != std::string_view::npos);
    Json event(cast.substr(start, nl - start));
    check(event.eat('['));
    const double time = event.number();
    check(time >= last);
    last = time;
    check(event.eat(','));
    word.clear();
    const std::string_view code = event.string(word);
    check(code == "o" || code == "m");
    check(event.eat(','));
    // An output's text goes on the data; a marker's label is read the same way and dropped.
    const std::size_t end = data.size();
    event.string(data);
    if (code != "o") data.resize(end);
    check(event.eat(']') && event.at_end());
  }
  return data;
}

// ---- The run.

bool append(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

template <class Writer>
void exported(std::string_view movie, Writer& writer) {
  // From memory, as if from a file: no descriptor, no system call in the loop.
  reading::Pieces pieces(movie);
  check(exporter::read_movie(pieces, writer) == exporter::Outcome::done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Everything here keeps its memory from one input to the next.
  static std::u32string chars;
  static Rows rows;
  static std::string page;
  static std::string text;
  static std::string cast;
  static std::string output;
  static std::string screen;

  const std::string_view movie(reinterpret_cast<const char*>(data), size);
  model(movie, chars);

  page.clear();
  {
    exporter::Output out(append, &page);
    exporter::Spool spool;
    bool lost = true;
    // From memory, read once as from a pipe.
    reading::Pieces pieces(movie);
    check(exporter::write_page(pieces, nullptr, out, "fuzz", spool, lost) ==
          exporter::Outcome::done);
    check(!lost && out.flush());
  }
  check(page_text(page, text) == rows.run(chars, 2, exporter::kLineCells, true));

  // Each of the cast's widths in turn, whatever the movie's lines would pick.
  const std::int64_t wanted = exporter::kCastWidths[size % exporter::kCastWidths.size()];
  cast.clear();
  {
    exporter::Output out(append, &cast);
    exporter::Cast writer(out);
    writer.begin(wanted, "fuzz");
    exported(movie, writer);
    writer.end();
    check(out.flush());
  }
  std::size_t width = 0;
  cast_output(cast, width, output);
  check(width == static_cast<std::size_t>(wanted));
  check(played(output, width, screen) ==
        rows.run(chars, exporter::kHeight, static_cast<int>(width), false));

  // A measuring grid, which keeps no printable ASCII, goes where a whole one goes.
  {
    cells::Grid whole(1, 161, cells::kUnicodeWidth);
    cells::Grid measure(1, 161, cells::kUnicodeWidth);
    measure.measure_only();
    for (const char32_t c : chars) {
      whole.put(c, reading::Style{});
      measure.put(c, reading::Style{});
      check(whole.line() == measure.line() && whole.end(0) == measure.end(0) &&
            whole.cursor_col() == measure.cursor_col());
    }
  }
  exporter::Width measure;
  exported(movie, measure);
  const std::int64_t picked = measure.cast_width();
  check(std::find(exporter::kCastWidths.begin(), exporter::kCastWidths.end(), picked) !=
        exporter::kCastWidths.end());
  return 0;
}
