#include "plumbing/pair.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <string_view>

#include "plumbing/messages.hpp"
#include "plumbing/overlay.hpp"
#include "plumbing/same_file.hpp"

namespace plumbing {
namespace {

constexpr std::string_view kDash = "-";
constexpr mode_t kNewFileMode = 0666;

// A new file named `path` would be made on a file system that lies on the block device `in`:
// making it would change the device's bytes.
bool would_create_on(const struct stat& in, const char* path) {
  std::array<char, PATH_MAX> folder{};
  const std::string_view name(path);
  const std::size_t slash = name.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view(".")
                               : slash == 0                    ? std::string_view("/")
                                                               : name.substr(0, slash);
  if (dir.size() >= folder.size()) return false;
  dir.copy(folder.data(), dir.size());
  struct stat at {};
  if (::stat(folder.data(), &at) != 0) return false;
  struct stat made {};
  made.st_mode = S_IFREG;
  made.st_dev = at.st_dev;
  return writes_over_input(in, made);
}

// The output, named or standard output, is the input or holds it. A name that cannot be
// looked at is no file yet, so it cannot be the input; but making it may change an input
// block device.
bool is_input(int in_fd, const char* out_path, bool to_stdout) {
  if (to_stdout) return output_is_input(in_fd, STDOUT_FILENO);
  struct stat in {};
  struct stat out {};
  if (::fstat(in_fd, &in) != 0) return false;
  if (::stat(out_path, &out) != 0) return S_ISBLK(in.st_mode) && would_create_on(in, out_path);
  if (writes_over_input(in, out)) return true;
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode)) return false;
#if defined(O_PATH)
  // A file of an overlay is looked at through a descriptor that opens nothing: opened for
  // writing, a file of a lower layer would be copied up first.
  if (!on_overlay(in_fd) && !on_overlay(out_path)) return false;
  const Descriptor look(::open(out_path, O_PATH | O_CLOEXEC));
  return look.valid() && ::fstat(look.get(), &out) == 0 &&
         same_through_overlay(in_fd, in, look.get(), out);
#else
  return false;
#endif
}

}  // namespace

bool open_pair(const char* in_path, const char* out_path, Dash dash, Pair& pair) {
  pair.in = Descriptor(open_file(in_path, O_RDONLY));
  if (!pair.in.valid()) {
    report(message::kOpenInput, in_path);
    return false;
  }
  struct stat st {};
  if (::fstat(pair.in.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    report("%s", message::kReading);
    return false;
  }
  const bool to_stdout = dash == Dash::standard_output && out_path == kDash;
  if (is_input(pair.in.get(), out_path, to_stdout)) {
    report(message::kOutputIsInput, out_path);
    return false;
  }
  if (to_stdout) {
    // Closed at start, it is held so that every write fails as it would.
    pair.out_fd = STDOUT_FILENO;
    return true;
  }
  // Emptied only once the open descriptor itself is known not to be the input: the name may
  // lead elsewhere by now, or may not have been looked at above.
  pair.out = Descriptor(open_file(out_path, O_WRONLY | O_CREAT, kNewFileMode));
  struct stat out {};
  if (!pair.out.valid() || ::fstat(pair.out.get(), &out) != 0) {
    report(message::kOpenOutput, out_path);
    return false;
  }
  if (output_is_input(pair.in.get(), pair.out.get())) {
    report(message::kOutputIsInput, out_path);
    return false;
  }
  if (S_ISREG(out.st_mode) && ::ftruncate(pair.out.get(), 0) != 0) {
    report(message::kOpenOutput, out_path);
    return false;
  }
  pair.out_fd = pair.out.get();
  return true;
}

bool close_output(Pair& pair) {
  if (pair.out.valid()) return pair.out.close();
  const int fd = pair.out_fd;
  pair.out_fd = -1;
  return fd >= 0 && close_checked(fd);
}

}  // namespace plumbing
