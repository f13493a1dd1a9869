// The page and the cast against the screen's model: the same random streams go to both writers
// and to the model, and each shows the model's rows, whichever count of a character's width
// they are built with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "export/cast.hpp"
#include "export/html.hpp"
#include "export/movie.hpp"
#include "export/output.hpp"
#include "reading/pieces.hpp"
#include "screen/grid.hpp"
#include "tests/screen/row_text.hpp"

namespace exporter {
namespace {

bool to_string(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

void add_utf8(std::string& out, char32_t c) { out += utf8(c).view(); }

// What the reading hands the writers, in order.
struct Shows {
  std::u32string chars;
  void record_start(std::int64_t /*ms*/, bool /*annotation*/) {}
  void put(char32_t c, reading::Style /*style*/) { chars += c; }
  void record_end() {}
  bool failed() const { return false; }
};
static_assert(MovieSink<Shows>);

// The model's rows as they leave its window and at the end. The page's: each row whole, a
// newline after a row that a newline ended. The cast's: each row as far as the terminal's
// edge, its ending blanks left out, a newline between rows.
std::string model_rows(std::u32string_view chars, cells::Width width, int rows, int cols,
                       bool page) {
  struct Taker {
    cells::Grid grid;
    bool page;
    int cols;
    std::string text;
    std::vector<bool> newline;
    void take(int y) {
      const std::int64_t line = grid.line() - grid.cursor_row() + y;
      cells::add_row(text, grid, y, page ? INT_MAX : cols);
      if (page) {
        const auto at = static_cast<std::size_t>(line);
        if (at < newline.size() && newline[at]) text += '\n';
        return;
      }
      while (text.ends_with(' ')) text.pop_back();
      text += '\n';
    }
  } taker{cells::Grid(rows, cols, width), page, cols, {}, {}};
  taker.grid.follow({&taker, [](void* self) { static_cast<Taker*>(self)->take(0); }});
  for (const char32_t c : chars) {
    if (c == U'\n') {
      taker.newline.resize(static_cast<std::size_t>(taker.grid.line()) + 1);
      taker.newline.back() = true;
    }
    taker.grid.put(c, reading::Style{});
  }
  for (int y = 0; y <= taker.grid.cursor_row(); ++y) taker.take(y);
  if (!page) {
    while (taker.text.ends_with('\n')) taker.text.pop_back();
  }
  return taker.text;
}

// The text of a page's <pre>: its tags left out, its entities read.
std::string pre_text(std::string_view page) {
  const std::size_t begin = page.find("<pre>") + 5;
  std::string_view pre = page.substr(begin, page.find("</pre>", begin) - begin);
  if (pre.starts_with('\n')) pre.remove_prefix(1);  // a parser drops it
  std::string text;
  while (!pre.empty()) {
    if (pre.front() == '<') {
      pre.remove_prefix(pre.find('>') + 1);
      continue;
    }
    bool entity = false;
    for (const auto& [name, ch] : {std::pair{"&amp;", '&'},
                                   {"&lt;", '<'},
                                   {"&gt;", '>'},
                                   {"&quot;", '"'},
                                   {"&#39;", '\''}}) {
      const std::string_view n = name;
      if (pre.starts_with(n)) {
        text += ch;
        pre.remove_prefix(n.size());
        entity = true;
        break;
      }
    }
    if (entity) continue;
    text += pre.front();
    pre.remove_prefix(1);
  }
  return text;
}

// The output of a cast's events, its JSON strings read.
std::u32string cast_output(std::string_view cast) {
  std::string bytes;
  for (std::size_t at = cast.find("\"o\", \""); at != std::string_view::npos;
       at = cast.find("\"o\", \"", at)) {
    at += 6;
    while (cast[at] != '"') {
      if (cast[at] != '\\') {
        bytes += cast[at++];
        continue;
      }
      const char e = cast[at + 1];
      at += 2;
      switch (e) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 'b': bytes += '\b'; break;
        case 't': bytes += '\t'; break;
        case 'u':
          bytes +=
              static_cast<char>(std::strtol(std::string(cast.substr(at, 4)).c_str(), nullptr, 16));
          at += 4;
          break;
        default: bytes += e; break;
      }
    }
  }
  std::u32string chars;
  reading::Utf8 st;
  const auto each = [&chars](char32_t c) { chars += c; };
  reading::decode(bytes, st, each);
  reading::flush(st, each);
  return chars;
}

// A terminal `cols` wide with no scrolling that plays a cast's output: the writer's own
// escapes, the cursor moved up to the row above only. Its rows, as model_rows gives the
// cast's.
class Terminal {
 public:
  Terminal(int cols, cells::Width width) : cols_(cols), width_(width) {}

