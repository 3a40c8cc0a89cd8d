// Build tool: the package icons the manifest names, made from the PNG renders of the one icon
// drawing (icons/render.sh). The PNGs are copied under the names packagers look for; the Windows
// icon and the Apple icon set are containers that hold the same PNGs, which both formats accept
// as their entries (an ICO entry since Windows Vista, an ICNS entry for the icp4 … ic09 types),
// so nothing is resampled or re-encoded here.
//
//   package_icons <folder of the renders> <output folder>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "package_icons: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) fail("cannot write " + path.string());
}

std::uint32_t big_endian_at(const std::string& data, std::size_t at) {
  return (std::uint32_t(std::uint8_t(data[at])) << 24) | (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint32_t(std::uint8_t(data[at + 3]));
}

// A render of `size` by `size` pixels, checked against its own header: a render of another size
// would end up in a container entry that claims the wrong one.
std::string square_png(const fs::path& folder, int size) {
  fs::path path = folder / (std::to_string(size) + "x" + std::to_string(size) + ".png");
  std::string png = read_file(path);
  static const std::string signature = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || png.compare(0, 8, signature) != 0 || png.compare(12, 4, "IHDR") != 0)
    fail(path.string() + " is not a PNG");
  if (big_endian_at(png, 16) != std::uint32_t(size) || big_endian_at(png, 20) != std::uint32_t(size))
    fail(path.string() + " is not " + std::to_string(size) + " by " + std::to_string(size));
  return png;
}

void put_le16(std::string& out, std::uint16_t value) {
  out += char(value & 0xff);
  out += char(value >> 8);
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

// ICONDIR, one 16-byte ICONDIRENTRY per image, then the images; a side of 256 is written as 0.
std::string ico_of(const fs::path& folder, const std::vector<int>& sizes) {
  std::vector<std::string> images;
  for (int size : sizes) images.push_back(square_png(folder, size));
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, std::uint16_t(sizes.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    out += char(sizes[i] >= 256 ? 0 : sizes[i]);
    out += char(sizes[i] >= 256 ? 0 : sizes[i]);
    out += char(0);  // no palette
    out += char(0);
    put_le16(out, 1);   // colour planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, std::uint32_t(images[i].size()));
    put_le32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

// "icns" and the whole length, then one element per image: its type, its length with the
// eight bytes of its own header, and the PNG.
std::string icns_of(const fs::path& folder, const std::vector<std::pair<const char*, int>>& entries) {
  std::string body;
  for (const auto& [type, size] : entries) {
    std::string png = square_png(folder, size);
    body += type;
    put_be32(body, std::uint32_t(8 + png.size()));
    body += png;
  }
  std::string out = "icns";
  put_be32(out, std::uint32_t(8 + body.size()));
  return out + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: package_icons <folder of the renders> <output folder>");
  const fs::path renders = argv[1];
  const fs::path out = argv[2];
  std::error_code error;
  fs::create_directories(out, error);
  if (error) fail("cannot make " + out.string() + ": " + error.message());

  write_file(out / "32x32.png", square_png(renders, 32));
  write_file(out / "128x128.png", square_png(renders, 128));
  write_file(out / "128x128@2x.png", square_png(renders, 256));
  write_file(out / "icon.png", square_png(renders, 512));
  // Windows draws ICO entries up to 256.
  write_file(out / "icon.ico", ico_of(renders, {16, 24, 32, 48, 64, 128, 256}));
  write_file(out / "icon.icns",
             icns_of(renders, {{"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}}));
  return 0;
}
