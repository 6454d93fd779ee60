// A tool of the Windows build: points a 64-bit Windows image's load-configuration directory at
// the load configuration the program carries in its ".lcfg" section (the linker of this
// toolchain fills that directory only from a newer release on). The configuration's first four
// bytes give its size. Usage: pe-load-config IMAGE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Little-endian, whatever the host's byte order: the bytes 40 01 00 00 give 0x140. The cast to
// unsigned char stops a byte above 0x7F from spreading its sign bit, and at() throws past the end,
// which main reports.
std::uint32_t Read32(const std::vector<char>& image, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(image.at(at + i));
  return value;
}

std::uint16_t Read16(const std::vector<char>& image, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image.at(at)) |
                                    (static_cast<unsigned char>(image.at(at + 1)) << 8));
}

void Write32(std::vector<char>& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

int Fail(const char* what) {
  std::fprintf(stderr, "pe-load-config: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: pe-load-config IMAGE");
  std::vector<char> image;
  {
    // Scoped so that the input is closed before the same path is opened for writing.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail("the image does not open");
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  try {
    const std::size_t pe = Read32(image, 0x3C);
    if (std::memcmp(image.data() + pe, "PE\0\0", 4) != 0) return Fail("not a PE image");
    const std::size_t file_header = pe + 4;
    const std::uint16_t sections = Read16(image, file_header + 2);
    const std::uint16_t optional_size = Read16(image, file_header + 16);
    const std::size_t optional = file_header + 20;
    // The offsets 108 and 112 used below hold only for the 64-bit layout of the optional header.
    if (Read16(image, optional) != 0x20B) return Fail("not a 64-bit image");
    // The load configuration is entry 10 counted from zero, so at least 11 entries must be
    // present.
    if (Read32(image, optional + 108) <= 10) return Fail("no load-configuration directory");
    // Each entry takes 8 bytes, an address and then a size, so entry 10 starts 192 bytes into the
    // optional header.
    const std::size_t directory = optional + 112 + 10 * 8;
    const std::size_t table = optional + optional_size;
    for (std::uint16_t i = 0; i < sections; ++i) {
      const std::size_t header = table + i * 40u;
      if (std::strncmp(image.data() + header, ".lcfg", 8) != 0) continue;
      const std::uint32_t address = Read32(image, header + 12);
      // The address is where the section lies once loaded, which the directory needs; the raw
      // offset is where its bytes lie in the file, which reading the size needs.
      const std::uint32_t raw = Read32(image, header + 20);
      const std::uint32_t size = Read32(image, raw);
      // The upper bound is the section's size in the file, so the stated size cannot reach beyond
      // the section's own data.
      if (size < 0x50 || size > Read32(image, header + 16)) return Fail("a bad load configuration");
      // Changes only the copy in memory. The file is truncated after the checks have passed, so a
      // refused image stays as it was on disk.
      Write32(image, directory, address);
      Write32(image, directory + 4, size);
      std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
      out.write(image.data(), static_cast<std::streamsize>(image.size()));
      return out ? 0 : Fail("the image cannot be written");
    }
    return Fail("no .lcfg section");
  } catch (const std::out_of_range&) {
    return Fail("the image is cut short");
  }
}
