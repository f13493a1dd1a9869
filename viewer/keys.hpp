// What the key read's codes mean to the viewer. Curses gives a code a byte (or a key code
// for a sequence its terminal description knows); the scan turns them into keys:
// - A key the terminal description does not know (Shift-End, Ctrl-Right, a function key)
//   reaches the viewer as Esc and then plain bytes, which must not be taken as commands: such
//   a sequence (ESC "[" parameters and a final byte, or ESC "O" and one byte) is swallowed
//   whole and gives one special key. The 8-bit CSI (0x9B) starts one as ESC "[" does. Esc
//   with nothing after it within the escape delay is a key of its own.
// - What a terminal sends unasked, when a program before left a mode on, is swallowed whole
//   too: a mouse report (an X10 one is ESC "[" "M" and three bytes of any value), a pasted
//   text between ESC "[200~" and ESC "[201~", and a control string (ESC "P", "]", "_", "^"
//   or "X": answers and reports) up to its ST (ESC "\\"), or BEL for an ESC "]" one; an ESC
//   within one that starts no ST is part of it (a multiplexer passes sequences through it).
// - A character of the locale is one key however many bytes it takes: a multibyte one gives
//   one special key, an invalid byte too.
#pragma once

#include <array>
#include <cstddef>
#include <cwchar>

#include "viewer/screen.hpp"

namespace viewer {

inline constexpr int kEsc = 0x1b;
inline constexpr int kCsi8Bit = 0x9b;  // the 8-bit CSI
inline constexpr int kReadOn = -100;   // scan_key: read the next code within the escape delay
inline constexpr int kNoCode = -101;   // KeyScan::again: nothing to give back
// The most codes a control string swallows: one whose terminator was lost ends there as one
// special key, and what follows is read as keys again.
inline constexpr int kControlStringLimit = 4096;
// The same for a pasted text: long enough for what anyone pastes by mistake.
inline constexpr int kPasteLimit = 1 << 20;
// An X10 mouse report's bytes after ESC "[" "M": the button, the column and the row.
inline constexpr int kX10MouseBytes = 3;
// The bracketed paste's markers, as the parameters of a CSI ending in '~'.
inline constexpr std::array<char, 3> kPasteStart = {'2', '0', '0'};
inline constexpr std::array<int, 6> kPasteEnd = {kEsc, '[', '2', '0', '1', '~'};
// How long the bytes of a paste may lag behind one another; a terminal sends one at once,
// but through a slow line it comes in pieces.
inline constexpr int kPasteGapMs = 250;

struct KeyScan {
  enum At { text, esc, csi, ss3, control_string, control_string_esc, x10_mouse, paste, character };
  At at = text;
  int taken = 0;          // codes swallowed so far: control string, mouse report, paste
  bool bel_ends = false;  // the control string is an ESC "]" one
  // The CSI's parameter and intermediate bytes so far (counted; the first few kept).
  std::array<char, kPasteStart.size()> params{};
  int param_count = 0;
  std::size_t paste_matched = 0;  // codes of the paste's end marker met so far
  std::mbstate_t mb{};            // a multibyte character under way
  // A code that ended a broken character and is to be scanned again, on its own.
  int again = kNoCode;
};

// How long the key read waits for the next code of a sequence under way.
constexpr int scan_delay_ms(const KeyScan& st, int escape_delay_ms) {
  return st.at == KeyScan::paste ? kPasteGapMs : escape_delay_ms;
}

namespace detail {

// A byte of a character of the locale: a key once the character is whole.
inline int in_character(KeyScan& st, KeyScan::At at, int code) {
  const bool under_way = at == KeyScan::character;
  if (code < 0 || code > 0xff) {
    // No byte: the delay ran out, or a key code came, inside a character.
    st.mb = std::mbstate_t{};
    if (code != kNoKey) st.again = code;
    return kSpecialKey;
  }
  const char byte = static_cast<char>(code);
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, &byte, 1, &st.mb);
  if (n == static_cast<std::size_t>(-2)) {
    st.at = KeyScan::character;
    return kReadOn;
  }
  if (n == static_cast<std::size_t>(-1)) {
    st.mb = std::mbstate_t{};
    if (under_way) {
      // The character broke off: it was one key, and this byte starts what comes next.
      st.again = code;
      return kSpecialKey;
    }
    if (code == kCsi8Bit) {  // no character of the locale: the 8-bit CSI
      st.at = KeyScan::csi;
      st.param_count = 0;
      return kReadOn;
    }
    return kSpecialKey;
  }
  if (wc == static_cast<wchar_t>(kCsi8Bit)) {  // the CSI as a character (UTF-8, Latin-1)
    st.at = KeyScan::csi;
    st.param_count = 0;
    return kReadOn;
  }
  // A whole character: ASCII keeps its code, for the commands; any other only ends a wait.
  return !under_way && code < 0x80 ? code : kSpecialKey;
}

inline int after_esc(KeyScan& st, int code) {
  if (code == kNoKey) return kEsc;  // Esc alone
  if (code == kEsc) {
    st.at = KeyScan::esc;  // a Meta prefix before a sequence
    return kReadOn;
  }
  if (code == '[') {
    st.at = KeyScan::csi;
    st.param_count = 0;
    return kReadOn;
  }
  if (code == 'O') {
    st.at = KeyScan::ss3;
    return kReadOn;
  }
  if (code == 'P' || code == ']' || code == '_' || code == '^' || code == 'X') {
    st.at = KeyScan::control_string;
    st.taken = 0;
    st.bel_ends = code == ']';
    return kReadOn;
  }
  if (code >= 0x80 && code <= 0xff) {
    // Meta and a character beyond ASCII: one key once the character is whole.
    const int key = in_character(st, KeyScan::text, code);
    return key == kReadOn ? kReadOn : kSpecialKey;
  }
  return kSpecialKey;  // Esc and a key at once: the terminal's Meta prefix
}

inline int in_csi(KeyScan& st, int code) {
  // Parameter and intermediate bytes go on; a final byte, or anything else, ends it.
  if (code >= 0x20 && code <= 0x3F) {
    if (static_cast<std::size_t>(st.param_count) < st.params.size()) {
      st.params[static_cast<std::size_t>(st.param_count)] = static_cast<char>(code);
    }
    if (st.param_count <= static_cast<int>(st.params.size())) ++st.param_count;
    st.at = KeyScan::csi;
    return kReadOn;
  }
  if (code == kEsc) {
    st.at = KeyScan::esc;  // one cut short: the next is swallowed too, and ends the wait
    return kReadOn;
  }
  if (code == 'M' && st.param_count == 0) {
    st.at = KeyScan::x10_mouse;
    st.taken = 0;
    return kReadOn;
  }
  if (code == '~' && st.param_count == static_cast<int>(kPasteStart.size()) &&
      st.params == kPasteStart) {
    st.at = KeyScan::paste;
    st.taken = 0;
    st.paste_matched = 0;
    return kReadOn;
  }
  return kSpecialKey;
}

inline int in_control_string(KeyScan& st, KeyScan::At at, int code) {
  // A delay that ran out ends it, and so does the length limit.
  if (code == kNoKey || ++st.taken >= kControlStringLimit) return kSpecialKey;
  if (at == KeyScan::control_string_esc && code == '\\') return kSpecialKey;
  if (at == KeyScan::control_string && st.bel_ends && code == '\a') return kSpecialKey;
  st.at = code == kEsc ? KeyScan::control_string_esc : KeyScan::control_string;
  return kReadOn;
}

inline int in_paste(KeyScan& st, int code) {
  // A gap longer than kPasteGapMs, or the length limit, ends it there.
  if (code == kNoKey || ++st.taken >= kPasteLimit) return kSpecialKey;
  if (code == kPasteEnd[st.paste_matched]) {
    if (++st.paste_matched == kPasteEnd.size()) return kSpecialKey;
  } else {
    // No code of the marker but its first is ESC: a mismatch can only restart it there.
    st.paste_matched = code == kEsc ? 1 : 0;
  }
  st.at = KeyScan::paste;
  return kReadOn;
}

}  // namespace detail

