// The escape parser of a record's text, and the held bytes of a named set's character.
#include "reading/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/movie_format.hpp"

namespace reading::detail {
namespace {

constexpr char kEscapeEnd = 'm';
constexpr std::uint32_t kPairMask = 0xff;

// The number of a "3" or "9" escape is complete: keep it if digits were read, then turn its
// pair on (pair 0 leaves the colour alone), and bold for "9".
void finish_number(TextState& st) {
  if (st.number.has_digits()) st.colour = st.number.value();
  const auto pair = static_cast<std::uint8_t>(static_cast<std::uint32_t>(st.colour) & kPairMask);
  if (pair != 0) st.pen.pair = pair;
  if (st.bright) st.pen.bold = true;
}

void start_number(TextState& st, bool bright) {
  st.escape = Escape::number;
  st.bright = bright;
  st.number = movie::Count{};
}

}  // namespace

bool escape_byte(char c, TextState& st) {
  switch (st.escape) {
    case Escape::text:
      if (c != kEsc) return true;
      st.escape = Escape::after_esc;
      return false;
    case Escape::after_esc:
      st.escape = c == '[' ? Escape::parameters : c == kEscapeEnd ? Escape::text : Escape::skip;
      break;
    case Escape::parameters:
      if (c == '3' || c == '9') {
        start_number(st, c == '9');
        break;
      }
      if (c == '1') {
        st.pen.bold = true;
      } else if (c == '0') {
        st.pen = Style{};
      }
      st.escape = c == kEscapeEnd ? Escape::text : Escape::skip;
      break;
    case Escape::number:
      if (st.number.feed(c)) break;
      finish_number(st);
      st.escape = c == kEscapeEnd ? Escape::text : Escape::skip;
      break;
    case Escape::skip:
      if (c == kEscapeEnd) st.escape = Escape::text;
      break;
  }
  return false;
}

void end_escape(TextState& st) {
  if (st.escape == Escape::number) finish_number(st);
  st.escape = Escape::text;
}

void drop_held(TextState& st, std::size_t n) {
  std::copy(st.held.begin() + static_cast<std::ptrdiff_t>(n), st.held.begin() + st.held_count,
            st.held.begin());
  std::copy(st.held_styles.begin() + static_cast<std::ptrdiff_t>(n),
            st.held_styles.begin() + st.held_count, st.held_styles.begin());
  st.held_count = static_cast<std::uint8_t>(st.held_count - n);
}

}  // namespace reading::detail
