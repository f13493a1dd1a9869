/*
 * Tests the checks that stop an output from destroying its input. same_file compares device and
 * inode only. overlaps also weighs the Storage each side reaches: devices, the devices under them,
 * and the files that loop devices read. reads_back decides whether bytes written at one position
 * would come back through an input read at another. The fixtures are stat records made by hand, so
 * device and inode numbers can be chosen freely, and stack and file_system fill a Storage with add
 * and add_file before the checks see it.
 */
#include "plumbing/same_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <initializer_list>

namespace {

// Only the fields the checks read are set: the mode joins the file type with 0644 bits, and the
// size defaults to 100 bytes so reads_back has data to weigh.
struct stat file(dev_t dev, ino_t ino, mode_t type = S_IFREG, off_t size = 100) {
  struct stat st {};
  st.st_dev = dev;
  st.st_ino = ino;
  st.st_mode = type | 0644;
  st.st_size = size;
  return st;
}

// A node in /dev, numbered after its device unless another is given.
struct stat device(dev_t rdev, ino_t node = 0) {
  // Every node lives on device 5's file system, and its inode number defaults to rdev, so
  // device(0x700) and device(0x700, 1) are two nodes naming the same device.
  struct stat st = file(5, node != 0 ? node : rdev, S_IFBLK);
  st.st_rdev = rdev;
  return st;
}

// part is true where the device above is a partition of this one, and false where a mapped or loop
// device lies over it, as the cases below use it.
struct Under {
  dev_t dev;
  bool part;
};

// A device (or a file system's device) and what lies under it, then the files loop devices
// among them read.
plumbing::Storage stack(dev_t self, std::initializer_list<Under> under = {},
                        std::initializer_list<struct stat> files = {}, bool files_part = false) {
  // The device itself goes in whole (false); each file read by a loop device goes in by its
  // identity, as a part only when files_part says the devices are partitions over that loop
  // device.
  plumbing::Storage s;
  s.add(self, false);
  for (const Under& u : under) s.add(u.dev, u.part);
  for (const struct stat& f : files) s.add_file(plumbing::identity_of(f), files_part);
  return s;
}

// What writing a file on the file system of `self` reaches: a part of each device.
plumbing::Storage file_system(dev_t self, std::initializer_list<Under> under = {}) {
  // Every entry is a part here. The cases below expect a whole device on one side to meet any part
  // of it on the other, but two parts of one disk, as in two partitions, not to meet.
  plumbing::Storage s;
  s.add(self, true);
  for (const Under& u : under) s.add(u.dev, true);
  return s;
}

// Device and inode must both match; an equal inode number on another device is never the same
// file, whichever check is asked.
TEST(SameFile, TheInodeCountsOnlyOnItsOwnDevice) {
  // Two file systems number their inodes alike: the same number elsewhere is another file.
  EXPECT_TRUE(plumbing::same_file(file(1, 42), file(1, 42)));
  EXPECT_FALSE(plumbing::same_file(file(1, 42), file(2, 42)));
  EXPECT_FALSE(plumbing::same_file(file(1, 42), file(1, 43)));
  // An empty Storage adds nothing, so only the two files' own identities could match.
  const plumbing::Storage none;
  EXPECT_FALSE(plumbing::overlaps(file(1, 42), none, file(2, 42), none));
  EXPECT_FALSE(plumbing::writes_over_input(file(1, 42), file(2, 42)));
  // Appending would be refused if the output were the input itself (see below); here it is another
  // file, so nothing reads back.
  EXPECT_FALSE(plumbing::reads_back(file(1, 42), 0, file(2, 42), true, 0));
}

TEST(SameFile, WhatWritingTheOutputWouldDestroy) {
  const plumbing::Storage none;
  const struct stat image = file(1, 7);
  const struct stat fifo = file(1, 8, S_IFIFO);
  const struct stat null = file(5, 9, S_IFCHR);
  // This file's file system lies on loop device 0x701, and loop_fs records that 0x701 reads image,
  // a file on disk 0x800. The last four cases are refused when they reach image or disk 0x800, and
  // not for another partition of that disk.
  const struct stat on_loop = file(0x701, 12);  // a file on a file system on a loop device
  // That loop device reads `image`, a file of the disk 0x800's file system.
  const plumbing::Storage loop_fs = stack(0x701, {{0x800, true}}, {image});
  const struct {
    const char* what;
    struct stat in;
    plumbing::Storage in_storage;
    struct stat out;
    plumbing::Storage out_storage;
    bool refused;
  } cases[] = {
      {"the same file", image, none, file(1, 7), none, true},
      {"another file", image, none, file(1, 10), none, false},
      {"the same FIFO", fifo, none, fifo, none, true},
      {"a FIFO into its file system's device", fifo, stack(1), device(1), stack(1), false},
      {"a character device into itself", null, none, null, none, false},
      {"another node of the device", device(0x700), none, device(0x700, 1), none, true},
      {"another device", device(0x700), stack(0x700), device(0x701), stack(0x701), false},
      {"a partition into its disk", device(0x701), stack(0x701, {{0x700, true}}), device(0x700),
       stack(0x700), true},
      {"a disk into its partition", device(0x700), stack(0x700), device(0x701),
       stack(0x701, {{0x700, true}}), true},
      {"two partitions of one disk", device(0x701), stack(0x701, {{0x700, true}}), device(0x702),
       stack(0x702, {{0x700, true}}), false},
      {"a loop device into its file", device(0x700), stack(0x700, {}, {image}), file(1, 7), none,
       true},
      {"a file into its loop device", image, stack(1), device(0x700), stack(0x700, {}, {image}),
       true},
      {"a file into a partition of its loop device", image, stack(1), device(0x701),
       stack(0x701, {{0x700, true}}, {image}), true},
      {"two partitions of one loop device", device(0x701),
       stack(0x701, {{0x700, true}}, {image}, true), device(0x702),
       stack(0x702, {{0x700, true}}, {image}, true), false},
      {"a loop device into a partition of another over the same file", device(0x700),
       stack(0x700, {}, {image}), device(0x711), stack(0x711, {{0x710, true}}, {image}, true),
       true},
      {"a loop device into another file", device(0x700), stack(0x700, {}, {image}), file(1, 10),
       none, false},
      {"a loop device into a file of the same number elsewhere", device(0x700),
       stack(0x700, {}, {image}), file(2, 7), none, false},
      {"a loop device into the device it reads", device(0x700), stack(0x700, {{0x800, false}}),
       device(0x800, 2), stack(0x800), true},
      // The device holding the input's file system, however it is reached.
      {"a file into its file system's device", file(0x700, 3), stack(0x700), device(0x700),
       stack(0x700), true},
      {"a file into the disk of its partition", file(0x701, 3), stack(0x701, {{0x700, true}}),
       device(0x700), stack(0x700), true},
      {"a file into a partition of its disk", file(0x700, 3), stack(0x700), device(0x701),
       stack(0x701, {{0x700, true}}), true},
      {"a file into another partition of its disk", file(0x701, 3), stack(0x701, {{0x700, true}}),
       device(0x702), stack(0x702, {{0x700, true}}), false},
      {"a file into a mapped device over its device", file(0x700, 3), stack(0x700), device(0xfd00),
       stack(0xfd00, {{0x700, false}}), true},
      {"a file into the device under its mapped device", file(0xfd00, 3),
       stack(0xfd00, {{0x700, false}}), device(0x700), stack(0x700), true},
      {"a file into the disk under its mapped partition", file(0xfd00, 3),
       stack(0xfd00, {{0x701, false}, {0x700, true}}), device(0x700), stack(0x700), true},
      {"a file into a loop device over another file of its file system", file(1, 10), stack(1),
       device(0x700), stack(0x700, {}, {image}), false},
      // A block device into a file on a file system that lies on it, or not.
      {"a device into a file on its file system", device(0x700), stack(0x700), file(0x700, 5),
       file_system(0x700), true},
      {"a disk into a file on its partition", device(0x700), stack(0x700), file(0x701, 5),
       file_system(0x701, {{0x700, true}}), true},
      {"a partition into a file on another partition", device(0x701), stack(0x701, {{0x700, true}}),
       file(0x702, 5), file_system(0x702, {{0x700, true}}), false},
      {"a file into another file of its file system", file(0x700, 3), stack(0x700), file(0x700, 5),
       file_system(0x700), false},
      // The input on a loop device's file system: its image, and what holds the image.
      {"a file into the image holding it", on_loop, loop_fs, image, none, true},
      {"a file into another loop device over its image", on_loop, loop_fs, device(0x702),
       stack(0x702, {}, {image}), true},
      {"a file into the disk holding its image", on_loop, loop_fs, device(0x800), stack(0x800),
       true},
      {"a file into another partition than its image's", on_loop, loop_fs, device(0x802),
       stack(0x802, {{0x800, true}}), false},
  };
  // Each case is checked in the one direction given; the reversed pairs are listed as cases of
  // their own.
  for (const auto& c : cases) {
    EXPECT_EQ(plumbing::overlaps(c.in, c.in_storage, c.out, c.out_storage), c.refused) << c.what;
  }
}

// The input is 100 bytes long. Only the case that writes at or past its end after every byte has
// been read is allowed; appending is refused even when all has been read.
TEST(SameFile, StandardOutputThatWritesIntoItsInput) {
  const struct stat in = file(1, 7, S_IFREG, 100);
  const struct {
    const char* what;
    off_t in_position;
    bool appending;
    off_t out_position;
    bool refused;
  } cases[] = {
      {"appending", 0, true, 100, true},
      {"appending, all read", 100, true, 100, true},
      {"over bytes not read yet", 0, false, 50, true},
      {"over bytes read already", 100, false, 50, true},
      {"past the bytes still to read", 0, false, 100, true},
      {"past the end, all read", 100, false, 100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plumbing::reads_back(in, c.in_position, in, c.appending, c.out_position), c.refused)
        << c.what;
  }
  // An empty input holds nothing left to read back, even at position 0. An output that is another
  // file, or a FIFO, which holds no stored bytes to reread, is not refused either.
  const struct stat empty = file(1, 8, S_IFREG, 0);
  EXPECT_FALSE(plumbing::reads_back(empty, 0, empty, false, 0));  // "> f" emptied it first
  EXPECT_FALSE(plumbing::reads_back(in, 0, file(1, 9), true, 0));
  const struct stat fifo = file(1, 9, S_IFIFO, 0);
  EXPECT_FALSE(plumbing::reads_back(fifo, 0, fifo, true, 0));
}

}  // namespace