// Takes the next code from the key read: a key, kNoKey when the delay ran out inside a
// sequence, or one of the other events. Returns what the viewer acts on, or kReadOn. After
// a key, a code left in `st.again` is to be scanned before the next one read.
inline int scan_key(KeyScan& st, int code) {
  const KeyScan::At at = st.at;
  st.at = KeyScan::text;
  if (code == kInputEnded || code == kResized) {  // never lost inside a sequence
    st.mb = std::mbstate_t{};
    return code;
  }
  switch (at) {
    case KeyScan::text:
      if (code == kEsc) {
        st.at = KeyScan::esc;
        return kReadOn;
      }
      // Bytes beyond ASCII are characters of the locale; key codes and ASCII are keys.
      if (code >= 0x80 && code <= 0xff) return detail::in_character(st, at, code);
      return code;
    case KeyScan::character: return detail::in_character(st, at, code);
    case KeyScan::esc: return detail::after_esc(st, code);
    case KeyScan::csi: return detail::in_csi(st, code);
    case KeyScan::control_string:
    case KeyScan::control_string_esc: return detail::in_control_string(st, at, code);
    case KeyScan::x10_mouse:
      // Three bytes of any value, whatever they spell; a delay that ran out ends it.
      if (code == kNoKey || ++st.taken >= kX10MouseBytes) return kSpecialKey;
      st.at = KeyScan::x10_mouse;
      return kReadOn;
    case KeyScan::paste: return detail::in_paste(st, code);
    case KeyScan::ss3:
    default: return kSpecialKey;
  }
}

}  // namespace viewer
