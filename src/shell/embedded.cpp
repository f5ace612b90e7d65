/*
 * Answers requests for the application's own pages from the files built into the executable.
 * serve_page cuts the address down to a path, finds the file through the seeded hash, expands it,
 * and adds the content type and, for HTML, the security policy. The tables are read and never
 * changed, so no call depends on an earlier one. The hash functions must give the same values here
 * as when the tables were built, or lookups would land in the wrong slot.
 */
#include "shell/embedded.h"

#include <brotli/decode.h>

#include <array>
#include <optional>
#include <utility>

#include "shell/app.h"
#include "shell/csp.h"

namespace zr::shell {

std::uint64_t embedded_hash(std::string_view key, std::uint32_t seed) {
  // FNV-1a over the bytes, started from the seed, then a final avalanche so
  // the low bits used by the modulo depend on every byte.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    // The byte is mixed in before the multiplication, as FNV-1a requires; swapping the two lines
    // gives a different hash and breaks the built tables.
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::size_t embedded_slot(std::string_view key, const std::uint32_t* seeds, std::size_t seed_count, std::size_t count) {
  // Two rounds: seed 0 picks the bucket, and the bucket's seed picks the slot. Both counts must be
  // nonzero because they are divisors.
  const std::uint32_t seed = seeds[embedded_hash(key, 0) % seed_count];
  return static_cast<std::size_t>(embedded_hash(key, seed) % count);
}

const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path) {
  // An empty table has to be caught here, before the modulo in embedded_slot.
  if (table.count == 0 || table.seed_count == 0) return nullptr;
  const EmbeddedFile& f = table.files[embedded_slot(path, table.seeds, table.seed_count, table.count)];
  // The hash gives a slot for unknown paths too, so the stored path decides whether this is a
  // match.
  return std::string_view(f.path) == path ? &f : nullptr;
}

Result<std::string> expand(const EmbeddedFile& file) {
  if (!file.brotli) {
    if (file.size != file.expanded_size) return fail("stored size differs from the recorded size");
    return std::string(reinterpret_cast<const char*>(file.data), file.size);
  }
  std::string out(file.expanded_size, '\0');
  std::size_t out_size = out.size();
  // The one-shot decoder fails on a stream that needs more room than this.
  const auto rc = BrotliDecoderDecompress(file.size, file.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that ends early also decodes without error, so the produced length is compared as
  // well.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.expanded_size)
    return fail("embedded file does not expand to its recorded size");
  return out;
}

const PageScripts* page_scripts(const EmbeddedTable& table, std::string_view path) {
  for (std::size_t i = 0; i < table.page_count; ++i)
    if (std::string_view(table.pages[i].path) == path) return &table.pages[i];
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string_view ext = path.substr(dot);
  // The comparison is case-sensitive, so ".PNG" gets the general binary type.
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

namespace {

// The path of a request for the application's own origin, without query or
// fragment; nothing for another origin. Nothing is decoded or normalised: a
// path that would need it matches no entry.
std::optional<std::string_view> request_path(std::string_view uri) {
  const std::string origin = std::string(kPageScheme) + "://" + std::string(kPageHost);
  // A prefix match alone would also accept a longer host name; the check for a leading slash below
  // rules that out.
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  uri.remove_prefix(origin.size());
  uri = uri.substr(0, uri.find_first_of("?#"));
  // The bare origin, with or without a query, means the root page.
  if (uri.empty()) return "/";
  if (uri.front() != '/') return std::nullopt;  // "zentavrill://apple/…"
  return uri;
}

bool plain_path(std::string_view path) {
  return path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos &&
         path.find_first_of("%\\") == std::string_view::npos;
}

}  // namespace

PageResponse serve_page(const EmbeddedTable& table, std::string_view uri) {
  PageResponse r;
  auto path = request_path(uri);
  if (!path || !plain_path(*path)) return r;
  // Replaced before the lookup, so the content type and the policy are also chosen for
  // "/index.html".
  if (*path == "/") path = "/index.html";
  const EmbeddedFile* file = find_embedded(table, *path);
  if (!file) return r;
  auto bytes = expand(*file);
  // The entry exists but its bytes do not expand, so this is a server error and not a 404; the
  // body stays empty.
  if (!bytes) {
    r.status = 500;
    return r;
  }
  r.status = 200;
  r.body = std::move(*bytes);
  r.content_type = std::string(content_type_for(*path));
  if (r.content_type.rfind("text/html", 0) == 0) r.policy = served_policy(table, *path);
  return r;
}

}  // namespace zr::shell
