// A movie's character set, decided once from a sample of its text and then used by every
// reading of it. Most movies are UTF-8 or windows-1252 (the default rule, see decode.hpp); a
// movie of a MUD that sends another set (GB18030, Big5, KOI8-R...) is decoded through iconv.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "reading/decode.hpp"

namespace reading {

// The sample: at most this many bytes from the start of the movie, and gathering stops
// once this many bytes beyond ASCII were found in its text.
inline constexpr std::size_t kSampleBytes = std::size_t{256} * 1024;
inline constexpr std::size_t kSampleNonAscii = std::size_t{16} * 1024;
// Bytes of a character held while it is not yet whole: twice the most one takes in any set
// read (four, in GB18030 and EUC-TW), so that the converter, not this limit, tells when a
// sequence cannot be decoded; one still open past it is undecodable.
inline constexpr std::size_t kHeldMax = 8;

// What one conversion did: `used` bytes became `chars` characters, then it stopped because
// the output was full (ok), at an undecodable byte (invalid), or at a character whose bytes
// are not all there yet (incomplete: the rest of the input).
struct Converted {
  enum Stop { ok, invalid, incomplete };
  std::size_t used = 0;
  std::size_t chars = 0;
  Stop stop = ok;
};

// The name of the default rule, as the page and the cast tell it.
inline constexpr std::string_view kDefaultCharsetName = "UTF-8/windows-1252";
// UTF-8 whose other bytes are CP437, for a movie whose stray bytes are that set's line art.
inline constexpr std::string_view kLineArtCharsetName = "UTF-8/CP437";

// A decided set: UTF-8 first with a single-byte set for the other bytes (windows-1252, the
// default rule, or CP437), which needs no converter, or a named set with its own.
class Charset {
 public:
  Charset() = default;
  // One of the recognised sets by its detector name (the man pages list them); the default rule
  // when the name is not one of them or this system's iconv does not have it.
  static Charset named(std::string_view detector_name);
  // UTF-8 with CP437 for the other bytes; the default rule where iconv lacks CP437.
  static Charset line_art();

  // The default rule: UTF-8, and windows-1252 for the other bytes.
  bool is_default() const { return cd_ == nullptr && high_ == nullptr; }
  // A named set, read through its converter rather than as UTF-8.
  bool converts() const { return cd_ != nullptr; }
  // UTF-8's single-byte set where it is not windows-1252 (none for a named set).
  const HighHalf* fallback() const { return high_.get(); }
  // The set's name, as the page and the cast name it.
  std::string_view name() const;

  // Converts `bytes` from the start of a character into at most `max` characters. Only for
  // a named set.
  Converted convert(const unsigned char* bytes, std::size_t n, char32_t* out,
                    std::size_t max) const;

 private:
  struct Close {
    void operator()(void* cd) const;
  };
  std::unique_ptr<void, Close> cd_;  // the iconv descriptor
  std::unique_ptr<HighHalf> high_;   // the fallback's table, built once from iconv
  std::string_view name_;
  bool eten_ = false;  // Big5: the ETEN additions iconv leaves in private use are mapped
};

// What was learnt from a sample's text. Several signals, none decisive alone.
struct Evidence {
  std::size_t non_ascii = 0;    // bytes beyond ASCII gathered (telnet commands not counted)
  std::size_t utf8 = 0;         // characters of valid UTF-8 among them
  std::size_t stray = 0;        // bytes beyond ASCII outside valid UTF-8
  std::size_t box = 0;          // stray bytes in CP437's line art (0xB0..0xDF)
  std::size_t lines = 0;        // ... of them in runs that draw a line (one byte thrice or more)
  bool c1 = false;              // some are 0x80..0x9F, which ISO-8859 sets do not use
  std::string_view detected{};  // the detector's answer ("" for none, "other" for a set not known)
  // Whether the detector's double-byte set reads the text mostly cleanly into east Asian
  // characters (a screen of IBM866 box drawing is no Korean).
  bool detected_fits = true;
  // A double-byte set the text reads in cleanly, with characters common in it and byte pairs
  // western text seldom has ("" for none).
  std::string_view double_byte{};
  // The single-byte set the text reads in as words with no byte out of place (letters of one
  // script, cased as words are; other characters apart from letters), where one alone does,
  // the detector's set and its near twin first ("" for none); and whether windows-1252 does.
  std::string_view letters{};
  bool western = false;
};

// Reads the text of the records in `movie_start` (keywords, counts, escapes and telnet
// commands left out) and weighs it.
Evidence examine(std::string_view movie_start);

// The decision: the default rule for ASCII or text that is mostly UTF-8 (CP437 for stray
// bytes that draw lines); a named set on enough evidence; otherwise the default rule.
Charset decide(const Evidence& evidence);

// The start of a movie read from a descriptor, held so that reading goes on from it (a pipe
// is read once), and the set decided from it.
class Sample {
 public:
  // Reads up to kSampleBytes from `fd`; a read error ends the sample. A converter must then
  // stop: the error may not come again at the next read, and what it hid would be lost.
  explicit Sample(int fd);
  std::string_view bytes() const { return {buf_.get(), size_}; }
  Charset& charset() { return charset_; }
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  bool failed_ = false;
  Charset charset_;
};

}  // namespace reading
