#include "reading/charset.hpp"

#include <iconv.h>
#include <uchardet.h>
#include <unicode/ucsdet.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <string>

#include "reading/interpret.hpp"
#include "reading/text.hpp"

namespace reading {
namespace {

// A set the decision may name: the detector's names for it, what the page calls it, and the
// iconv names to try (the first one this system has wins: the Windows supersets first, since
// the clients that made the movies mostly were Windows ones, and they keep ASCII as ASCII).
struct Known {
  std::array<std::string_view, 3> detector;
  std::string_view name;
  std::array<const char*, 2> iconv;
  bool single_byte;
};

constexpr std::array<Known, 13> kKnown = {{
    {{"GB18030", "GB2312", "GBK"}, "GB18030", {"GB18030", nullptr}, false},
    {{"BIG5", "", ""}, "Big5", {"CP950", "BIG5"}, false},
    {{"EUC-KR", "UHC", "CP949"}, "EUC-KR", {"CP949", "EUC-KR"}, false},
    {{"SHIFT_JIS", "CP932", ""}, "Shift_JIS", {"CP932", "SHIFT_JIS"}, false},
    {{"EUC-JP", "", ""}, "EUC-JP", {"EUC-JP", nullptr}, false},
    {{"EUC-TW", "", ""}, "EUC-TW", {"EUC-TW", nullptr}, false},
    {{"KOI8-R", "", ""}, "KOI8-R", {"KOI8-R", nullptr}, true},
    {{"KOI8-U", "", ""}, "KOI8-U", {"KOI8-U", nullptr}, true},
    {{"WINDOWS-1251", "", ""}, "windows-1251", {"WINDOWS-1251", "CP1251"}, true},
    {{"IBM866", "CP866", ""}, "IBM866", {"IBM866", "CP866"}, true},
    {{"ISO-8859-5", "", ""}, "ISO-8859-5", {"ISO-8859-5", nullptr}, true},
    {{"WINDOWS-1250", "", ""}, "windows-1250", {"WINDOWS-1250", "CP1250"}, true},
    {{"ISO-8859-2", "", ""}, "ISO-8859-2", {"ISO-8859-2", nullptr}, true},
}};

// Sets that differ in a few bytes, which the detector tells apart by frequencies alone: where
// it names one, the text's letters may be the other's.
constexpr std::array<std::array<std::string_view, 2>, 2> kTwins = {{
    {"ISO-8859-2", "WINDOWS-1250"},
    {"KOI8-R", "KOI8-U"},
}};

std::string_view twin_of(std::string_view set) {
  for (const auto& twin : kTwins) {
    if (twin[0] == set) return twin[1];
    if (twin[1] == set) return twin[0];
  }
  return {};
}

// Evidence below these many bytes beyond ASCII is not enough: the detector names odd sets
// for a few stray bytes (one accent in a western movie gives ISO-8859-2, eight give IBM852),
// and a single-byte set is told from another by the letters' frequencies alone. Down to
// kFloorLetters, a single-byte set is taken when its letters make words and western ones
// would not.
constexpr std::size_t kFloorMultibyte = 8;
constexpr std::size_t kFloorSingleByte = 16;
constexpr std::size_t kFloorLetters = 4;

// Stray bytes draw a line where one of them comes this many times in a row ("═══", "───").
constexpr int kLineRepeat = 3;
// Text is mostly UTF-8 where its valid characters are at least this many times the stray
// bytes not explained as line art.
constexpr std::size_t kUtf8Majority = 2;
// Line art explains the stray bytes where at least 9 in 10 of them are its bytes.
constexpr std::size_t kArtShare = 10;

// A double-byte reading must hold this many pairs of two high bytes, and at most one
// undecodable byte in this many pairs.
constexpr std::size_t kHighPairs = 4;
constexpr std::size_t kCleanPairs = 100;
// ... and read at least this many times more east Asian characters than others.
constexpr std::size_t kEastAsianShare = 10;
// The detector's own double-byte answer is doubted only past one undecodable byte in ten pairs.
constexpr std::size_t kLooseClean = 10;

// A Latin word of this many letters or more is not read so when more than three in four of
// them are beyond ASCII.
constexpr std::size_t kAccentedWord = 5;
constexpr std::size_t kAccentedShare = 4;

// The text that the readings as words and as a double-byte set look at: enough to tell, and
// bounded, so that the decision costs no more on a long movie than on a short one.
constexpr std::size_t kReadingBytes = std::size_t{64} * 1024;

constexpr unsigned char kIac = 0xFF;
constexpr unsigned char kFirstCommand = 0xF0;

constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Big5's ETEN additions (0xC6A1..0xC6FE, 0xC740..0xC7FC: iteration marks, kana, Cyrillic,
// numbers in circles and parentheses; 0xC6E6 is も), as runs of code points in byte order.
// CP950 keeps that area for user-defined characters, and iconv gives them private-use points
// from kEtenPrivate on, in the same order.
struct Run {
  char32_t first;
  std::size_t count;
};
constexpr char32_t kEtenPrivate = 0xF6B1;
constexpr std::array<Run, 13> kEtenRuns = {{
    {0x30FE, 1},
    {0x309D, 2},
    {0x3005, 1},
    {0x3041, 83},
    {0x30A1, 86},
    {0x0414, 2},
    {0x0401, 1},
    {0x0416, 7},
    {0x0423, 19},
    {0x0451, 1},
    {0x0436, 26},
    {0x2460, 10},
    {0x2474, 10},
}};
constexpr std::size_t kEtenCount = 249;

constexpr std::array<char32_t, kEtenCount> eten_table() {
  std::array<char32_t, kEtenCount> t{};
  std::size_t at = 0;
  for (const Run& r : kEtenRuns) {
    for (std::size_t k = 0; k < r.count; ++k) t[at++] = r.first + static_cast<char32_t>(k);
  }
  return t;
}
constexpr std::array<char32_t, kEtenCount> kEten = eten_table();
static_assert(kEten[kEtenCount - 1] == 0x247D, "the runs fill the ETEN area exactly");

const Known* find(std::string_view detector_name) {
  for (const Known& k : kKnown) {
    for (const std::string_view d : k.detector) {
      if (!d.empty() && d == detector_name) return &k;
    }
  }
  return nullptr;
}

// A set by a name spelled in any case (ICU writes "Big5", "Shift_JIS").
const Known* find_any_case(std::string_view name) {
  std::array<char, 32> upper{};
  if (name.size() > upper.size()) return nullptr;
  std::transform(name.begin(), name.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return find({upper.data(), name.size()});
}

iconv_t open_from(const char* name) { return iconv_open(kUtf32, name); }

// iconv_open's failure is (iconv_t)-1, the one way POSIX gives to tell it.
bool opened(iconv_t cd) {
  return cd != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// Bytes 0x80..0xFF of a single-byte set, through iconv: U+FFFD where it has none.
bool high_half(const char* name, HighHalf& out) {
  const iconv_t cd = open_from(name);
  if (!opened(cd)) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char byte = static_cast<char>(0x80 + i);
    char32_t c = kReplacement;
    char* in = &byte;
    std::size_t in_left = 1;
    char* to = reinterpret_cast<char*>(&c);
    std::size_t out_left = sizeof c;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) c = kReplacement;
    out[i] = c;
  }
  iconv_close(cd);
  return true;
}

// The text of a sample's records, each ended by a newline unless the sample cut it: what the
// detectors read.
class Gatherer {
 public:
  bool full() const { return non_ascii_ >= kSampleNonAscii; }

