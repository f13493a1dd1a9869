#include "viewer/keys.hpp"

#include <curses.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace viewer {
namespace {

// What the viewer acts on for the codes the key read gives, in order; kNoKey stands for an
// escape delay that ran out.
const std::string kC1Csi = "\x9b";  // apart: a digit after it would extend the escape

std::vector<int> scanned(const std::vector<int>& codes) {
  KeyScan st;
  std::vector<int> keys;
  for (int code : codes) {
    for (;;) {
      const int key = scan_key(st, code);
      if (key != kReadOn) keys.push_back(key);
      // The code that ended a broken character goes in again, as the key read does.
      if (st.again == kNoCode) break;
      code = st.again;
      st.again = kNoCode;
    }
  }
  return keys;
}

std::vector<int> scanned(const std::string& bytes) {
  std::vector<int> codes;
  for (const char c : bytes) codes.push_back(static_cast<unsigned char>(c));
  return scanned(codes);
}

TEST(Keys, SequencesCursesDidNotKnowAreOneSpecialKey) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"shift_end", "\x1b[1;2F"},
      {"shift_f3", "\x1b[1;2R"},
      {"ctrl_right", "\x1b[1;5C"},
      {"f5_vt_style", "\x1b[15~"},
      {"ss3_letter", "\x1bOP"},
      {"ss3_digit_key", "\x1bO5"},
      {"private_params", "\x1b[?1;2c"},
      {"intermediate", "\x1b[1 q"},
      {"meta_before_a_sequence", "\x1b\x1b[1;2F"},
      {"dcs_report", "\x1bP1$r2F\x1b\\"},
      {"osc_bel", "\x1b]11;rgb:2F2F/0000/5000\x07"},
      {"osc_st", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"apc", "\x1b_2F\x1b\\"},
      {"pm", "\x1b^2F\x1b\\"},
      {"sos", "\x1bX2F\x1b\\"},
      {"dcs_passing_a_sequence", "\x1bP\x1b]11;?\x1b\x1b\\"},
      {"bel_inside_dcs", "\x1bP2\x07F\x1b\\"},
      // Mouse reports: X10 bytes that spell a seek, a quit, a speed, and columns past 95.
      {"x10_click_col_70", "\x1b[M f!"},
      {"x10_click_col_49", "\x1b[M Q1"},
      {"x10_click_col_21", "\x1b[M 5!"},
      {"x10_release_far_right", "\x1b[M#\xff\xfe"},
      {"x10_bytes_that_are_esc", "\x1b[M\x1b\x1b\x1b"},
      {"sgr_mouse", "\x1b[<0;49;1M"},
      {"sgr_mouse_release", "\x1b[<0;70;1m"},
      {"urxvt_mouse", "\x1b[32;49;1M"},
      {"focus_in", "\x1b[I"},
      {"focus_out", "\x1b[O"},
      // Pasted text, whatever it holds, up to its end marker.
      {"paste", "\x1b[200~f5\x1b[201~"},
      {"paste_of_sequences", "\x1b[200~R\x1b[1;2Fq\x1b\x1b[201q\x1b[20\x1b[201~"},
      {"empty_paste", "\x1b[200~\x1b[201~"},
      {"paste_of_text_and_newlines", "\x1b[200~line 1\rQ\n" + kC1Csi + "5~\xc3\xa9\x1b[201~"},
      // The 8-bit CSI, as a byte and as a character.
      {"c1_csi", kC1Csi + "5~"},
      {"c1_csi_as_utf8", "\xc2" + kC1Csi + "5~"},
      {"c1_csi_x10_mouse", kC1Csi + "M Q1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and followed by keys that are acted on as ever.
    EXPECT_EQ(scanned(c.bytes + "q5"), (std::vector<int>{kSpecialKey, 'q', '5'}));
  }
}

TEST(Keys, EscAloneAndOtherCodesAroundSequences) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Esc with nothing after it within the delay is a key of its own.
  EXPECT_EQ(scanned(std::vector<int>{kEsc, kNoKey, 'f'}), (std::vector<int>{kEsc, 'f'}));
  // Esc and a key at once is one key (Meta), not a command.
  EXPECT_EQ(scanned(std::vector<int>{kEsc, 'f', 'f'}), (std::vector<int>{kSpecialKey, 'f'}));
  // A sequence cut short by the delay ends there: what comes later is a key again.
  EXPECT_EQ(scanned(std::vector<int>{kEsc, '[', '1', ';', kNoKey, '2'}),
            (std::vector<int>{kSpecialKey, '2'}));
  EXPECT_EQ(scanned(std::vector<int>{kEsc, 'O', kNoKey, 'R'}),
            (std::vector<int>{kSpecialKey, 'R'}));
  // A second sequence starting before the first ended is swallowed with it.
  EXPECT_EQ(scanned("\x1b[1\x1b[2Fx"), (std::vector<int>{kSpecialKey, 'x'}));
  // A control string cut short by the delay, or by the length limit, ends there.
  EXPECT_EQ(scanned(std::vector<int>{kEsc, 'P', '2', kNoKey, 'F'}),
            (std::vector<int>{kSpecialKey, 'F'}));
  std::vector<int> endless{kEsc, ']'};
  endless.insert(endless.end(), kControlStringLimit + 1, '2');
  endless.push_back('F');
  EXPECT_EQ(scanned(endless), (std::vector<int>{kSpecialKey, '2', 'F'}));
  // A resize or the end of input is never lost inside a sequence.
  EXPECT_EQ(scanned(std::vector<int>{kEsc, '[', kResized, '2'}), (std::vector<int>{kResized, '2'}));
  EXPECT_EQ(scanned(std::vector<int>{kEsc, kInputEnded}), (std::vector<int>{kInputEnded}));
  // Key codes curses made pass untouched.
  EXPECT_EQ(scanned(std::vector<int>{KEY_UP, KEY_F(5), 'R'}),
            (std::vector<int>{KEY_UP, KEY_F(5), 'R'}));
}

