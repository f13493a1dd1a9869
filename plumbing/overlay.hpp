// A regular file seen through an overlay mount and the same file in one of the mount's
// layers. The overlay shows its files under a device number of its own (keeping the layers'
// inode numbers where it can), so the device and inode alone do not tell them apart; and the
// kernel hides the layer's file behind the overlay's own everywhere it shows a file. What
// names the layers is the mount's line in /proc/self/mountinfo (Linux).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "plumbing/same_file.hpp"

namespace plumbing {

inline constexpr std::size_t kLayerViews = 32;
inline constexpr std::size_t kLayersMax = 512;  // more than an overlay mount takes

// The files a file of an overlay is in its layers: those found under its name in each layer,
// and the inode number it shows on each layer's device (which is its file's there, or the
// file it was copied up from). `unsure` when some layer or the name could not be looked at:
// then any file with the inode number it shows counts as the same.
struct Views {
  std::array<Identity, kLayerViews> ids{};
  std::size_t count = 0;
  bool unsure = false;
  ino_t ino = 0;

  void add(Identity id);
  bool has(Identity id) const;
  // `st` is one of these files: the same file as the overlay's.
  bool covers(const struct stat& st) const;
};

// The file open as `fd`, or named `path`, lies on an overlay mount (only on Linux).
bool on_overlay(int fd);
bool on_overlay(const char* path);

// The layers of the overlay that the regular file open as `fd` lies on; nothing (count 0,
// not unsure) when it lies on none, and nothing but on Linux.
Views layer_views(int fd, const struct stat& st);

// Two regular files that are one file, one seen through an overlay, or both through overlays
// over the same layer.
bool same_through_overlay(int a_fd, const struct stat& a, int b_fd, const struct stat& b);

// The fields of a /proc/self/mountinfo line that name where a mount is and what it shows.
struct MountLine {
  int id = -1;
  std::string_view root;     // the folder of the file system shown at the mount point
  std::string_view point;    // where it is mounted
  std::string_view type;     // the file system's type
  std::string_view options;  // its own options (escaped: split them before unescaping)
};

// Splits a line (its newline taken off) into its fields, undoing the escapes (\ooo) of the
// root and the mount point in place. False when it is not a mount line.
bool parse_mount_line(char* line, std::size_t size, MountLine& m);

// The layer folders an overlay's options name, upper first, then the lower ones in order,
// unescaped in place (the octal escapes of the listing, then the backslashes that let a
// lower folder's name hold a colon). `options` is a MountLine's options, and is changed.
std::size_t overlay_layers(char* options, std::size_t size,
                           std::array<std::string_view, kLayersMax>& layers);

}  // namespace plumbing