  void byte(unsigned char b) {
    // A telnet command (IAC and a command byte) left in a capture is no text; IAC IAC is one
    // 0xFF of data.
    if (iac_) {
      iac_ = false;
      if (b >= kFirstCommand && b != kIac) return;
      text(kIac);
      if (b == kIac) return;
    } else if (b == kIac) {
      iac_ = true;
      return;
    }
    text(b);
  }

  void record_end(bool cut) {
    if (iac_) text(kIac);
    iac_ = false;
    if (!cut) text_ += '\n';
  }

  void reserve(std::size_t n) { text_.reserve(n); }
  std::string take() { return std::move(text_); }

 private:
  void text(unsigned char b) {
    if (b >= 0x80) ++non_ascii_;
    text_ += static_cast<char>(b);
  }

  std::string text_;
  std::size_t non_ascii_ = 0;
  bool iac_ = false;
};

std::string gather(std::string_view movie_start) {
  Gatherer g;
  g.reserve(movie_start.size());
  std::size_t at = 0;
  while (at < movie_start.size() && !g.full()) {
    const std::size_t nl = movie_start.find('\n', at);
    const bool cut = nl == std::string_view::npos;
    const std::size_t end = cut ? movie_start.size() : nl + 1;
    const std::string_view record = movie_start.substr(at, end - at);
    at = end;
    Playback pb;
    const Interpretation line = interpret(record, pb);
    std::string_view text;
    bool escapes = true;
    if (line.kind == Kind::line || line.kind == Kind::prompt) {
      text = line.text;
    } else if (line.kind == Kind::annotation) {
      text = line.annotation;
      escapes = false;
    } else {
      continue;
    }
    TextState st;
    for (const char c : text) {
      if (c == '\n' || c == '\r') continue;
      if (escapes && !detail::escape_byte(c, st)) continue;
      g.byte(static_cast<unsigned char>(c));
    }
    g.record_end(cut);
  }
  return g.take();
}

// Counts UTF-8 and the stray bytes as the decoder reads them with CP437 for a fallback: its
// table here marks each byte beyond Unicode's last code point, so that a stray byte is told
// from a character. A sequence left open by a cut sample is not counted.
void count_bytes(std::string_view text, Evidence& e) {
  constexpr char32_t kMark = 0x110000;
  HighHalf marks{};
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = kMark + static_cast<char32_t>(i);
  std::size_t run = 0;
  int repeat = 0;
  char32_t last = 0;
  bool drawn = false;
  const auto end_run = [&] {
    if (drawn) e.lines += run;
    run = 0;
    repeat = 0;
    drawn = false;
  };
  const auto each = [&](char32_t c) {
    if (c < 0x80) {
      end_run();
      return;
    }
    if (c < kMark) {
      ++e.utf8;
      end_run();
      return;
    }
    const auto b = static_cast<unsigned char>(c - kMark + 0x80);
    ++e.stray;
    if (!detail::is_line_art(b)) {
      end_run();
      return;
    }
    ++e.box;
    repeat = run != 0 && c == last ? repeat + 1 : 1;
    last = c;
    ++run;
    if (repeat >= kLineRepeat) drawn = true;
  };
  Utf8 st;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) {
      ++e.non_ascii;
      if (b < 0xA0) e.c1 = true;
    }
    decode_byte(b, st, each, &marks);
  }
  end_run();
}

