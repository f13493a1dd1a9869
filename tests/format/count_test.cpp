#include "format/movie_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace movie {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Every reader of a count (sleep and annotation records in both readers, colour escapes)
// reads it this way: whole, and fed a byte at a time as records cut into pieces feed it.
TEST(Count, ReadsAsTheCLibraryAndSaturatesWholeOrInPieces) {
  struct Case {
    std::string_view text;
    bool digits;
    std::int32_t value;  // 0 without digits, as atoi gives
  };
  constexpr Case kCases[] = {
      {"250", true, 250},
      {"0", true, 0},
      {"  \t\v\f\r\n42", true, 42},
      {"+7", true, 7},
      {"-5", true, -5},
      {"-0", true, 0},
      {"12abc", true, 12},
      {"5 6", true, 5},
      {"1.5", true, 1},
      {"abc", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"- 5", false, 0},
      {"+-5", false, 0},
      {"--5", false, 0},
      {"x5", false, 0},
      {"m", false, 0},
      {"000000000000000000000042", true, 42},
      {"2147483647", true, kMax},
      {"2147483648", true, kMax},
      {"4294967296", true, kMax},
      {"99999999999999999999999", true, kMax},
      {"-2147483648", true, kMin},
      {"-2147483649", true, kMin},
      {"-99999999999999999999999", true, kMin},
  };
  for (const Case& c : kCases) {
    Count whole;
    whole.feed(c.text);
    EXPECT_EQ(whole.has_digits(), c.digits) << '"' << c.text << '"';
    EXPECT_EQ(whole.value(), c.value) << '"' << c.text << '"';

    Count pieces;
    for (const char b : c.text) {
      if (!pieces.feed(b)) break;
    }
    EXPECT_EQ(pieces.value(), c.value) << '"' << c.text << '"';

    std::int32_t read = -1;
    EXPECT_EQ(read_count(c.text, read), c.digits) << '"' << c.text << '"';
    EXPECT_EQ(read, c.digits ? c.value : -1) << '"' << c.text << '"';
  }
}

TEST(Count, SaysWhenMoreBytesCannotChangeIt) {
  Count c;
  EXPECT_FALSE(c.feed("   "));
  EXPECT_FALSE(c.feed("-"));
  EXPECT_FALSE(c.feed("12"));
  EXPECT_FALSE(c.feed("3"));
  EXPECT_TRUE(c.feed("4x9"));
  EXPECT_TRUE(c.feed("9"));
  EXPECT_TRUE(c.ended());
  EXPECT_EQ(c.value(), -1234);
}

}  // namespace
}  // namespace movie
