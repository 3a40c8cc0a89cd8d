// What the program exports from its own code: nothing. Nothing looks a symbol up in the program
// (no builder signal autoconnection, no module of ours that a library loads), so its dynamic
// symbol table holds only what it imports; an exported table of its own code costs the shipped
// program about a hundred kilobytes. And what it loads at its start: no TLS library. Its own
// requests go through libsoup, whose TLS GIO loads as a module when a request first needs it;
// the web-edit server's plain loopback HTTP needs none, and OpenSSL alone held 3.4 MB of an idle
// window.

#include <elf.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DynamicSymbol {
  std::string name;
  bool defined;
};

// The program's dynamic symbol table: what it imports and what it exports.
std::vector<DynamicSymbol> dynamic_symbols(const std::vector<char>& image) {
  std::vector<DynamicSymbol> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](size_t index) {
    Elf64_Shdr entry;
    std::memcpy(&entry, image.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
    return entry;
  };
  for (size_t index = 0; index < header.e_shnum; ++index) {
    const Elf64_Shdr symbols = section(index);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof symbol);
      names.push_back({image.data() + strings.sh_offset + symbol.st_name, symbol.st_shndx != SHN_UNDEF});
    }
  }
  return names;
}

TEST(ProgramSymbols, TheProgramExportsNoneOfItsOwnCode) {
  const std::vector<char> image = read_file(NIRAB_PROGRAM);
  ASSERT_GT(image.size(), 100000u) << NIRAB_PROGRAM;
  std::vector<std::string> own;
  bool imports_gtk = false;
  // Mangled names carry each namespace as its length and name: nirab::…, shell::…, and the
  // templates instantiated over their types.
  for (const DynamicSymbol& symbol : dynamic_symbols(image)) {
    if (!symbol.defined) imports_gtk = imports_gtk || symbol.name.starts_with("gtk_");
    else if (symbol.name.find("5nirab") != std::string::npos || symbol.name.find("5shell") != std::string::npos) own.push_back(symbol.name);
  }
  ASSERT_TRUE(imports_gtk) << "the table was not read";
  EXPECT_EQ(own.size(), 0u) << "first: " << (own.empty() ? "" : own.front());
}

// The dynamic loader's own list of every library the program loads at its start, and where.
std::string loaded_libraries(const char* program) {
  std::string command = std::string("ldd '") + program + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string listing;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) listing.append(buffer.data(), n);
  ::pclose(pipe);
  return listing;
}

TEST(ProgramLibraries, TheProgramLoadsNoTlsLibrary) {
  const std::string listing = loaded_libraries(NIRAB_PROGRAM);
  ASSERT_NE(listing.find("libwebkit2gtk-4.1.so"), std::string::npos) << listing;
  for (const char* library : {"libssl.so", "libcrypto.so", "libgnutls.so", "libcpp-httplib.so"})
    EXPECT_EQ(listing.find(library), std::string::npos) << library << " in\n" << listing;
}

}  // namespace
