// Build tool: turns a folder of built web files into a C++ source that holds
// every file Brotli-compressed behind a perfect hash over the paths, with the
// SHA-256 hashes of the scripts, so the executable serves its pages without
// reading anything from disk at run time.
//
// HTML pages are rewritten on the way in: the script and module-preload tags
// that name a built script get an `integrity` attribute with its hash (a
// script whose bytes differ is then refused), the widget frame page gets its
// policy as a meta element, and the hashes of every page's inline scripts are
// recorded for its policy.
//
//   asset_packer [--store] <folder> <output.cpp> <table-name>
//
// --store keeps the bytes as they are (the icons, read by GDK directly).

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "shell/csp.h"
#include "shell/embedded.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;   // "/" + path from the folder, forward slashes
  std::string bytes;  // as served
  std::string stored;
  std::vector<std::string> inline_hashes;  // HTML pages only
};

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "sha256-" + b64;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_script(std::string_view path) { return ends_with(path, ".js") || ends_with(path, ".mjs"); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Attributes of one start tag (the text between "<name" and ">").
std::map<std::string, std::string> attributes(const std::string& tag) {
  static const std::regex attr(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re");
  std::map<std::string, std::string> out;
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attr); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out[lower(m[1].str())] = m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].str();
  }
  return out;
}

// The end of a start tag beginning at `from` (the index of its '>'), quotes
// respected.
std::size_t tag_end(const std::string& html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

// The table path a page's reference names, or nothing for another origin.
std::optional<std::string> resolve(const std::string& page, std::string ref) {
  ref = ref.substr(0, ref.find_first_of("?#"));
  if (ref.empty() || ref.find(':') != std::string::npos || ref.rfind("//", 0) == 0) return std::nullopt;
  const fs::path base = ref.front() == '/' ? fs::path("/") : fs::path(page).parent_path();
  return (base / ref).lexically_normal().generic_string();
}

struct Rewrite {
  std::string html;
  std::vector<std::string> inline_hashes;
};

// Adds integrity to the tags that load a built script and hashes the inline
// scripts. Stops with an error on markup it cannot read.
std::optional<Rewrite> rewrite_page(const std::string& page, std::string html,
                                    const std::map<std::string, std::string>& script_hashes) {
  Rewrite out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string::npos) break;
    std::size_t name_end = lt + 1;
    while (name_end < html.size() && std::isalnum(static_cast<unsigned char>(html[name_end]))) ++name_end;
    const std::string name = lower(html.substr(lt + 1, name_end - lt - 1));
    if (html.compare(lt, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", lt + 4);
      if (close == std::string::npos) return std::nullopt;
      pos = close + 3;
      continue;
    }
    if (name != "script" && name != "link") {
      pos = lt + 1;
      continue;
    }
    const std::size_t gt = tag_end(html, name_end);
    if (gt == std::string::npos) return std::nullopt;
    const auto attrs = attributes(html.substr(name_end, gt - name_end));
    std::string ref;
    if (name == "script" && attrs.count("src")) ref = attrs.at("src");
    if (name == "link" && attrs.count("rel") && attrs.count("href") &&
        lower(attrs.at("rel")).find("modulepreload") != std::string::npos)
      ref = attrs.at("href");
    std::size_t after = gt + 1;
    if (!ref.empty() && !attrs.count("integrity")) {
      if (auto target = resolve(page, ref); target && script_hashes.count(*target)) {
        const std::size_t at = html[gt - 1] == '/' ? gt - 1 : gt;
        const std::string attr = " integrity=\"" + script_hashes.at(*target) + "\"";
        html.insert(at, attr);
        after += attr.size();
      }
    }
    if (name == "script") {
      const std::size_t close = lower(html.substr(after)).find("</script");
      if (close == std::string::npos) return std::nullopt;
      if (!attrs.count("src")) out.inline_hashes.push_back("'" + sha256_source(html.substr(after, close)) + "'");
      after += close;
    }
    pos = after;
  }
  out.html = std::move(html);
  return out;
}

// The frame page obeys its own policy even where the response header is not
// read; it goes first in <head>, before anything it governs.
std::optional<std::string> with_policy_meta(std::string html, const std::string& policy) {
  const std::size_t head = lower(html).find("<head");
  if (head == std::string::npos) return std::nullopt;
  const std::size_t gt = tag_end(html, head);
  if (gt == std::string::npos) return std::nullopt;
  html.insert(gt + 1, "\n    <meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\" />");
  return html;
}

std::optional<std::string> brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::nullopt;
  out.resize(size);
  return out;
}