// The detector's answer, as a name of the table's own ("other" for one not known).
std::string_view detect(std::string_view text) {
  const uchardet_t detector = uchardet_new();
  if (detector == nullptr) return {};
  std::string_view answer;
  if (uchardet_handle_data(detector, text.data(), text.size()) == 0) {
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    const Known* known = name == nullptr ? nullptr : find(name);
    if (known != nullptr) {
      for (const std::string_view d : known->detector) {
        if (d == name) answer = d;
      }
    } else if (name != nullptr && *name != '\0') {
      answer = "other";
    }
  }
  uchardet_delete(detector);
  return answer;
}

// The double-byte sets ICU finds any of the text in, by its confidence (0..100) from their
// common characters, best first. It ranks Big5 art low (few characters are common ones), but
// it ranks a set above another that reads the same bytes into rarer characters.
struct Ranked {
  const Known* set = nullptr;
  std::int32_t confidence = 0;
};
constexpr std::size_t kDoubleByteSets = 5;

std::array<Ranked, kDoubleByteSets> icu_ranking(std::string_view text) {
  std::array<Ranked, kDoubleByteSets> ranked{};
  UErrorCode err = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&err);
  if (U_FAILURE(err)) return ranked;
  ucsdet_setText(detector, text.data(), static_cast<std::int32_t>(text.size()), &err);
  std::int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector, &found, &err);
  std::size_t n = 0;
  for (std::int32_t i = 0; U_SUCCESS(err) && i < found && n < ranked.size(); ++i) {
    const char* name = ucsdet_getName(matches[i], &err);
    const std::int32_t confidence = ucsdet_getConfidence(matches[i], &err);
    const Known* known = U_FAILURE(err) || name == nullptr ? nullptr : find_any_case(name);
    if (known != nullptr && !known->single_byte && confidence > 0)
      ranked[n++] = {known, confidence};
  }
  ucsdet_close(detector);
  return ranked;
}

