// Bytes written now and copied out later, in the order written: the page's chapter list,
// which is known only once the movie is read. They gather in memory, and only when that
// fills do they go on to a temporary file that has no name (or loses it at once), so that
// memory stays the same whatever the number of chapters, a pipe is still read only once, and
// no run, however it ends, leaves a file behind.
//
// The file is made in $TMPDIR, and in /tmp when that cannot be used (missing, read-only,
// not a folder, full), as other tools do. When /tmp cannot be used either the spool fails;
// where() and error() then tell the folder and why.
#pragma once

#include <string_view>

#include "export/output.hpp"

namespace exporter {

class Spool {
 public:
  Spool() : out_(drain, this) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Where the bytes go. Its failure (no temporary file could be made or written) sticks.
  Output& out() { return out_; }
  bool failed() const { return out_.failed(); }
  // Writes everything held to `to`, in order; false when the spool failed.
  bool copy_to(Output& to);

  // After a failure: the folder of the temporary file, and the error number.
  std::string_view where() const { return where_; }
  int error() const { return error_; }

 private:
  static bool drain(void* context, std::string_view bytes);
  bool open_file();
  bool move_to_fallback();
  bool copy_file(int from, int to);

  Output out_;
  Output* to_ = nullptr;  // set while copying out what memory still holds
  int fd_ = -1;           // the temporary file, once memory has filled
  std::string_view where_;
  int error_ = 0;
};

}  // namespace exporter
