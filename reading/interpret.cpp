#include "reading/interpret.hpp"

#include <algorithm>
#include <cstdint>

#include "format/movie_format.hpp"

namespace reading {
namespace {

// Where a line's text starts: byte 4 of "line " and bytes 5 and 6 of "prompt " are passed
// over unexamined, as the lenient reader has always done.
constexpr std::size_t kLineTextStart = movie::kLinePrefix.size();
constexpr std::size_t kPromptTextStart = movie::kPromptPrefix.size();
// The lenient reader knows a prompt by its first five bytes alone.
constexpr std::string_view kPromptMatch = movie::kPrompt.substr(0, 5);

using movie::is_space;
using movie::saturate;

std::string_view until_zero(std::string_view bytes, bool& ended) {
  const std::size_t zero = bytes.find('\0');
  ended = zero != std::string_view::npos;
  return ended ? bytes.substr(0, zero) : bytes;
}

std::string_view from(std::string_view s, std::size_t start) {
  return start < s.size() ? s.substr(start) : std::string_view{};
}

// Only a newline is the record's own end; any other last byte is text.
std::string_view without_record_end(std::string_view s) {
  if (!s.empty() && s.back() == movie::kRecordEnd) s.remove_suffix(1);
  return s;
}

void take_command_word(std::string_view s, Playback& pb) {
  std::size_t pos = 0;
  while (pos < s.size() && is_space(s[pos])) ++pos;
  const std::size_t stop = std::min(s.size(), pos + kCommandWordMax);
  std::size_t end = pos;
  while (end < stop && !is_space(s[end])) ++end;
  if (end == pos) return;
  std::copy(s.begin() + static_cast<std::ptrdiff_t>(pos),
            s.begin() + static_cast<std::ptrdiff_t>(end), pb.command.begin());
  pb.command[end - pos] = '\0';
}

// An annotation's count is in tenths of a second; a count of zero or less is taken as it is.
std::int32_t annotation_delay(std::int32_t count) {
  return count > 0 ? saturate(std::int64_t{count} * movie::kMillisecondsPerAnnotationUnit) : count;
}

}  // namespace

std::int32_t delay_of(DelayRule rule, std::int32_t last_timeout) {
  switch (rule.op) {
    case DelayRule::Op::set: return rule.value;
    case DelayRule::Op::keep_scaled: return annotation_delay(last_timeout);
    case DelayRule::Op::keep: break;
  }
  return last_timeout;
}

Interpretation interpret(std::string_view bytes, Playback& pb) {
  Interpretation out;
  const std::string_view text = until_zero(bytes, out.text_ended);
  using Op = DelayRule::Op;
  DelayRule& rule = out.rule;  // keep: a record with no count of its own

  if (text.starts_with(movie::kLine)) {
    out.kind = Kind::line;
    out.text = from(text, kLineTextStart);
    rule = {Op::set, 0};
  } else if (text.starts_with(kPromptMatch)) {
    out.kind = Kind::prompt;
    out.text = from(without_record_end(text), kPromptTextStart);
    rule = {Op::set, 0};
  } else if (text.starts_with(movie::kSleep)) {
    out.kind = Kind::sleep;
    if (movie::read_count(from(text, movie::kSleep.size()), rule.value)) rule.op = Op::set;
  } else if (!text.empty() && text.front() == movie::kAnnotationStart) {
    out.kind = Kind::annotation;
    rule.op = Op::keep_scaled;
    if (movie::read_count(from(text, 1), rule.value)) {
      rule = {Op::set, annotation_delay(rule.value)};
    }
    const std::size_t space = text.find(' ', 1);
    if (space != std::string_view::npos) {
      out.annotation = text.substr(space + 1);
      out.annotation_spaced = true;
    }
  }
  pb.delay = delay_of(rule, pb.timeout);

  take_command_word(text, pb);
  return out;
}

bool begin_text_record(std::string_view bytes, Playback& pb) {
  // The keywords hold no zero byte: a text cut before the keyword's end does not start with it.
  if (!bytes.starts_with(movie::kLine) && !bytes.starts_with(kPromptMatch)) return false;
  pb.delay = 0;
  return true;
}

Interpretation continuation(std::string_view bytes, Kind kind) {
  Interpretation out;
  out.kind = kind;
  out.text = until_zero(bytes, out.text_ended);
  if (kind == Kind::prompt) out.text = without_record_end(out.text);
  return out;
}

std::int32_t pace(Playback& pb) {
  const std::int64_t speed = pb.speed;
  std::int64_t timeout;
  if (speed == 0) {
    timeout = -1;
  } else if (speed < 6) {
    timeout = (6 - speed) * std::int64_t{pb.delay};
  } else {
    timeout = std::int64_t{pb.delay} / (2 * speed - 10);
  }
  pb.timeout = saturate(timeout);
  return pb.timeout;
}

int clamp_speed(int speed) { return std::clamp(speed, kMinSpeed, kMaxSpeed); }

}  // namespace reading
