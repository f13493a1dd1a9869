#include "plumbing/same_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "plumbing/descriptors.hpp"
#include "plumbing/overlay.hpp"

#if defined(__linux__)
#include <dirent.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <climits>
#endif

namespace plumbing {
namespace {

bool is_block(const struct stat& st) { return S_ISBLK(st.st_mode); }

// A device both rest on, unless each holds only a part of it (two partitions of a disk).
bool share_bytes(const Storage& a, const Storage& b) {
  for (std::size_t i = 0; i < a.device_count; ++i) {
    for (std::size_t j = 0; j < b.device_count; ++j) {
      if (a.devices[i].dev == b.devices[j].dev && !(a.devices[i].part && b.devices[j].part)) {
        return true;
      }
    }
  }
  return false;
}

#if defined(__linux__)
using Path = std::array<char, PATH_MAX>;
constexpr int kDepthMax = 16;  // deeper than any real stack; a loop in sysfs ends here

// The first line of a small sysfs file, its newline taken off; false when there is none.
bool read_line(const char* path, Path& line) {
  const Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  const ssize_t n = ::read(fd.get(), line.data(), line.size() - 1);
  if (n <= 0) return false;
  line[static_cast<std::size_t>(n)] = '\0';
  line[std::strcspn(line.data(), "\n")] = '\0';
  return line[0] != '\0';
}

bool join(Path& to, const char* dir, const char* name) {
  const int n = std::snprintf(to.data(), to.size(), "%s/%s", dir, name);
  return n > 0 && static_cast<std::size_t>(n) < to.size();
}

bool exists(const char* dir, const char* name) {
  Path path{};
  return join(path, dir, name) && ::access(path.data(), F_OK) == 0;
}

// The device number a sysfs "dev" file holds ("MAJ:MIN").
bool read_dev(const char* path, dev_t& dev) {
  Path line{};
  unsigned int maj = 0;
  unsigned int min = 0;
  if (!read_line(path, line) || std::sscanf(line.data(), "%u:%u", &maj, &min) != 2) return false;
  dev = makedev(maj, min);
  return true;
}

// A descriptor on the block device numbered `dev`, from one of its nodes in /dev, checked
// to be that device; not valid when none can be opened.
Descriptor open_device(dev_t dev) {
  std::array<Path, 2> names{};
  std::snprintf(names[0].data(), names[0].size(), "/dev/block/%u:%u", major(dev), minor(dev));
  Path uevent{};
  std::snprintf(uevent.data(), uevent.size(), "/sys/dev/block/%u:%u/uevent", major(dev),
                minor(dev));
  // The kernel's own name for the node, from the device's uevent ("DEVNAME=loop0").
  const Descriptor f(::open(uevent.data(), O_RDONLY | O_CLOEXEC));
  std::array<char, 1024> text{};
  const ssize_t n = f.valid() ? ::read(f.get(), text.data(), text.size() - 1) : -1;
  const char* at = n > 0 ? std::strstr(text.data(), "DEVNAME=") : nullptr;
  if (at != nullptr) {
    at += std::strlen("DEVNAME=");
    std::snprintf(names[1].data(), names[1].size(), "/dev/%.*s",
                  static_cast<int>(std::strcspn(at, "\n")), at);
  }
  for (const Path& name : names) {
    if (name[0] == '\0') continue;
    Descriptor d(::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (d.valid() && ::fstat(d.get(), &st) == 0 && is_block(st) && st.st_rdev == dev) return d;
  }
  return Descriptor();
}

// What the loop device numbered `dev` reads: asked of the device itself, which knows the
// file by its device and inode whatever became of its name. Only where the device cannot be
// opened is the name the driver shows taken for it.
void add_loop_backing(Storage& s, dev_t dev, int fd, bool part, bool through_files, int depth);

void collect(Storage& s, dev_t dev, bool part, bool through_files, int fd, int depth) {
  if (!s.add(dev, part) || depth > kDepthMax) return;
  Path dir{};
  std::snprintf(dir.data(), dir.size(), "/sys/dev/block/%u:%u", major(dev), minor(dev));
  if (::access(dir.data(), F_OK) != 0) return;
  Path file{};
  // A partition's folder sits in its disk's folder: the disk holds its bytes, and others.
  dev_t whole = 0;
  if (exists(dir.data(), "partition") && join(file, dir.data(), "../dev") &&
      read_dev(file.data(), whole)) {
    collect(s, whole, true, through_files, -1, depth + 1);
  }
  // Device-mapper and md devices lie on the devices in slaves/, where within them unknown.
  if (join(file, dir.data(), "slaves")) {
    DIR* slaves = ::opendir(file.data());
    while (slaves != nullptr) {
      const dirent* e = ::readdir(slaves);
      if (e == nullptr) break;
      Path slave{};
      dev_t under = 0;
      if (e->d_name[0] != '.' &&
          std::snprintf(slave.data(), slave.size(), "%s/%s/dev", file.data(), e->d_name) <
              PATH_MAX &&
          read_dev(slave.data(), under)) {
        collect(s, under, part, through_files, -1, depth + 1);
      }
    }
    if (slaves != nullptr) ::closedir(slaves);
  }
  if (exists(dir.data(), "loop")) add_loop_backing(s, dev, fd, part, through_files, depth);
}

void add_loop_backing(Storage& s, dev_t dev, int fd, bool part, bool through_files, int depth) {
  Descriptor own;
  if (fd < 0) {
    own = open_device(dev);
    fd = own.get();
  }
  loop_info64 info{};
  if (fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
    if (info.lo_rdevice != 0) {
      // Over a device node: that device.
      collect(s, static_cast<dev_t>(info.lo_rdevice), part, through_files, -1, depth + 1);
      return;
    }
    s.add_file({static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)}, part);
    if (through_files) collect(s, static_cast<dev_t>(info.lo_device), true, true, -1, depth + 1);
    return;
  }
  if (fd >= 0) return;  // not bound to anything
  Path dir{};
  Path name{};
  struct stat backing {};
  std::snprintf(dir.data(), dir.size(), "/sys/dev/block/%u:%u/loop/backing_file", major(dev),
                minor(dev));
  if (!read_line(dir.data(), name) || ::stat(name.data(), &backing) != 0) return;
  if (is_block(backing)) {
    collect(s, backing.st_rdev, part, through_files, -1, depth + 1);
    return;
  }
  s.add_file(identity_of(backing), part);
  if (through_files) collect(s, backing.st_dev, true, true, -1, depth + 1);
}
#endif

}  // namespace

bool Storage::add(dev_t dev, bool part) {
  for (std::size_t i = 0; i < device_count; ++i) {
    if (devices[i].dev != dev) continue;
    if (part || !devices[i].part) return false;
    devices[i].part = false;
    return true;
  }
  if (device_count == devices.size()) return false;
  devices[device_count++] = {dev, part};
  return true;
}

void Storage::add_file(Identity file, bool part) {
  for (std::size_t i = 0; i < file_count; ++i) {
    if (files[i].id == file) {
      files[i].part = files[i].part && part;
      return;
    }
  }
  if (file_count < files.size()) files[file_count++] = {file, part};
}

bool Storage::has_file(Identity file) const {
  return std::any_of(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(file_count),
                     [&](const File& f) { return f.id == file; });
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Storage storage_of(dev_t dev, bool through_files, int fd, bool part) {
  Storage s;
#if defined(__linux__)
  collect(s, dev, part, through_files, fd, 0);
#else
  (void)through_files;
  (void)fd;
  s.add(dev, part);
#endif
  return s;
}

Storage input_storage(const struct stat& in, int fd) {
  if (S_ISREG(in.st_mode)) return storage_of(in.st_dev, true);
  if (is_block(in)) return storage_of(in.st_rdev, true, fd);
  return {};
}

Storage output_storage(const struct stat& out, int fd) {
  if (is_block(out)) return storage_of(out.st_rdev, false, fd);
  // A file is a part of its file system's device, and of what that rests on.
  if (S_ISREG(out.st_mode)) return storage_of(out.st_dev, true, -1, true);
  return {};
}

bool overlaps(const struct stat& in, const Storage& in_storage, const struct stat& out,
              const Storage& out_storage) {
  if (!S_ISREG(in.st_mode) && !is_block(in) && !S_ISFIFO(in.st_mode)) return false;
  if (same_file(in, out)) return true;
  if (S_ISFIFO(in.st_mode)) return false;
  if (S_ISREG(out.st_mode)) {
    if (in_storage.has_file(identity_of(out))) return true;
    // A file written on a file system that lies on the input device changes its bytes.
    return is_block(in) && share_bytes(in_storage, out_storage);
  }
  if (!is_block(out)) return false;
  // Another node of the same device is the same device.
  if (is_block(in) && in.st_rdev == out.st_rdev) return true;
  if (share_bytes(in_storage, out_storage)) return true;
  // A loop device over the input file, or over a file the input rests on.
  if (S_ISREG(in.st_mode) && out_storage.has_file(identity_of(in))) return true;
  for (std::size_t i = 0; i < in_storage.file_count; ++i) {
    for (std::size_t j = 0; j < out_storage.file_count; ++j) {
      const Storage::File& a = in_storage.files[i];
      const Storage::File& b = out_storage.files[j];
      if (a.id == b.id && !(a.part && b.part)) return true;
    }
  }
  return false;
}

bool writes_over_input(const struct stat& in, const struct stat& out) {
  return overlaps(in, input_storage(in), out, output_storage(out));
}

bool output_is_input(int in_fd, int out_fd) {
  struct stat in {};
  struct stat out {};
  if (::fstat(in_fd, &in) != 0 || ::fstat(out_fd, &out) != 0) return false;
  if (overlaps(in, input_storage(in, in_fd), out, output_storage(out, out_fd))) return true;
  return same_through_overlay(in_fd, in, out_fd, out);
}

bool reads_back(const struct stat& in, off_t in_position, const struct stat& out, bool appending,
                off_t out_position) {
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode) || !same_file(in, out)) return false;
  return appending || out_position < in.st_size || in_position < in.st_size;
}

