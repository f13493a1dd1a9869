// The record loop over stdio streams, for the tests and the fuzzer, which read and write
// memory; the program itself writes through the front door's descriptors.
#pragma once

#include <cstdio>
#include <string_view>

#include "replay/records.hpp"

namespace replay {

inline Sink stream_sink(std::FILE* f) {
  return {[](void* c, std::string_view s) {
            return std::fwrite(s.data(), 1, s.size(), static_cast<std::FILE*>(c)) == s.size();
          },
          [](void* c) { return std::fflush(static_cast<std::FILE*>(c)) == 0; }, f};
}

inline int play(std::FILE* in, std::FILE* out, Mode mode, std::FILE* err) {
  return play(in, stream_sink(out), mode, stream_sink(err));
}

}  // namespace replay
