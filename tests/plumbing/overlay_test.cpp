#include "plumbing/overlay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// A line as /proc/self/mountinfo shows it: a mount point with a space and a newline, an
// optional field, and lower folders whose names hold a colon, a comma, a space and a
// backslash (escaped for the mount option with a backslash, then by the listing in octal).
constexpr std::string_view kLine =
    "48 28 0:41 / /tmp/a\\040b\\012c rw,relatime shared:7 - overlay ov "
    "rw,lowerdir=/l\\134:1:/l\\134\\0542:/l\\0403\\134\\134x,upperdir=/u\\054p,workdir=/w,"
    "uuid=on";

std::vector<std::string> layers_of(std::string options) {
  std::array<std::string_view, plumbing::kLayersMax> layers;
  const std::size_t n = plumbing::overlay_layers(options.data(), options.size(), layers);
  return {layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(Overlay, AMountLineAndItsLayers) {
  std::string line(kLine);
  plumbing::MountLine m;
  ASSERT_TRUE(plumbing::parse_mount_line(line.data(), line.size(), m));
  EXPECT_EQ(m.id, 48);
  EXPECT_EQ(m.root, "/");
  EXPECT_EQ(m.point, "/tmp/a b\nc");
  EXPECT_EQ(m.type, "overlay");
  const std::vector<std::string> want = {"/l:1", "/l,2", "/l 3\\x", "/u,p"};
  EXPECT_EQ(layers_of(std::string(m.options)), want);
}

TEST(Overlay, LayerOptionsOfEveryForm) {
  const struct {
    const char* options;
    std::vector<std::string> layers;
  } cases[] = {
      {"rw,lowerdir=lo,upperdir=up,workdir=wk", {"lo", "up"}},
      {"ro,lowerdir=/a:/b::/data", {"/a", "/b", "/data"}},  // "::" before data-only layers
      {"rw,lowerdir+=/a,lowerdir+=/b,datadir+=/d", {"/a", "/b", "/d"}},
      {"rw,lowerdir=/a\\\\:/b", {"/a\\", "/b"}},  // a backslash that ends a folder's name
      {"rw,xino=off", {}},
      {"", {}},
      {"rw,lowerdir=", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(layers_of(c.options), c.layers) << c.options;
}

TEST(Overlay, CutLinesAreNoMountLines) {
  // Every line cut short before the file system's own options is refused, and none is
  // read past its end.
  const std::size_t options = kLine.find(" rw,lowerdir") + 1;
  for (std::size_t n = 0; n < options; ++n) {
    std::vector<char> cut(kLine.begin(), kLine.begin() + static_cast<std::ptrdiff_t>(n));
    plumbing::MountLine m;
    EXPECT_FALSE(plumbing::parse_mount_line(cut.data(), cut.size(), m)) << n;
  }
  std::string no_dash = "48 28 0:41 / /m rw,relatime overlay ov rw";
  plumbing::MountLine m;
  EXPECT_FALSE(plumbing::parse_mount_line(no_dash.data(), no_dash.size(), m));
  std::string not_a_number = "x8 28 0:41 / /m rw - overlay ov rw";
  EXPECT_FALSE(plumbing::parse_mount_line(not_a_number.data(), not_a_number.size(), m));
}

}  // namespace