// Every sequence cut short at every point by a delay that ran out: what was read is one key
// that only ends the wait, and the key after it is acted on.
TEST(Keys, SequencesCutShortEndThereAsOneKey) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::string sequences[] = {
      "\x1b[1;2F",
      "\x1bOP",
      "\x1b]11;rgb:0/0/0\x07",
      "\x1b[M Q1",
      "\x1b[<0;49;1M",
      "\x1b[200~f5\x1b[201~",
      kC1Csi + "5~",
      "\xc2" + kC1Csi + "5~",
      "\xf0\x9f\x98\x80",
  };
  for (const std::string& seq : sequences) {
    for (std::size_t cut = 1; cut < seq.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(seq) << " cut at " << cut);
      std::vector<int> codes;
      for (const char c : seq.substr(0, cut)) codes.push_back(static_cast<unsigned char>(c));
      codes.insert(codes.end(), {kNoKey, 'q'});
      const std::vector<int> keys = scanned(codes);
      ASSERT_EQ(keys.size(), 2U);
      EXPECT_TRUE(keys[0] == kSpecialKey || (cut == 1 && keys[0] == kEsc));
      EXPECT_EQ(keys[1], 'q');
    }
  }
}

TEST(Keys, AnEndlessPasteEndsAtItsLimit) {
  std::vector<int> codes{kEsc, '[', '2', '0', '0', '~'};
  codes.insert(codes.end(), kPasteLimit + 1, 'f');
  codes.push_back('q');
  EXPECT_EQ(scanned(codes), (std::vector<int>{kSpecialKey, 'f', 'q'}));
  // Codes that only look like the start marker are no paste.
  for (const char* not_paste : {"\x1b[2000~", "\x1b[20~", "\x1b[?200~", "\x1b[201~"}) {
    EXPECT_EQ(scanned(std::string(not_paste) + "q"), (std::vector<int>{kSpecialKey, 'q'}))
        << not_paste;
  }
}

// A key that is a character of the locale counts once, however many bytes it takes.
TEST(Keys, ACharacterOfTheLocaleIsOneKey) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const struct {
    const char* name;
    std::vector<int> codes;
    std::vector<int> keys;
  } cases[] = {
      {"two_bytes", {0xc3, 0xa9, 'q'}, {kSpecialKey, 'q'}},
      {"three_bytes", {0xe6, 0x97, 0xa5, 0xe2, 0x82, 0xac}, {kSpecialKey, kSpecialKey}},
      {"four_bytes", {0xf0, 0x9f, 0x98, 0x80, '5'}, {kSpecialKey, '5'}},
      {"continuation_alone", {0xa9, 'f'}, {kSpecialKey, 'f'}},
      // A character that breaks off is one key; what broke it is read as ever.
      {"broken_by_ascii", {0xe6, 0x97, 'q'}, {kSpecialKey, 'q'}},
      {"broken_by_a_lead", {0xc3, 0xe2, 0x82, 0xac, 'R'}, {kSpecialKey, kSpecialKey, 'R'}},
      {"broken_by_esc",
       {0xc3, kEsc, '[', 'M', ' ', 'Q', '1', 'q'},
       {kSpecialKey, kSpecialKey, 'q'}},
      {"broken_by_a_key_code", {0xc3, KEY_UP}, {kSpecialKey, KEY_UP}},
      {"broken_by_a_resize", {0xc3, kResized, 'q'}, {kResized, 'q'}},
      {"c1_csi_inside_a_character", {0xc3, 0x9b, '5', '~'}, {kSpecialKey, '5', '~'}},
      {"meta_and_a_character", {kEsc, 0xe2, 0x82, 0xac, 'q'}, {kSpecialKey, 'q'}},
      {"meta_and_a_broken_character", {kEsc, 0xe2, 'q'}, {kSpecialKey, 'q'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanned(c.codes), c.keys);
  }
  // In a single-byte locale every byte is a key of its own.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(scanned(std::vector<int>{0xc3, 0xa9, 'q'}),
            (std::vector<int>{kSpecialKey, kSpecialKey, 'q'}));
  EXPECT_EQ(scanned(kC1Csi + "5~q"), (std::vector<int>{kSpecialKey, 'q'}));
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace
}  // namespace viewer
