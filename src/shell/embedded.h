#pragma once
// Files compiled into the executable by tools/asset_packer: the built web
// interface (Brotli-compressed, found through a perfect hash built at build
// time, with the hashes of its scripts) and the application icons (stored).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::shell {

struct EmbeddedFile {
  const char* path;  // "/" + path from the build root
  const unsigned char* data;
  std::size_t size;           // stored bytes
  std::size_t expanded_size;  // bytes once expanded
  bool brotli;                // false: stored as is
};

// The inline-script hashes of one HTML page, in the policy's source form.
struct PageScripts {
  const char* path;
  const char* const* hashes;
  std::size_t count;
};

struct EmbeddedTable {
  // One file per slot; the slot of a path is embedded_slot(path, seeds...).
  const EmbeddedFile* files;
  std::size_t count;
  const std::uint32_t* seeds;
  std::size_t seed_count;
  // "'sha256-<base64>'" of every script file, in path order.
  const char* const* script_hashes;
  std::size_t script_hash_count;
  const PageScripts* pages;
  std::size_t page_count;
};

extern const EmbeddedTable kWebAssets;
extern const EmbeddedTable kIcons;

// The perfect hash shared by the packer and the lookup: a path's bucket is
// embedded_hash(path, 0) % seed_count; its slot is
// embedded_hash(path, seeds[bucket]) % count.
std::uint64_t embedded_hash(std::string_view key, std::uint32_t seed);
std::size_t embedded_slot(std::string_view key, const std::uint32_t* seeds, std::size_t seed_count, std::size_t count);

// Exact, case-sensitive match on the path; nullptr when absent.
const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path);

// The file's original bytes; an error when the stored bytes do not expand to
// exactly the recorded size.
Result<std::string> expand(const EmbeddedFile& file);

// The inline-script hashes recorded for a page (empty when none).
const PageScripts* page_scripts(const EmbeddedTable& table, std::string_view path);

// Content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

// The answer to one request of the application page scheme.
struct PageResponse {
  int status = 404;
  std::string content_type;  // empty unless 200
  std::string body;          // empty unless 200
  std::string policy;        // the Content-Security-Policy of an HTML page
};

// `uri` is the full request address ("zentavrill://app/index.html?x#y").
// Query and fragment are ignored; a path with "..", "%" or "//" never matches.
PageResponse serve_page(const EmbeddedTable& table, std::string_view uri);

}  // namespace zr::shell
