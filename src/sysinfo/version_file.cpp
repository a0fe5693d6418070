/*
 * Finds a named section in an ELF file and returns its bytes. ReadELFSection checks the
 * identification bytes and picks the 32- or 64-bit header types; FindSection then goes from the
 * file header to the section table, to the name table, to the section. Sizes and offsets come from
 * the file itself, so they are held against the file size before memory is allocated or read, and
 * a misfit yields an empty result.
 */
#include "sysinfo/version_file.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace morvane {

namespace {

class FileReader {
 public:
  explicit FileReader(const std::string& path) : file_(path, std::ios::binary) {
    if (file_) {
      file_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(file_.tellg());
    }
  }
  explicit operator bool() const { return static_cast<bool>(file_); }

  // Reads count bytes at offset; false for anything outside the file.
  bool Read(uint64_t offset, void* target, uint64_t count) {
    // Written as a subtraction so that a huge offset plus count cannot wrap round. With 100 bytes,
    // offset 90 and count 20, 20 > 10 refuses the read.
    if (offset > size_ || count > size_ - offset) return false;
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    return static_cast<bool>(file_);
  }
  uint64_t Size() const { return size_; }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

template <typename Header, typename SectionHeader>
std::vector<unsigned char> FindSection(FileReader& file, const std::string& name) {
  Header header;
  if (!file.Read(0, &header, sizeof(header)) || header.e_shentsize != sizeof(SectionHeader)) return {};
  uint64_t section_count = header.e_shnum;
  uint64_t names_index = header.e_shstrndx;
  SectionHeader first;
  if (header.e_shoff == 0 || !file.Read(header.e_shoff, &first, sizeof(first))) return {};
  // Large section counts and name-table indices live in section 0.
  if (section_count == 0) section_count = first.sh_size;
  if (names_index == SHN_XINDEX) names_index = first.sh_link;
  // The first test also rejects a count of zero; the second bounds the allocation below and keeps
  // the byte count of the table from overflowing.
  if (names_index >= section_count || section_count > file.Size() / sizeof(SectionHeader)) return {};

  std::vector<SectionHeader> sections(section_count);
  if (!file.Read(header.e_shoff, sections.data(), section_count * sizeof(SectionHeader))) return {};
  const SectionHeader& names_section = sections[names_index];
  if (names_section.sh_size > file.Size()) return {};
  std::vector<char> names(names_section.sh_size + 1, '\0');  // the extra zero ends a cut-off last name
  if (!file.Read(names_section.sh_offset, names.data(), names_section.sh_size)) return {};

  for (const SectionHeader& section : sections) {
    // SHT_NOBITS sections occupy no bytes in the file, and a name offset beyond the table must not
    // reach strcmp.
    if (section.sh_name >= names_section.sh_size || section.sh_type == SHT_NOBITS) continue;
    if (std::strcmp(names.data() + section.sh_name, name.c_str()) != 0) continue;
    if (section.sh_size > file.Size()) return {};
    std::vector<unsigned char> contents(section.sh_size);
    if (!file.Read(section.sh_offset, contents.data(), section.sh_size)) return {};
    return contents;
  }
  return {};
}

}  // namespace

std::vector<unsigned char> ReadELFSection(const std::string& path, const std::string& name) {
  FileReader file(path);
  if (!file) return {};
  unsigned char ident[EI_NIDENT];
  // The headers are used without swapping bytes, hence little-endian files only.
  if (!file.Read(0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB)
    return {};
  if (ident[EI_CLASS] == ELFCLASS64) return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, name);
  if (ident[EI_CLASS] == ELFCLASS32) return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, name);
  return {};
}

}  // namespace morvane