// Characters a double-byte set is read for: its scripts, its full-width forms and the
// symbols MUD art is drawn with (the Latin-1 signs, Greek, punctuation, arrows, mathematical
// and technical signs, box drawing, shapes). Private use, half-width kana and the like are not.
constexpr bool is_east_asian(char32_t c) {
  return (c >= 0x00A0 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7 ||  // ° ± × ÷
         (c >= 0x0391 && c <= 0x03C9) ||                                // Greek
         (c >= 0x2010 && c <= 0x2BFF) ||  // punctuation, arrows, mathematics, boxes, shapes
         (c >= 0x2E80 && c <= 0x33FF) ||  // radicals, CJK punctuation, kana, bopomofo, squared
         (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK ideographs
         (c >= 0xAC00 && c <= 0xD7A3) ||  // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||  // CJK compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE6F) ||  // CJK compatibility and small forms
         (c >= 0xFF01 && c <= 0xFF5E) ||  // full-width ASCII
         (c >= 0xFFE0 && c <= 0xFFE6);    // full-width signs
}

// How a set reads the text, each record afresh: bytes it cannot decode, and its characters
// beyond ASCII that are east Asian and that are not.
struct Reading {
  std::size_t undecodable = 0;
  std::size_t east_asian = 0;
  std::size_t other = 0;
};

Reading read_as(const Charset& set, std::string_view text) {
  Reading r;
  std::array<char32_t, detail::kConvertChunk> out{};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = std::min(text.find('\n', at), text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
    std::size_t n = nl - at;
    at = nl + 1;
    while (n != 0) {
      const Converted c = set.convert(p, n, out.data(), out.size());
      for (std::size_t k = 0; k < c.chars; ++k) {
        if (out[k] < 0x80) continue;
        ++(is_east_asian(out[k]) ? r.east_asian : r.other);
      }
      p += c.used;
      n -= c.used;
      if (c.stop != Converted::ok || (c.used == 0 && n != 0)) {
        ++r.undecodable;
        ++p;
        --n;
      }
    }
  }
  return r;
}

// A double-byte set the text is not western in: it holds pairs of high bytes, and a pair
// western text seldom has (a high byte then 0x40..0x7E) or a byte windows-1252 leaves
// undefined; a set reads it cleanly into east Asian characters. Of the sets that do, the one
// with the most such characters, then the one ICU ranks higher.
// Pairs of high bytes, and bytes western text seldom has.
struct Pairs {
  std::size_t high = 0;
  std::size_t unwestern = 0;
};

Pairs pairs_in(std::string_view text) {
  Pairs p;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) continue;
    if (windows1252(b) == kReplacement) ++p.unwestern;
    if (i + 1 == text.size()) break;
    const auto t = static_cast<unsigned char>(text[i + 1]);
    if (t >= 0x80) ++p.high;
    if (t >= 0x40 && t <= 0x7E) ++p.unwestern;
    if (t >= 0x40) ++i;
  }
  return p;
}

// Whether the detector's double-byte answer reads the text mostly cleanly into east Asian
// characters: a screen of IBM866 box drawing is no Korean.
bool reads_east_asian(std::string_view name, std::string_view text) {
  const Charset set = Charset::named(name);
  if (!set.converts()) return true;
  const Reading r = read_as(set, text);
  return r.undecodable * kLooseClean <= pairs_in(text).high && r.other <= r.east_asian;
}

