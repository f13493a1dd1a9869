// rawcopy: copies files, or standard input, to standard output, unbuffered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plumbing/descriptors.hpp"
#include "plumbing/messages.hpp"
#include "plumbing/same_file.hpp"
#include "rawcopy/copy.hpp"

using rawcopy::copy_result;

namespace {

void complain(const char* what) {
  plumbing::report(plumbing::message::kRawcopyFailure, what, std::strerror(errno));
}

copy_result copy(const char* name, int fd) {
  // Copying a file into itself through standard output could grow it for ever.
  if (plumbing::output_reads_back(fd, STDOUT_FILENO)) {
    plumbing::report(plumbing::message::kRawcopyInputIsOutput, name);
    return copy_result::read_failed;
  }
  const copy_result r = rawcopy::copy_descriptor(fd);
  if (r != copy_result::done) {
    complain(r == copy_result::write_failed ? plumbing::message::kRawcopyWriteError : name);
  }
  return r;
}

copy_result copy_named(const char* name) {
  // Read and write, so that a FIFO opens without waiting for a writer.
  plumbing::Descriptor fd(plumbing::open_file(name, O_RDWR));
  if (!fd.valid()) {
    complain(name);
    return copy_result::read_failed;
  }
  return copy(name, fd.get());
}

// An output that holds what an input rests on (a block device holding its file system, the
// file behind the loop device that does) would destroy it with whatever is copied before it:
// every input named is looked at before anything is written. Reports each; true when any.
bool destroys_an_input(int argc, char* argv[]) {
  bool any = false;
  for (int i = 1; i < argc; ++i) {
    struct stat st {};
    if (::stat(argv[i], &st) == 0 && plumbing::output_destroys_input(st, STDOUT_FILENO)) {
      plumbing::report("rawcopy: %s: it is standard output\n", argv[i]);
      any = true;
    }
  }
  return any;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!plumbing::guard_standard_descriptors()) {
    complain(plumbing::message::kRawcopyGuard);
    return 1;
  }
  // Output that cannot be written, a closed one included, fails before any input is opened.
  const int out_mode = fcntl(STDOUT_FILENO, F_GETFL);
  if (out_mode == -1 || (out_mode & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    complain(plumbing::message::kRawcopyWriteError);
    return 1;
  }
  if (destroys_an_input(argc, argv)) return 1;
  int status = 0;
  if (argc < 2) {
    status = copy("-", STDIN_FILENO) == copy_result::done ? 0 : 1;
  } else {
    for (int i = 1; i < argc; ++i) {
      const copy_result r = copy_named(argv[i]);
      if (r == copy_result::write_failed) return 1;
      if (r != copy_result::done) status = 1;
    }
  }
  // Some file systems report a failed write only when the file is closed.
  if (!plumbing::close_checked(STDOUT_FILENO)) {
    complain(plumbing::message::kRawcopyWriteError);
    return 1;
  }
  return status;
}
