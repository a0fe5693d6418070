// Reads one named section out of an ELF file, as the version query needs it.
#pragma once

#include <string>
#include <vector>

namespace morvane {

// The bytes of section `name` of the ELF file at path (32- or 64-bit, little
// endian). Empty when the file cannot be read, is not such an ELF file, is
// inconsistent, or has no section of that name.
std::vector<unsigned char> ReadELFSection(const std::string& path, const std::string& name);

}  // namespace morvane