std::string_view double_byte_reading(std::string_view text) {
  const Pairs pairs = pairs_in(text);
  const std::size_t high_pairs = pairs.high;
  if (high_pairs < kHighPairs || pairs.unwestern == 0) return {};
  std::string_view best;
  std::size_t best_score = 0;
  for (const Ranked& r : icu_ranking(text)) {
    if (r.set == nullptr) break;
    const Charset set = Charset::named(r.set->detector[0]);
    if (!set.converts()) continue;
    const Reading reading = read_as(set, text);
    if (reading.undecodable * kCleanPairs > high_pairs ||
        reading.other * kEastAsianShare > reading.east_asian)
      continue;
    const std::size_t score = reading.east_asian - reading.other;
    if (score > best_score) {
      best = r.set->detector[0];
      best_score = score;
    }
  }
  return best;
}

// How well a single-byte set reads the text as words: the bytes beyond ASCII that do not fit.
// A letter fits in a word of one script (Latin, Greek, Cyrillic) cased as words are (all
// small, all capitals, or a capital first); any other character fits only apart from letters
// (a dash between words, a box around them), and an undefined byte nowhere.
enum class Script : std::uint8_t { none, latin, greek, cyrillic, other };

Script script_of(char32_t c) {
  if (c < 0x0250) return Script::latin;
  if (c >= 0x0370 && c < 0x0400) return Script::greek;
  if (c >= 0x0400 && c < 0x0530) return Script::cyrillic;
  return Script::other;
}

enum class Case : std::uint8_t { none, lower, upper };

struct Letter {
  bool letter = false;
  Case casing = Case::none;
};

Letter letter_of(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LT: return {true, Case::upper};
    case UTF8PROC_CATEGORY_LL: return {true, Case::lower};
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_LM: return {true, Case::none};
    default: return {};
  }
}

constexpr bool is_undefined(char32_t c) {
  return c == kReplacement || (c >= 0x80 && c < 0xA0) || (c >= 0xE000 && c < 0xF900);
}

// What a byte is in a set, looked up once per byte value.
struct ByteClass {
  bool letter = false;
  bool high = false;       // beyond ASCII
  bool undefined = false;  // no character, a control or private use
  Case casing = Case::none;
  Script script = Script::none;
};
using ByteClasses = std::array<ByteClass, 256>;

ByteClasses classes_of(const HighHalf& high) {
  ByteClasses classes{};
  for (std::size_t b = 0; b < classes.size(); ++b) {
    const char32_t c = b < 0x80 ? static_cast<char32_t>(b) : high[b - 0x80];
    const Letter l = letter_of(c);
    classes[b] = {l.letter, b >= 0x80, b >= 0x80 && is_undefined(c), l.casing, script_of(c)};
  }
  return classes;
}

std::size_t misfits(std::string_view text, const ByteClasses& classes) {
  const auto at = [&](std::size_t i) -> const ByteClass& {
    return classes[static_cast<unsigned char>(text[i])];
  };
  const auto is_letter_at = [&](std::size_t i) { return i < text.size() && at(i).letter; };
  std::size_t bad = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!at(i).letter) {
      if (at(i).high &&
          (at(i).undefined || (i > 0 && is_letter_at(i - 1)) || is_letter_at(i + 1))) {
        ++bad;
      }
      ++i;
      continue;
    }
    // A word: one script, cased as words are, and if Latin, mostly ASCII letters (a word of
    // accented letters alone is Cyrillic read as Latin-1).
    std::size_t high_bytes = 0;
    bool mixed = false;
    const Case first = at(i).casing;
    const Script script = at(i).script;
    bool lower_after = false;
    bool upper_after = false;
    std::size_t k = i;
    for (; is_letter_at(k); ++k) {
      const ByteClass& c = at(k);
      if (c.high) ++high_bytes;
      mixed = mixed || c.script != script;
      if (k != i) {
        lower_after = lower_after || c.casing == Case::lower;
        upper_after = upper_after || c.casing == Case::upper;
      }
    }
    const bool cased = !(lower_after && upper_after) && !(first == Case::lower && upper_after);
    const std::size_t letters = k - i;
    const bool accented = script == Script::latin && letters >= kAccentedWord &&
                          high_bytes * kAccentedShare > letters * (kAccentedShare - 1);
    if (mixed || !cased || accented) bad += high_bytes;
    i = k;
  }
  return bad;
}

