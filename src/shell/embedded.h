#pragma once
// Files compiled into the executable by tools/asset_packer: the built web
// interface and the application icons.

#include <cstddef>
#include <string_view>

namespace zr::shell {

struct EmbeddedFile {
  const char* path;  // "/" + path from the build root
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedTable {
  const EmbeddedFile* files;  // sorted by path, byte order
  std::size_t count;
};

extern const EmbeddedTable kWebAssets;
extern const EmbeddedTable kIcons;

// Exact, case-sensitive match on the path; nullptr when absent.
const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path);

// Content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace zr::shell
