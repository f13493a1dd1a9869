/*
 * Checks how the reading side turns one record's bytes into an Interpretation and how that record
 * updates a shared Playback. interpret sets the kind, text and annotation, and stores the record's
 * delay and first word in the Playback. pace then turns delay and speed into a timeout, which a
 * later record without a count of its own takes as its delay. The table cases all start from a
 * carried timeout of 7 and a command word of "prev", so a 7 or "prev" in the expected values shows
 * the record set nothing of its own. continuation reads later pieces of a record whose kind is
 * already known, and the pacing rows come from a table file.
 */
#include "reading/interpret.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace reading {
namespace {

using namespace std::string_view_literals;

// These are the bounds a signed 32-bit delay saturates to when a count overflows in either
// direction.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A playback whose last line left `timeout`, which a record with no count of its own takes.
Playback playback(std::int32_t timeout, std::string_view command) {
  Playback pb;
  pb.timeout = timeout;
  command.copy(pb.command.data(), command.size());
  return pb;
}

struct Case {
  const char* name;
  std::string_view bytes;
  Kind kind;
  std::string_view text;
  std::int32_t delay;        // the last line left a timeout of 7
  std::string_view command;  // the line starts with the command word "prev"
  std::string_view annotation = {};
  bool text_ended = false;
};

// Makes gtest output name each parameter by its name field instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Interpret : public testing::TestWithParam<Case> {};

TEST_P(Interpret, KindTextDelayAndCommandWord) {
  const Case& c = GetParam();
  // The expected delay of 7 and command of "prev" in the table below refer to these seeded values.
  Playback pb = playback(7, "prev");
  const Interpretation line = interpret(c.bytes, pb);
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_EQ(line.text, c.text);
  EXPECT_EQ(line.annotation, c.annotation);
  EXPECT_EQ(line.text_ended, c.text_ended);
  // The delay lands in the Playback, not in the returned Interpretation, so it is checked there.
  EXPECT_EQ(pb.delay, c.delay);
  EXPECT_EQ(std::string_view(pb.command.data()), c.command);
  // A reader that shows no text knows lines and prompts as interpret does, paced alike, and
  // leaves any other record alone.
  Playback quick = playback(7, "prev");
  const bool text = begin_text_record(c.bytes, quick);
  EXPECT_EQ(text, c.kind == Kind::line || c.kind == Kind::prompt);
  // For a record that is not text, the expected 0 is the delay a fresh Playback starts with, so
  // begin_text_record must leave it unset.
  EXPECT_EQ(quick.delay, text ? pb.delay : 0);
}

// The word is 150 bytes with no space, longer than a command word may be, so its case expects only
// the first 99 bytes.
const std::string kLongWord(150, 'w');

// Line and prompt set delay 0. Sleep reads a signed number after optional white space, saturating
// at kMin or kMax, and keeps the carried 7 when no digits follow. A positive annotation count is
// multiplied by 100 with saturation ("#5" gives 500), a negative one is kept, and a missing one
// scales the carried 7 to 700. The command word is the first word after leading blanks; an empty
// line or end of input leaves "prev". A zero byte ends the text and sets text_ended.
INSTANTIATE_TEST_SUITE_P(
    Lines, Interpret,
    testing::Values(
        Case{"line", "line hello\n", Kind::line, "hello\n", 0, "line"},
        Case{"bare_line", "line\n", Kind::line, "", 0, "line"},
        Case{"bare_line_at_end_of_file", "line", Kind::line, "", 0, "line"},
        Case{"line_byte_4_unexamined", "lines of text\n", Kind::line, " of text\n", 0, "lines"},
        Case{"line_zero_byte_ends_text", "line a\0b\n"sv, Kind::line, "a", 0, "line", {}, true},
        Case{"line_case_matters", "Line x\n", Kind::other, "", 7, "Line"},
        Case{"prompt", "prompt > \n", Kind::prompt, "> ", 0, "prompt"},
        Case{"prompt_empty", "prompt \n", Kind::prompt, "", 0, "prompt"},
        Case{"prompt_no_space", "prompt\n", Kind::prompt, "", 0, "prompt"},
        Case{"prompt_without_final_newline_keeps_last_byte", "prompt >", Kind::prompt, ">", 0,
             "prompt"},
        Case{"prompt_bytes_5_6_unexamined", "prompxyz\n", Kind::prompt, "z", 0, "prompxyz"},
        Case{"prompt_zero_byte_keeps_byte_before_it",
             "prompt ab\0c\n"sv,
             Kind::prompt,
             "ab",
             0,
             "prompt",
             {},
             true},
        Case{"prompt_only_one_newline_removed", "prompt a\n\n", Kind::prompt, "a\n", 0, "prompt"},
        Case{"sleep", "sleep 1000\n", Kind::sleep, "", 1000, "sleep"},
        Case{"sleep_zero", "sleep 0\n", Kind::sleep, "", 0, "sleep"},
        Case{"sleep_negative", "sleep -5\n", Kind::sleep, "", -5, "sleep"},
        Case{"sleep_plus_sign", "sleep +5\n", Kind::sleep, "", 5, "sleep"},
        Case{"sleep_white_space", "sleep\t  42\n", Kind::sleep, "", 42, "sleep"},
        Case{"sleep_no_space", "sleep42\n", Kind::sleep, "", 42, "sleep42"},
        Case{"sleep_digits_then_junk", "sleep 12ab\n", Kind::sleep, "", 12, "sleep"},
        Case{"sleep_no_number", "sleep x\n", Kind::sleep, "", 7, "sleep"},
        Case{"sleep_nothing_after", "sleep \n", Kind::sleep, "", 7, "sleep"},
        Case{"sleep_bare_sign", "sleep -\n", Kind::sleep, "", 7, "sleep"},
        Case{"sleep_number_after_zero_byte",
             "sleep \0"
             "5\n"sv,
             Kind::sleep,
             "",
             7,
             "sleep",
             {},
             true},
        Case{"sleep_int32_limits", "sleep 2147483647\n", Kind::sleep, "", kMax, "sleep"},
        Case{"sleep_saturates_high", "sleep 99999999999999999999\n", Kind::sleep, "", kMax,
             "sleep"},
        Case{"sleep_saturates_low", "sleep -99999999999999999999\n", Kind::sleep, "", kMin,
             "sleep"},
        Case{"annotation", "#5 look here\n", Kind::annotation, "", 500, "#5", "look here\n"},
        Case{"annotation_no_space", "#7\n", Kind::annotation, "", 700, "#7", ""},
        Case{"annotation_space_before_count", "# 3 text\n", Kind::annotation, "", 300, "#",
             "3 text\n"},
        Case{"annotation_negative_count_kept", "#-4 x\n", Kind::annotation, "", -4, "#-4", "x\n"},
        Case{"annotation_zero_count", "#0 x\n", Kind::annotation, "", 0, "#0", "x\n"},
        Case{"annotation_missing_count_scales_carried", "#oops\n", Kind::annotation, "", 700,
             "#oops"},
        Case{"annotation_count_saturates", "#99999999 x\n", Kind::annotation, "", kMax, "#99999999",
             "x\n"},
        Case{"annotation_ends_at_zero_byte", "#1 ab\0cd\n"sv, Kind::annotation, "", 100, "#1", "ab",
             true},
        Case{"other", "hello world\n", Kind::other, "", 7, "hello"},
        Case{"other_indented", " \t indented word\n", Kind::other, "", 7, "indented"},
        Case{"empty_line_keeps_command", "\n", Kind::other, "", 7, "prev"},
        Case{"end_of_file_keeps_command", "", Kind::other, "", 7, "prev"},
        Case{"leading_zero_byte", "\0line x\n"sv, Kind::other, "", 7, "prev", {}, true},
        Case{"keyword_cut_by_zero_byte", "lin\0e x\n"sv, Kind::other, "", 7, "lin", {}, true},
        Case{"command_word_at_most_99_bytes", kLongWord, Kind::other, "", 7,
             std::string_view(kLongWord).substr(0, 99)}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With no count, an annotation scales the carried timeout only when it is positive: 0, -3 and kMin
// come back unchanged.
TEST(Interpret, AnnotationMissingCountLeavesNonPositiveCarriedDelay) {
  for (const std::int32_t carried : {0, -3, kMin}) {
    Playback pb = playback(carried, "");
    interpret("#\n", pb);
    EXPECT_EQ(pb.delay, carried);
  }
  // kMax / 10 is 214748364, and multiplying by 100 gives 21474836400, past kMax, so the delay
  // saturates.
  Playback pb = playback(kMax / 10, "");
  interpret("#\n", pb);
  EXPECT_EQ(pb.delay, kMax);
}

// A later piece of a record carries no keyword, so a case gives only its bytes and the kind the
// first piece decided.
struct ContinuationCase {
  const char* name;
  std::string_view bytes;
  Kind kind;
  std::string_view text;
  bool text_ended = false;
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.name; }

class Continuation : public testing::TestWithParam<ContinuationCase> {};

TEST_P(Continuation, IsAllTextOfTheRecord) {
  const ContinuationCase& c = GetParam();
  const Interpretation line = continuation(c.bytes, c.kind);
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_EQ(line.text, c.text);
  EXPECT_EQ(line.text_ended, c.text_ended);
}

// continuation never looks for a keyword, so "sleep 5" inside a line stays text. A prompt drops
// one final newline while a line keeps it, and a piece with no newline comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Pieces, Continuation,
    testing::Values(
        ContinuationCase{"line_keeps_newline", "rest of it\n", Kind::line, "rest of it\n"},
        ContinuationCase{"line_looking_like_a_record", "sleep 5\n", Kind::line, "sleep 5\n"},
        ContinuationCase{"middle_piece", "no end yet", Kind::line, "no end yet"},
        ContinuationCase{"prompt_loses_newline", "rest\n", Kind::prompt, "rest"},
        ContinuationCase{"prompt_middle_piece", "rest", Kind::prompt, "rest"},
        ContinuationCase{"zero_byte", "ab\0cd\n"sv, Kind::line, "ab", true},
        ContinuationCase{"prompt_zero_byte", "ab\0cd\n"sv, Kind::prompt, "ab", true}),
    [](const testing::TestParamInfo<ContinuationCase>& info) {
      return std::string(info.param.name);
    });

struct PaceCase {
  int speed;
  std::int32_t delay;
  std::int32_t timeout;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
  *os << "speed " << c.speed << " delay " << c.delay;
}

class Pace : public testing::TestWithParam<PaceCase> {};

// pace both returns the timeout and stores it in pb.timeout, and it must leave the record's delay
// untouched.
TEST_P(Pace, ScalesTheDelay) {
  const PaceCase& c = GetParam();
  Playback pb;
  pb.delay = c.delay;
  pb.speed = c.speed;
  EXPECT_EQ(pace(pb), c.timeout);
  EXPECT_EQ(pb.timeout, c.timeout);
  EXPECT_EQ(pb.delay, c.delay);
}

// The table the page's player is tested on too.
std::vector<PaceCase> pacing_table() {
  std::vector<PaceCase> cases;
  // VORLAN_PACING_TABLE names the table file to read.
  std::ifstream table(VORLAN_PACING_TABLE);
  for (std::string line; std::getline(table, line);) {
    // Blank lines and lines starting with '#' are skipped. Every other line holds speed, delay and
    // expected timeout, separated by white space.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    PaceCase c{};
    fields >> c.speed >> c.delay >> c.timeout;
    cases.push_back(c);
  }
  // A missing or unreadable file makes the loop read nothing, and this check then fails, naming
  // the path, instead of the suite quietly running too few rows.
  EXPECT_GT(cases.size(), 21U) << VORLAN_PACING_TABLE;
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Pace, testing::ValuesIn(pacing_table()));

TEST(Pace, CarriedDelayIsScaledAgainByTheNextLine) {
  struct Step {
    std::string_view bytes;
    std::int32_t delay;  // the record's, the last timeout where it has no count of its own
    std::int32_t timeout;
  };
  struct Run {
    int speed;
    Step steps[4];
  };
  // At speed 5 a timeout equals its delay. At 7 it is a quarter rounded down (1000 → 250 → 62 →
  // 15), at 4 it doubles (1000 → 2000 → 4000 → 8000), and at 0 it is always -1. A record with no
  // count, such as "junk", "\n", "sleep\n" or "#\n", takes the last timeout as its delay, and "#"
  // multiplies a positive one by 100 (1000 → 100000), so the scaling compounds from record to
  // record. Line and prompt reset the delay to 0.
  const Run runs[] = {
      {5,
       {{"sleep 1000\n", 1000, 1000},
        {"#\n", 100000, 100000},
        {"junk\n", 100000, 100000},
        {"line x\n", 0, 0}}},
      {7, {{"sleep 1000\n", 1000, 250}, {"junk\n", 250, 62}, {"\n", 62, 15}, {"#2 x\n", 200, 50}}},
      {4,
       {{"sleep 1000\n", 1000, 2000},
        {"junk\n", 2000, 4000},
        {"sleep\n", 4000, 8000},
        {"prompt >\n", 0, 0}}},
      {0, {{"sleep 1000\n", 1000, -1}, {"junk\n", -1, -1}, {"#\n", -1, -1}, {"line\n", 0, -1}}},
  };
  for (const Run& run : runs) {
    Playback pb;
    pb.speed = run.speed;
    for (const Step& step : run.steps) {
      SCOPED_TRACE(testing::Message() << "speed " << run.speed << ": " << step.bytes);
      // All steps of a run share one Playback, so each step sees the timeout the previous pace
      // call left.
      interpret(step.bytes, pb);
      EXPECT_EQ(pace(pb), step.timeout);
      EXPECT_EQ(pb.delay, step.delay);
    }
  }
}

// clamp_speed pins any int into 0..20, the extremes of int included.
TEST(ClampSpeed, HoldsWithinRange) {
  const std::pair<int, int> cases[] = {{0, 0},
                                       {5, 5},
                                       {20, 20},
                                       {-1, 0},
                                       {21, 20},
                                       {std::numeric_limits<int>::min(), 0},
                                       {std::numeric_limits<int>::max(), 20}};
  for (const auto& [in, out] : cases) EXPECT_EQ(clamp_speed(in), out) << in;
}

}  // namespace
}  // namespace reading