// The sets a movie's letters may be in, where the detector cannot tell (too few bytes, or
// too few of its common letters): the central European and the Cyrillic single-byte sets.
constexpr std::array<std::string_view, 6> kLetterSets = {
    "ISO-8859-2", "WINDOWS-1250", "KOI8-R", "WINDOWS-1251", "IBM866", "ISO-8859-5",
};

// The single-byte set the text reads in as words with no byte out of place, when only one
// does (the detector's set, then its twin, win a tie); and whether windows-1252 reads it so.
struct Letters {
  std::string_view set;
  bool western = false;
};

Letters letters_of(std::string_view text, std::string_view detected, bool others) {
  Letters found;
  HighHalf western{};
  for (std::size_t i = 0; i < western.size(); ++i) {
    western[i] = windows1252(static_cast<unsigned char>(0x80 + i));
  }
  found.western = misfits(text, classes_of(western)) == 0;
  std::array<std::string_view, 2 + kLetterSets.size()> candidates{};
  std::size_t n = 0;
  const Known* known = find(detected);
  if (known != nullptr && known->single_byte) {
    candidates[n++] = known->detector[0];
    const std::string_view twin = twin_of(known->detector[0]);
    if (!twin.empty()) candidates[n++] = twin;
  }
  const std::size_t preferred = n;
  std::size_t fitting = 0;
  // Text western sets read as words keeps the western reading: the others are not asked.
  for (const std::string_view set : kLetterSets) {
    if (!others || found.western) break;
    if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), set) ==
        candidates.begin() + static_cast<std::ptrdiff_t>(n)) {
      candidates[n++] = set;
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    const Known* k = find(candidates[c]);
    HighHalf high{};
    if (k == nullptr || !high_half(k->iconv[0], high) || misfits(text, classes_of(high)) != 0) {
      continue;
    }
    // The detector's set or its twin settle it; among the others, one alone must fit.
    if (c < preferred) return {k->detector[0], found.western};
    if (++fitting == 1) found.set = k->detector[0];
  }
  if (fitting > 1) found.set = {};
  return found;
}

}  // namespace

void Charset::Close::operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }

Charset Charset::named(std::string_view detector_name) {
  Charset cs;
  const Known* known = find(detector_name);
  if (known == nullptr) return cs;
  for (const char* name : known->iconv) {
    if (name == nullptr) continue;
    const iconv_t cd = open_from(name);
    if (!opened(cd)) continue;
    cs.cd_.reset(cd);
    cs.name_ = known->name;
    cs.eten_ = known->name == "Big5";
    break;
  }
  return cs;
}

Charset Charset::line_art() {
  Charset cs;
  auto high = std::make_unique<HighHalf>();
  if (high_half("CP437", *high) || high_half("IBM437", *high)) {
    cs.high_ = std::move(high);
    cs.name_ = kLineArtCharsetName;
  }
  return cs;
}

std::string_view Charset::name() const { return is_default() ? kDefaultCharsetName : name_; }

Converted Charset::convert(const unsigned char* bytes, std::size_t n, char32_t* out,
                           std::size_t max) const {
  // iconv's interface takes non-const pointers; it only reads the input.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));  // NOLINT
  std::size_t in_left = n;
  char* to = reinterpret_cast<char*>(out);
  const std::size_t room = max * sizeof(char32_t);
  std::size_t out_left = room;
  const auto cd = static_cast<iconv_t>(cd_.get());
  const std::size_t r = iconv(cd, &in, &in_left, &to, &out_left);
  Converted c;
  c.used = n - in_left;
  c.chars = (room - out_left) / sizeof(char32_t);
  if (r == static_cast<std::size_t>(-1)) {
    if (errno == EILSEQ) c.stop = Converted::invalid;
    if (errno == EINVAL) c.stop = Converted::incomplete;
  }
  if (eten_) {
    for (std::size_t k = 0; k < c.chars; ++k) {
      if (out[k] >= kEtenPrivate && out[k] - kEtenPrivate < kEtenCount) {
        out[k] = kEten[out[k] - kEtenPrivate];
      }
    }
  }
  return c;
}

