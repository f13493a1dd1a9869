/*
 * Checks the status line's three pieces: how the command word is shown, the share of the movie
 * played, and the formatted row with how much of it fits a width. The share is the offset as a
 * floored percentage of the size: 100 for an empty movie, over 100 for one that grew, and capped
 * at INT64_MAX rather than wrapping.
 */
#include "viewer/status.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {
namespace {

TEST(Status, CommandWordShowsAsTheTextWindowShowsIt) {
  // Decoding and column widths follow the locale's character type, so the expected strings hold
  // only under UTF-8.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const struct {
    const char* name;
    std::string_view word;
    std::wstring_view shown;
  } cases[] = {
      {"padded_to_six", "sleep", L"sleep "},
      {"longer_unpadded", "annotation", L"annotation"},
      {"windows_1252", "caf\xe9", L"caf\u00e9  "},
      {"utf8", "caf\xc3\xa9", L"caf\u00e9  "},
      {"sequence_cut_at_the_end", "ab\xe4\xb8", L"ab\u00e4\u00b8  "},
      {"wide_take_two_columns", "\xe4\xb8\xad\xe6\x96\x87", L"\u4e2d\u6587  "},
      {"controls_never_move_the_cursor", "xyz\b\b\r\x1b[K", L"xyz^H^H^M^[[K"},
      {"tab_and_newline_too", "a\tb\n", L"a^Ib^J"},
      {"c1_control", "\xc2\x85", L"~E    "},
      {"delete", "\x7f", L"^?    "},
      {"noncharacter", "\xef\xb7\x90", L"\ufffd     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandShown out{};
    // A null charset takes the default rule, which still reads a byte that is not UTF-8 as
    // Windows-1252.
    show_command(c.word, nullptr, out);
    // The buffer ends in a terminator, so it is compared as a wide C string.
    EXPECT_EQ(std::wstring_view(out.data()), c.shown);
  }
}

// The word is decoded in the movie's own set, as its text is.
TEST(Status, CommandWordInTheMoviesSet) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  reading::Charset koi8 = reading::Charset::named("KOI8-R");
  ASSERT_FALSE(koi8.is_default());
  CommandShown out{};
  show_command("\xd7\xc1\xd3\xd1", &koi8, out);  // "вася"
  EXPECT_EQ(std::wstring_view(out.data()), L"\u0432\u0430\u0441\u044f  ");
}

// The share is exact for every offset a file can have, and never wraps beyond.
TEST(Status, ShareOfTheMoviePlayed) {
  constexpr std::int64_t kMax = INT64_MAX;
  const struct {
    std::int64_t offset, size, share;
  } cases[] = {
      {0, 0, 100},
      {0, 100, 0},
      {97, 100, 97},
      {150, 100, 150},  // a movie that grew
      {999, 1000, 99},
      {kMax / 100, kMax / 100, 100},
      {kMax / 100 + 1, kMax, 1},
      {kMax, kMax, 100},
      {kMax, 1, kMax},
      {kMax - 1, 3, kMax},
  };
  for (const auto& c : cases) {
    // For example, 999 of 1000 is 99, floored, not rounded.
    EXPECT_EQ(share_of(c.offset, c.size), c.share) << c.offset << " of " << c.size;
  }
}

TEST(Status, RowHoldsEveryFieldAndIsCutAtTheEdge) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  Status st{97, 100, 5, "sleep", 1000, 1000, nullptr};
  StatusLine line{};
  std::wstring_view row(line.data(), format_status(st, line));
  EXPECT_EQ(row, L"     97/    100/97% Speed: 5 (5=normal,0=pause) Cmd: sleep  (1000/1000)");
  // Every character of this row is one column wide, so fitting must give the cut at cols
  // characters; 200 is past the row's end, and substr then keeps the whole row.
  for (const int cols : {0, 1, 15, 20, 29, 53, 72, 73, 200}) {
    EXPECT_EQ(row.substr(0, fitting(row, cols)), row.substr(0, static_cast<std::size_t>(cols)))
        << cols;
  }
  // A wide character that would cross the edge is left out whole; the longest word and
  // extreme counts still fit the row's buffer.
  st = {INT64_MAX, INT64_MAX, 20, "\xe4\xb8\xad\xe6\x96\x87", INT32_MIN, INT32_MIN, nullptr};
  row = {line.data(), format_status(st, line)};
  const std::size_t word = row.find(L'\u4e2d');
  ASSERT_NE(word, std::wstring_view::npos);
  // The first wide character takes two columns: one spare column fits none of it, and two or three
  // fit it alone.
  EXPECT_EQ(fitting(row, static_cast<int>(word) + 1), word);
  EXPECT_EQ(fitting(row, static_cast<int>(word) + 2), word + 1);
  EXPECT_EQ(fitting(row, static_cast<int>(word) + 3), word + 1);
  // Each control byte shows as two characters, so this is the row's longest command and must still
  // fit the buffer.
  const std::string longest(reading::kCommandWordMax, '\x01');
  st.command = longest.c_str();
  row = {line.data(), format_status(st, line)};
  EXPECT_TRUE(row.ends_with(L"^A (-2147483648/-2147483648)"));
}

}  // namespace
}  // namespace viewer