// Hash and displace: paths go to buckets by one hash; each bucket, largest
// first, gets the first seed that sends all its paths to free slots.
std::optional<std::vector<std::uint32_t>> perfect_hash(const std::vector<std::string>& keys,
                                                       std::vector<std::size_t>& slot_of) {
  const std::size_t n = keys.size();
  for (std::size_t buckets = std::max<std::size_t>(1, (n + 3) / 4); buckets <= 4 * n + 4; buckets *= 2) {
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) members[zr::shell::embedded_hash(keys[i], 0) % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
    std::vector<std::uint32_t> seeds(buckets, 0);
    std::vector<bool> taken(n, false);
    slot_of.assign(n, 0);
    bool ok = true;
    for (std::size_t b : order) {
      if (members[b].empty()) break;
      bool placed = false;
      for (std::uint32_t seed = 1; seed < 1'000'000 && !placed; ++seed) {
        std::vector<std::size_t> slots;
        for (std::size_t k : members[b]) {
          const std::size_t s = zr::shell::embedded_hash(keys[k], seed) % n;
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) break;
          slots.push_back(s);
        }
        if (slots.size() != members[b].size()) continue;
        for (std::size_t j = 0; j < slots.size(); ++j) {
          taken[slots[j]] = true;
          slot_of[members[b][j]] = slots[j];
        }
        seeds[b] = seed;
        placed = true;
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return seeds;
  }
  return std::nullopt;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int fail(const std::string& message) {
  std::cerr << "asset_packer: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool store = !args.empty() && args.front() == "--store";
  if (store) args.erase(args.begin());
  if (args.size() != 3) {
    std::cerr << "usage: asset_packer [--store] <folder> <output.cpp> <table-name>\n";
    return 2;
  }
  const fs::path root = args[0];
  const std::string output = args[1];
  const std::string table = args[2];
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail(root.string() + " is not a folder");

  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    Entry e;
    e.path = "/" + fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    e.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fail("cannot read " + it->path().string());
    entries.push_back(std::move(e));
  }
  if (ec) return fail(ec.message());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::map<std::string, std::string> script_hashes;  // path -> "sha256-…"
  if (!store)
    for (const auto& e : entries)
      if (is_script(e.path)) script_hashes[e.path] = sha256_source(e.bytes);

  // The widget frame runs sandboxed without its origin (an opaque one), so its
  // own script is a cross-origin load there, and the web view refuses a
  // cross-origin script with an integrity hash unless the answer allows
  // CORS, which the app scheme never does. Its script stays the embedded one,
  // and the frame's policy admits scripts only from the app and the widget host.
  const std::map<std::string, std::string> no_hashes;
  for (auto& e : entries) {
    if (store || !ends_with(e.path, ".html")) continue;
    const bool frame = zr::shell::policy_page_for(e.path) == zr::shell::PolicyPage::RadarFrame;
    auto page = rewrite_page(e.path, e.bytes, frame ? no_hashes : script_hashes);
    if (!page) return fail("cannot read the markup of " + e.path);
    e.bytes = std::move(page->html);
    e.inline_hashes = std::move(page->inline_hashes);
    if (zr::shell::policy_page_for(e.path) == zr::shell::PolicyPage::RadarFrame) {
      const std::string policy = zr::shell::format_policy(zr::shell::base_policy(zr::shell::PolicyPage::RadarFrame));
      auto with_meta = with_policy_meta(std::move(e.bytes), policy);
      if (!with_meta) return fail(e.path + " has no <head>");
      e.bytes = std::move(*with_meta);
    }
  }

  for (auto& e : entries) {
    if (store) {
      e.stored = e.bytes;
      continue;
    }
    auto packed = brotli(e.bytes);
    if (!packed) return fail("cannot compress " + e.path);
    e.stored = std::move(*packed);
  }

  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.path);
  std::vector<std::size_t> slot_of;
  auto seeds = perfect_hash(keys, slot_of);
  if (!seeds) return fail("no perfect hash found for the paths");
  std::vector<const Entry*> by_slot(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) by_slot[slot_of[i]] = &entries[i];

  const std::string tmp = output + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "// Generated by asset_packer. Do not edit.\n#include \"shell/embedded.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < by_slot.size(); ++i) {
      out << "alignas(16) const unsigned char d" << i << "[] = {";
      const auto& b = by_slot[i]->stored;
      for (std::size_t j = 0; j < b.size(); ++j) {
        if (j % 32 == 0) out << "\n";
        out << static_cast<unsigned>(static_cast<unsigned char>(b[j])) << ',';
      }
      if (b.empty()) out << "0";
      out << "};\n";
    }
    out << "const zr::shell::EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < by_slot.size(); ++i) {
      const Entry& e = *by_slot[i];
      out << "  {" << c_string(e.path) << ", d" << i << ", " << e.stored.size() << ", " << e.bytes.size() << ", "
          << (store ? "false" : "true") << "},\n";
    }
    if (by_slot.empty()) out << "  {\"\", nullptr, 0, 0, false},\n";
    out << "};\nconst std::uint32_t seeds[] = {";
    for (std::uint32_t s : *seeds) out << s << ',';
    out << "};\nconst char* const script_hashes[] = {\n";
    for (const auto& [path, hash] : script_hashes)
      out << "  " << c_string("'" + hash + "'") << ",  // " << path << "\n";
    if (script_hashes.empty()) out << "  nullptr,\n";
    out << "};\n";
    std::vector<const Entry*> pages;
    for (const auto& e : entries)
      if (!e.inline_hashes.empty()) pages.push_back(&e);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      out << "const char* const inline" << i << "[] = {";
      for (const auto& h : pages[i]->inline_hashes) out << c_string(h) << ", ";
      out << "};\n";
    }
    out << "const zr::shell::PageScripts pages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
      out << "  {" << c_string(pages[i]->path) << ", inline" << i << ", " << pages[i]->inline_hashes.size() << "},\n";
    if (pages.empty()) out << "  {\"\", nullptr, 0},\n";
    out << "};\n}  // namespace\n\nnamespace zr::shell {\nconst EmbeddedTable " << table << "{files, " << entries.size()
        << ", seeds, " << seeds->size() << ", script_hashes, " << script_hashes.size() << ", pages, " << pages.size()
        << "};\n}  // namespace zr::shell\n";
    if (!out) return fail("cannot write " + tmp);
  }
  fs::rename(tmp, output, ec);
  if (ec) return fail(ec.message());
  return 0;
}
