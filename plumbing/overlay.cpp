#include "plumbing/overlay.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__linux__)
#include <sys/vfs.h>

#include <climits>

#include "plumbing/descriptors.hpp"
#endif

namespace plumbing {
namespace {

constexpr int kOctalDigits = 3;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Undoes the listing's escapes (a backslash and three octal digits) in place; the new size.
std::size_t unescape_octal(char* s, std::size_t n) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < n; ++w) {
    if (s[r] == '\\' && r + kOctalDigits < n && is_octal(s[r + 1]) && is_octal(s[r + 2]) &&
        is_octal(s[r + 3])) {
      s[w] =
          static_cast<char>(((s[r + 1] - '0') << 6) | ((s[r + 2] - '0') << 3) | (s[r + 3] - '0'));
      r += kOctalDigits + 1;
    } else {
      s[w] = s[r++];
    }
  }
  return w;
}

// The option `text` starts with `key`: its value.
bool value_of(std::string_view text, std::string_view key, std::string_view& value) {
  if (!text.starts_with(key)) return false;
  value = text.substr(key.size());
  return true;
}

#if defined(__linux__)
constexpr long kOverlayMagic = 0x794c7630;
constexpr std::size_t kLineMax = std::size_t{64} * 1024;  // a mount line, layers and all
constexpr std::size_t kInfoMax = 1024;
constexpr int kDepthMax = 3;  // an overlay whose layer lies on an overlay, and so on
using Path = std::array<char, PATH_MAX>;

// The mount the descriptor was opened through, as /proc/self/fdinfo numbers it.
int mount_id(int fd) {
  std::array<char, kInfoMax> info{};
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "/proc/self/fdinfo/%d", fd);
  const Descriptor f(::open(name.data(), O_RDONLY | O_CLOEXEC));
  if (!f.valid()) return -1;
  const ssize_t n = ::read(f.get(), info.data(), info.size() - 1);
  if (n <= 0) return -1;
  const char* at = std::strstr(info.data(), "mnt_id:");
  return at == nullptr ? -1 : std::atoi(at + std::strlen("mnt_id:"));
}

// Reads the mountinfo line of mount `id` into `line`; its size, or 0.
std::size_t mount_line(int id, char* line, std::size_t max) {
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return 0;
  std::size_t found = 0;
  bool line_start = true;
  while (std::fgets(line, static_cast<int>(max), f) != nullptr) {
    const std::size_t n = std::strlen(line);
    const bool whole = n > 0 && line[n - 1] == '\n';
    // The rest of a line too long for the buffer is no line of its own.
    if (line_start && whole && std::atoi(line) == id) {
      found = n - 1;
      break;
    }
    line_start = whole;
  }
  std::fclose(f);
  return found;
}

bool join(Path& to, std::string_view a, std::string_view b, std::string_view c = {}) {
  std::size_t size = 0;
  for (const std::string_view part : {a, b, c}) {
    if (part.size() >= to.size() - size) return false;
    part.copy(to.data() + size, part.size());
    size += part.size();
  }
  to[size] = '\0';
  return true;
}

void views_into(int fd, const struct stat& st, Views& views, int depth);

// The file named `path` in a layer, and what it is in its own layers if it lies on an
// overlay too: for that a regular file (and nothing else) is opened, only to be looked at.
void add_layer_file(const char* path, Views& views, int depth) {
  struct stat st {};
  if (::stat(path, &st) != 0) return;
  views.add(identity_of(st));
  if (!S_ISREG(st.st_mode) || depth >= kDepthMax) return;
#if defined(O_PATH)
  const Descriptor f(::open(path, O_PATH | O_CLOEXEC));
#else
  const Descriptor f(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
#endif
  if (f.valid() && ::fstat(f.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    views.add(identity_of(st));
    views_into(f.get(), st, views, depth + 1);
  }
}

void views_into(int fd, const struct stat& st, Views& views, int depth) {
  if (!on_overlay(fd)) return;
  if (views.count == 0 && !views.unsure) views.ino = st.st_ino;
  // One line for each depth: the layers named in it are looked at one by one, deeper ones
  // in between.
  static std::array<std::array<char, kLineMax>, kDepthMax + 1> lines;
  char* const line = lines[static_cast<std::size_t>(depth)].data();
  const int id = mount_id(fd);
  const std::size_t size = id < 0 ? 0 : mount_line(id, line, kLineMax);
  MountLine m;
  if (size == 0 || !parse_mount_line(line, size, m) || m.type != "overlay") {
    views.unsure = true;
    return;
  }
  // The file's name below the mount point, as the descriptor reached it.
  Path name{};
  std::array<char, 64> link{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link.data(), name.data(), name.size());
  std::string_view below;
  bool named = n > 0 && static_cast<std::size_t>(n) < name.size();
  if (named) {
    const std::string_view full(name.data(), static_cast<std::size_t>(n));
    const std::string_view point = m.point == "/" ? std::string_view() : m.point;
    named = full.starts_with(point) && full.size() > point.size() && full[point.size()] == '/';
    if (named) below = full.substr(point.size());
  }
  const std::string_view root = m.root == "/" ? std::string_view() : m.root;
  std::array<std::string_view, kLayersMax> layers;
  const std::size_t count =
      overlay_layers(const_cast<char*>(m.options.data()), m.options.size(), layers);
  // A name it no longer has, or a layer named relative to where the mount was made (taken
  // as beside the mount point, a guess), leaves the inode number to tell.
  views.unsure = views.unsure || !named || count == 0;
  const std::string_view beside = m.point.substr(0, m.point.rfind('/') + 1);
  for (std::size_t i = 0; i < count; ++i) {
    Path dir{};
    const bool relative = !layers[i].starts_with('/');
    views.unsure = views.unsure || relative;
    struct stat layer {};
    if (!join(dir, relative ? beside : std::string_view(), layers[i]) ||
        ::stat(dir.data(), &layer) != 0) {
      views.unsure = true;
      continue;
    }
    views.add({layer.st_dev, st.st_ino});
    Path file{};
    if (named && join(file, dir.data(), root, below)) add_layer_file(file.data(), views, depth);
  }
}
#endif

}  // namespace

void Views::add(Identity id) {
  if (has(id)) return;
  if (count == ids.size()) {
    unsure = true;
    return;
  }
  ids[count++] = id;
}

bool Views::has(Identity id) const {
  return std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count), id) !=
         ids.begin() + static_cast<std::ptrdiff_t>(count);
}