namespace {

// Stray bytes that are line art: nine in ten of them its bytes, with lines drawn among them.
// With no UTF-8 beside them, every one: the letters of IBM866 or KOI8-R lie among CP437's
// line art, and one of them outside it says the movie is in such a set.
bool line_art(const Evidence& e) {
  if (e.lines < static_cast<std::size_t>(kLineRepeat)) return false;
  if (e.utf8 == 0) return e.box == e.stray;
  return e.box * kArtShare >= e.stray * (kArtShare - 1);
}

// Text that is mostly UTF-8 (its stray bytes line art or few) keeps UTF-8: the
// detectors have nothing to say of it.
bool mostly_utf8(const Evidence& e) {
  const bool art = line_art(e);
  const std::size_t unexplained = art ? e.stray - e.box : e.stray;
  return (e.utf8 != 0 || art) && e.utf8 >= kUtf8Majority * unexplained;
}

}  // namespace

Evidence examine(std::string_view movie_start) {
  const std::string gathered = gather(movie_start);
  Evidence e;
  count_bytes(gathered, e);
  if (e.stray == 0 || mostly_utf8(e)) return e;
  e.detected = detect(gathered);
  // The readings of the text as words or as a double-byte set need less of it.
  const std::string_view text = std::string_view(gathered).substr(0, kReadingBytes);
  const Known* known = find(e.detected);
  if (known != nullptr && !known->single_byte) {
    e.detected_fits = reads_east_asian(e.detected, text);
    if (e.detected_fits && e.non_ascii >= kFloorMultibyte) return e;
  }
  // Past the floor, the detector's single-byte set is doubted only for its twin.
  const bool floor = known != nullptr && known->single_byte && e.non_ascii >= kFloorSingleByte;
  const Letters letters = letters_of(text, e.detected, !floor);
  e.letters = letters.set;
  e.western = letters.western;
  if (!floor) e.double_byte = double_byte_reading(text);
  return e;
}

namespace {

Charset named_set(std::string_view name, const Evidence& e) {
  // Bytes 0x80..0x9F are not ISO-8859-2's: such a movie is windows-1250, its superset in
  // the clients' use.
  if (name == "ISO-8859-2" && e.c1) return Charset::named("WINDOWS-1250");
  return Charset::named(name);
}

}  // namespace

Charset decide(const Evidence& e) {
  if (e.stray == 0) return {};
  if (mostly_utf8(e)) return line_art(e) ? Charset::line_art() : Charset{};
  const Known* known = find(e.detected);
  if (known != nullptr && !known->single_byte && e.detected_fits &&
      e.non_ascii >= kFloorMultibyte) {
    return named_set(e.detected, e);
  }
  if (known != nullptr && known->single_byte && e.non_ascii >= kFloorSingleByte) {
    // Of two sets a few bytes apart, the one whose letters the bytes are.
    const bool twin = !e.letters.empty() && e.letters == twin_of(known->detector[0]);
    return named_set(twin ? e.letters : e.detected, e);
  }
  if (!e.letters.empty() && !e.western && e.non_ascii >= kFloorLetters) {
    return named_set(e.letters, e);
  }
  if (!e.double_byte.empty() && e.non_ascii >= kFloorMultibyte) return named_set(e.double_byte, e);
  return {};
}

Sample::Sample(int fd) : buf_(new char[kSampleBytes]) {
  while (size_ < kSampleBytes) {
    const ssize_t n = ::read(fd, buf_.get() + size_, kSampleBytes - size_);
    if (n > 0) {
      size_ += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      failed_ = n < 0;
      break;
    }
  }
  charset_ = decide(examine(bytes()));
}

}  // namespace reading
