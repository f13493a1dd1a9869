#include "export/spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "plumbing/descriptors.hpp"

namespace exporter {
namespace {

constexpr std::string_view kFallbackDir = "/tmp";

// A temporary file in `dir` with no name: on Linux one made without a name at all, elsewhere
// (or where the file system cannot) one named and unlinked at once.
int temporary_file(const std::string& dir) {
#ifdef O_TMPFILE
  const int unnamed = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // These mean the file system or the kernel has no unnamed files; any other error is the
  // folder's, and a named file would meet it too.
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return unnamed;
  }
#endif
  std::string path = dir + "/vorlan-tohtml.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool Spool::open_file() {
  const char* set = std::getenv("TMPDIR");
  const std::string_view tmpdir = set != nullptr && *set != '\0' ? set : kFallbackDir;
  for (const std::string_view dir : {tmpdir, kFallbackDir}) {
    where_ = dir;
    fd_ = temporary_file(std::string(dir));
    if (fd_ >= 0) return true;
    error_ = errno;
    if (dir == kFallbackDir) break;
  }
  return false;
}

// $TMPDIR filled up: what it holds moves on to a file in /tmp.
bool Spool::move_to_fallback() {
  const int full = fd_;
  where_ = kFallbackDir;
  fd_ = temporary_file(std::string(kFallbackDir));
  const bool made = fd_ >= 0;
  if (!made) error_ = errno;
  const bool moved = made && copy_file(full, fd_);
  ::close(full);
  return moved;
}

// Everything in `from`, from its start, appended to `to`; errno set on failure.
bool Spool::copy_file(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) {
    error_ = errno;
    return false;
  }
  std::array<char, kOutputBufferSize> block;  // only what a read filled is looked at
  for (;;) {
    const ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !plumbing::write_all(to, {block.data(), static_cast<std::size_t>(n)}))) {
      error_ = errno;
      return false;
    }
    if (n == 0) return true;
  }
}

bool Spool::drain(void* context, std::string_view bytes) {
  auto* spool = static_cast<Spool*>(context);
  if (spool->to_ != nullptr) {
    spool->to_->write(bytes);
    return !spool->to_->failed();
  }
  if (spool->fd_ < 0 && !spool->open_file()) return false;
  // A write may have been taken in part: the file's end tells where to go on from.
  const off_t at = ::lseek(spool->fd_, 0, SEEK_END);
  if (plumbing::write_all(spool->fd_, bytes)) return true;
  spool->error_ = errno;
  if (spool->where_ == kFallbackDir || at < 0 || ::ftruncate(spool->fd_, at) != 0) return false;
  return spool->move_to_fallback() && plumbing::write_all(spool->fd_, bytes);
}

bool Spool::copy_to(Output& to) {
  if (fd_ < 0) {
    // All of it is still in memory.
    to_ = &to;
    const bool ok = out_.flush();
    to_ = nullptr;
    return ok;
  }
  if (!out_.flush() || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  std::array<char, kOutputBufferSize> block;  // only what a read filled is looked at
  for (;;) {
    const ssize_t n = ::read(fd_, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) return true;
    to.write({block.data(), static_cast<std::size_t>(n)});
  }
}

}  // namespace exporter