bool Views::covers(const struct stat& st) const {
  return has(identity_of(st)) || (unsure && st.st_ino == ino);
}

bool on_overlay(int fd) {
#if defined(__linux__)
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayMagic;
#else
  (void)fd;
  return false;
#endif
}

bool on_overlay(const char* path) {
#if defined(__linux__)
  struct statfs fs {};
  return ::statfs(path, &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayMagic;
#else
  (void)path;
  return false;
#endif
}

Views layer_views(int fd, const struct stat& st) {
  Views views;
#if defined(__linux__)
  if (S_ISREG(st.st_mode)) views_into(fd, st, views, 0);
#else
  (void)fd;
  (void)st;
#endif
  return views;
}

bool same_through_overlay(int a_fd, const struct stat& a, int b_fd, const struct stat& b) {
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode)) return false;
  if (same_file(a, b)) return true;
  const Views va = layer_views(a_fd, a);
  const Views vb = layer_views(b_fd, b);
  if (va.covers(b) || vb.covers(a)) return true;
  // Both through overlays over one layer.
  for (std::size_t i = 0; i < va.count; ++i) {
    if (vb.has(va.ids[i])) return true;
  }
  return false;
}

bool parse_mount_line(char* line, std::size_t size, MountLine& m) {
  // Fields: id, parent, device, root, mount point, options, optional fields up to "-", then
  // type, source and the file system's own options.
  constexpr std::size_t kFieldsMax = 64;
  constexpr std::size_t kFixedFields = 6;
  std::array<std::pair<std::size_t, std::size_t>, kFieldsMax> fields{};
  std::size_t count = 0;
  for (std::size_t at = 0; at <= size && count < fields.size();) {
    std::size_t end = std::string_view(line, size).find(' ', at);
    if (end == std::string_view::npos) end = size;
    fields[count++] = {at, end - at};
    at = end + 1;
  }
  auto field = [&](std::size_t i) {
    return std::string_view(line + fields[i].first, fields[i].second);
  };
  std::size_t dash = kFixedFields;
  while (dash < count && field(dash) != "-") ++dash;
  if (count < kFixedFields || dash + 3 >= count || field(dash + 3).empty()) return false;
  long id = 0;
  for (const char c : field(0)) {
    if (c < '0' || c > '9' || id > std::numeric_limits<int>::max() / 10) return false;
    id = id * 10 + (c - '0');
  }
  if (field(0).empty()) return false;
  m.id = static_cast<int>(id);
  for (const std::size_t i : {std::size_t{3}, std::size_t{4}}) {
    fields[i].second = unescape_octal(line + fields[i].first, fields[i].second);
  }
  m.root = field(3);
  m.point = field(4);
  m.type = field(dash + 1);
  // The options run to the line's end: a source with spaces would be escaped.
  m.options = std::string_view(line + fields[dash + 3].first, size - fields[dash + 3].first);
  return true;
}

std::size_t overlay_layers(char* options, std::size_t size,
                           std::array<std::string_view, kLayersMax>& layers) {
  std::size_t count = 0;
  auto push = [&](char* at, std::size_t n) {
    if (n > 0 && count < layers.size()) layers[count++] = std::string_view(at, n);
  };
  for (std::size_t at = 0; at < size;) {
    std::size_t end = std::string_view(options, size).find(',', at);
    if (end == std::string_view::npos) end = size;
    const std::string_view option(options + at, end - at);
    std::string_view value;
    char* v = options + at;
    if (value_of(option, "upperdir=", value) || value_of(option, "lowerdir+=", value) ||
        value_of(option, "datadir+=", value)) {
      v += option.size() - value.size();
      push(v, unescape_octal(v, value.size()));
    } else if (value_of(option, "lowerdir=", value)) {
      // Folders parted by colons; a backslash takes the next character as it is.
      v += option.size() - value.size();
      const std::size_t n = unescape_octal(v, value.size());
      std::size_t start = 0;
      std::size_t w = 0;
      for (std::size_t r = 0; r < n; ++r) {
        if (v[r] == '\\' && r + 1 < n) {
          v[w++] = v[++r];
        } else if (v[r] == ':') {
          push(v + start, w - start);
          start = w;
        } else {
          v[w++] = v[r];
        }
      }
      push(v + start, w - start);
    }
    at = end + 1;
  }
  return count;
}

}  // namespace plumbing