  std::string play(std::u32string_view out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const char32_t c = out[i];
      Row& row = rows_[up_ ? rows_.size() - 2 : rows_.size() - 1];
      if (c == 0x1b) {
        std::size_t j = i + 2;
        int n = 0;
        while (out[j] == ';' || (out[j] >= '0' && out[j] <= '9')) {
          n = out[j] == ';' ? 0 : n * 10 + static_cast<int>(out[j] - '0');
          ++j;
        }
        if (out[j] == 'K') {
          if (x_ > 0 && x_ < static_cast<int>(row.size()) && row[x_].ch == 0) row[x_ - 1] = {};
          if (x_ < static_cast<int>(row.size())) row.resize(x_);
        } else if (out[j] == 'A') {
          EXPECT_FALSE(up_);
          up_ = true;
        } else if (out[j] == 'C') {
          x_ += std::max(1, n);
          EXPECT_LT(x_, cols_) << testing::PrintToString(std::u32string(out.substr(0, i + 8)));
        }
        i = j;
      } else if (c == U'\r') {
        x_ = 0;
      } else if (c == U'\n') {
        EXPECT_EQ(x_, 0);
        if (up_) {
          up_ = false;
        } else {
          rows_.emplace_back();
        }
      } else if (c == U'\b') {
        EXPECT_GT(x_, 0);
        --x_;
      } else {
        const int w = width_.columns(c);
        if (w == 0) {  // over the character before, a wide one's whole cell
          int at = x_ - 1;
          if (at < 0 || at >= static_cast<int>(row.size())) {
            ADD_FAILURE() << "a mark over no cell";
            continue;
          }
          if (at > 0 && row[at].ch == 0) --at;
          row[at].marks.push_back(c);
          continue;
        }
        EXPECT_LE(x_ + w, cols_) << "a wrap left to the terminal";
        if (static_cast<int>(row.size()) < x_ + w) row.resize(x_ + w);
        if (row[x_].ch == 0 && x_ > 0) row[x_ - 1] = {};
        if (x_ + w < static_cast<int>(row.size()) && row[x_ + w].ch == 0) row[x_ + w] = {};
        row[x_] = {c, {}};
        for (int k = 1; k < w; ++k) row[x_ + k] = {0, {}};
        x_ += w;
      }
    }
    std::string text;
    for (const Row& row : rows_) {
      for (const Cell& cell : row) {
        if (cell.ch == 0) continue;
        add_utf8(text, cell.ch);
        for (const char32_t m : cell.marks) add_utf8(text, m);
      }
      while (text.ends_with(' ')) text.pop_back();
      text += '\n';
    }
    while (text.ends_with('\n')) text.pop_back();
    return text;
  }

