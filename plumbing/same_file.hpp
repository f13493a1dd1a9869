// Whether writing one file would destroy the other, which is also the program's input.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>

namespace plumbing {

// A file as the system knows it: an inode on a device.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
};

inline Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

inline bool operator==(const Identity& a, const Identity& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// The same file: the same inode on the same device.
bool same_file(const struct stat& a, const struct stat& b);

inline constexpr std::size_t kStorageDevices = 32;  // more than any real stack of devices
inline constexpr std::size_t kStorageFiles = 8;

// What a block device is made of, as far as the system tells: the device itself, then every
// device its bytes lie on (a partition's whole disk, the devices a device-mapper or md device
// is built on, the device a loop device reads), and the regular files that loop devices among
// them read. A device or file reached through a partition's disk, or through the file system
// that holds a loop device's file, holds only some of its bytes: it is marked a `part`, and
// two parts of one device share no byte (two partitions of a disk, two files of a file
// system).
// On Linux from /sys/dev/block and the loop devices themselves; elsewhere only the device.
struct Storage {
  struct Device {
    dev_t dev = 0;
    bool part = false;
  };
  std::array<Device, kStorageDevices> devices{};
  std::size_t device_count = 0;
  struct File {
    Identity id;
    bool part = false;
  };
  std::array<File, kStorageFiles> files{};
  std::size_t file_count = 0;

  // Adds a device, or makes a part whole; false when that adds nothing.
  bool add(dev_t dev, bool part);
  void add_file(Identity file, bool part = false);
  bool has_file(Identity file) const;
};

// What the block device `dev` is made of. `through_files` follows a loop device's file on to
// the file system that holds it, which is what the data on the loop device rests on. `fd`,
// when not -1, is a descriptor open on that device, asked in place of looking one up. `part`:
// only a part of the device counts (a file's, on its file system).
Storage storage_of(dev_t dev, bool through_files, int fd = -1, bool part = false);

// What an input rests on: a regular file's file system, a block device's own storage;
// nothing for anything else.
Storage input_storage(const struct stat& in, int fd = -1);

// What writing an output reaches beyond itself: a block device's storage; a part of the
// storage of a regular file's file system; else nothing.
Storage output_storage(const struct stat& out, int fd = -1);

// Writing `out` would empty or overwrite the input `in`, or feed a FIFO what it reads back:
// the same file however the path is spelled, another node of the same block device, a
// block device that holds the input's file system or lies on the same bytes (a partition and
// its disk, a device stacked on another), a loop device and the file it reads, or the file
// behind the loop device that holds the input's file system, or a file on a file system that
// lies on the input block device. A character device (/dev/null,
// a terminal) reads back nothing it was given, and two partitions of one disk share no bytes.
bool overlaps(const struct stat& in, const Storage& in_storage, const struct stat& out,
              const Storage& out_storage);

// overlaps(), with each side's storage looked up.
bool writes_over_input(const struct stat& in, const struct stat& out);

// writes_over_input() for open descriptors (a descriptor of any kind, O_PATH included),
// and the same regular file seen through an overlay mount and in one of its layers.
bool output_is_input(int in_fd, int out_fd);

// An output already open (standard output) that is the input's own regular file and that
// copying would write into: appending to it, positioned before its end, or positioned past
// the bytes still to be read, which it would then read back for ever.
bool reads_back(const struct stat& in, off_t in_position, const struct stat& out, bool appending,
                off_t out_position);

// reads_back() for the open descriptors `in_fd` and `out_fd`, the file seen through an
// overlay included; an output that is a block device holding the input (writes_over_input)
// counts too, and so does an output file behind a loop device that the input is or rests on,
// when the output appends or stands before the file's end.
bool output_reads_back(int in_fd, int out_fd);

// The part of output_reads_back() that holds whatever the output's position: writing
// `out_fd` destroys the storage the input `in` rests on. Looked at before anything is written
// when inputs are copied one after another.
bool output_destroys_input(const struct stat& in, int out_fd);

}  // namespace plumbing