bool output_destroys_input(const struct stat& in, int out_fd) {
  struct stat out {};
  if (::fstat(out_fd, &out) != 0) return false;
  // A block device written from its start overwrites whatever of the input it holds.
  if (is_block(out)) return overlaps(in, input_storage(in), out, output_storage(out, out_fd));
  if (!S_ISREG(out.st_mode) || !input_storage(in).has_file(identity_of(out))) return false;
  // A loop device reads what is written to its file anywhere within the bytes it covers,
  // which all lie before the file's end.
  const int flags = ::fcntl(out_fd, F_GETFL);
  const off_t position = ::lseek(out_fd, 0, SEEK_CUR);
  return (flags != -1 && (flags & O_APPEND) != 0) || position < 0 || position < out.st_size;
}

bool output_reads_back(int in_fd, int out_fd) {
  struct stat in {};
  struct stat out {};
  if (::fstat(in_fd, &in) != 0 || ::fstat(out_fd, &out) != 0) return false;
  const Storage in_storage = input_storage(in, in_fd);
  if (is_block(out)) return overlaps(in, in_storage, out, output_storage(out, out_fd));
  if (S_ISREG(out.st_mode) && in_storage.has_file(identity_of(out))) {
    return output_destroys_input(in, out_fd);
  }
  // A file on a file system that lies on the input device.
  if (is_block(in) && S_ISREG(out.st_mode) && overlaps(in, in_storage, out, output_storage(out))) {
    return true;
  }
  const int flags = ::fcntl(out_fd, F_GETFL);
  const bool appending = flags != -1 && (flags & O_APPEND) != 0;
  const off_t in_position = ::lseek(in_fd, 0, SEEK_CUR);
  const off_t out_position = ::lseek(out_fd, 0, SEEK_CUR);
  // The file seen through an overlay is the file in its layer: the input's own numbers stand
  // for both.
  struct stat as_in = out;
  if (same_through_overlay(in_fd, in, out_fd, out)) {
    as_in.st_dev = in.st_dev;
    as_in.st_ino = in.st_ino;
  }
  return reads_back(in, in_position < 0 ? 0 : in_position, as_in, appending,
                    out_position < 0 ? 0 : out_position);
}

}  // namespace plumbing