 private:
  struct Cell {
    char32_t ch = U' ';  // 0: a right half
    std::u32string marks;
  };
  using Row = std::vector<Cell>;
  int cols_;
  cells::Width width_;
  std::vector<Row> rows_ = std::vector<Row>(1);
  bool up_ = false;
  int x_ = 0;
};

struct Policy {
  const char* name;
  cells::Width width;
};

class RowsOfTheModel : public testing::TestWithParam<Policy> {
 protected:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  // The page and the cast of `movie` against the model's rows.
  void expect_rows(std::string_view movie) {
    const cells::Width width = GetParam().width;
    Shows shows;
    reading::Pieces for_model(movie);
    ASSERT_EQ(read_movie(for_model, shows), Outcome::done);

    std::string page;
    Output page_out(to_string, &page);
    Html html(page_out, nullptr, width);
    html.begin();
    reading::Pieces for_page(movie);
    ASSERT_EQ(read_movie(for_page, html), Outcome::done);
    html.end();
    ASSERT_TRUE(page_out.flush());
    EXPECT_EQ(pre_text(page), model_rows(shows.chars, width, 2, kLineCells, true))
        << testing::PrintToString(std::string(movie));

    for (const std::int64_t cols : {kMinWidth, std::int64_t{100}}) {
      std::string cast;
      Output cast_out(to_string, &cast);
      Cast writer(cast_out, width);
      writer.begin(cols, "m");
      reading::Pieces for_cast(movie);
      ASSERT_EQ(read_movie(for_cast, writer), Outcome::done);
      writer.end();
      ASSERT_TRUE(cast_out.flush());
      Terminal terminal(static_cast<int>(cols), width);
      EXPECT_EQ(terminal.play(cast_output(cast)),
                model_rows(shows.chars, width, kHeight, static_cast<int>(cols), false))
          << cols << " columns: " << testing::PrintToString(std::string(movie));
    }
  }
};

// Random movies of line, prompt and annotation records whose characters are marks at row
// ends and after wide characters, Hangul jamo, emoji, tabs, returns, backspaces, controls,
// and U+3248, which the two counts make one and two columns wide.
TEST_P(RowsOfTheModel, RandomStreams) {
  const std::array<std::string_view, 19> alphabet = {"a",
                                                     "bc",
                                                     " ",
                                                     "\t",
                                                     "\r",
                                                     "\b",
                                                     "\x07",
                                                     "\xc3\xa9",
                                                     "\xcc\x81",
                                                     "\xcc\x88",
                                                     "\xe4\xb8\xad",
                                                     "\xe6\x96\x87",
                                                     "\xe1\x84\x80",
                                                     "\xe1\x85\xa1",
                                                     "\xe1\x86\xa8",
                                                     "\xf0\x9f\x98\x80",
                                                     "\xe3\x89\x88",
                                                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                                     "\x1b[31m"};
  const std::array<std::string_view, 4> kinds = {"line ", "line ", "prompt ", "#1 "};
  std::uint32_t seed = 24;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245U + 12345U;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 60; ++round) {
    std::string movie;
    const int records = 1 + static_cast<int>(next(40));
    for (int r = 0; r < records; ++r) {
      movie += kinds[next(kinds.size())];
      const int length = static_cast<int>(next(30));
      for (int i = 0; i < length; ++i) movie += alphabet[next(alphabet.size())];
      movie += '\n';
    }
    expect_rows(movie);
    if (HasFailure()) return;
  }
}

// The cases the writers once kept rules of their own for: a mark right after a wrap, marks
// after wide characters and jamo, a line as wide as the cast, and rows written again after
// a wide character on the row before (more rows than the window, so that rows are used again).
TEST_P(RowsOfTheModel, RowsUsedAgainAfterWideCharacters) {
  const std::string x80(80, 'x');
  std::string rows;
  for (int i = 0; i < 30; ++i) {
    rows += "line \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" + std::string(i % 7, 'a') + "\n";
    rows += "prompt ab\b\xcc\x81\r\xe4\xb8\xad\n";
    rows += "line c\bd\xe4\xb8\xad\xe6\x96\x87\b\b\b\xe2\x80\x8bq\n";
  }
  const std::string cases[] = {
      "line " + x80 + "\xcc\x81\n",
      "prompt " + x80 + "\nline \xcc\x81-\n",
      std::string("line A\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8") + "B| A\xe6\x97\xa5\xcc\x81" +
          "B|\n",
      "line " + x80 + "\nline " + x80 + "\n",
      "#1 \tx\ty\n",
      rows,
  };
  for (const std::string& movie : cases) expect_rows(movie);
}

INSTANTIATE_TEST_SUITE_P(Widths, RowsOfTheModel,
                         testing::Values(Policy{"utf8proc", cells::kUnicodeWidth},
                                         Policy{"locale", cells::kLocaleWidth}),
                         [](const testing::TestParamInfo<Policy>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace exporter
