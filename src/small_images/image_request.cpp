/*
 * Turns the path of an image request into a size bucket and a normalised address, and derives the
 * cache key and file name from the two. The size is read first, then the address is
 * percent-decoded once, parsed by a hand-written state machine that follows the URL standard for
 * schemes with a default port, and held against the host rule. Only an address that passes is
 * serialised again, and that text is the href handed on. Everything here works on its arguments
 * alone, with no shared state, and input that breaks a rule comes back as nullopt or false.
 */
#include "small_images/image_request.h"

#include <openssl/evp.h>

#include <array>
#include <cstddef>

#include "common/utf8.h"

namespace zr::small_images {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
// Stands for the end of input in the parsers. It lies above the last Unicode code point, so no
// character of the text can be mistaken for it.
constexpr char32_t kEof = 0xFFFFFFFF;

// Gives -1 for anything that is not a hex digit, kEof included, so the IPv6 reader can test a
// position past the end without a bounds check.
int hex_value(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_ascii_alpha(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The standard's percent-encode sets, each a superset of the one before it.
enum class EncodeSet { fragment, query, special_query, path, userinfo };

// Covers DEL and everything beyond ASCII as well as the control characters. What is left is 0x20
// to 0x7E, which always fits one char.
bool in_c0_control_set(char32_t c) noexcept { return c <= 0x1F || c > 0x7E; }

// The fragment set has the backtick but not '#', the query sets have '#' but not the backtick, and
// the apostrophe is escaped in special_query alone. '%' is in none of them, so escapes already
// present in the address are kept and not escaped twice.
bool in_set(char32_t c, EncodeSet set) noexcept {
  if (in_c0_control_set(c)) return true;
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  switch (set) {
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return query;
    case EncodeSet::special_query:
      return query || c == '\'';
    case EncodeSet::path:
      return query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' || c == ';' ||
             c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// Writes one code point as one to four bytes. U+00E9, for example, takes the second branch and
// becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Escapes byte by byte over the UTF-8 form, so U+00E9 becomes %C3%A9. The plain cast to char loses
// nothing, because in_set claims every code point outside 0x20 to 0x7E.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += kUpperHex[b >> 4];
    out += kUpperHex[b & 15];
  }
}

// Decodes in a single pass and leaves a '%' without two hex digits as it stands: "%41%zz" gives
// "A%zz", and "%2541" gives "%41", not "A". The result may be any bytes, so callers check it
// themselves.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(text[i + 2])) >= 0) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_char_at(text.substr(i), cp);
    // A length of zero has to end the loop here, since i would otherwise never advance.
    if (len == 0) return std::nullopt;
    out += static_cast<char32_t>(cp);
    i += len;
  }
  return out;
}

// Doubles as the list of schemes parse_url accepts: one without a default port is refused there.
// That is why the parser can treat a backslash like a slash and use the special query set
// throughout.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// --- Hosts ---------------------------------------------------------------

// A number of an IPv4 part in decimal, octal ("0" prefix) or hex ("0x"),
// saturated far above any valid value so that overflow still fails.
std::optional<std::uint64_t> ipv4_number(std::string_view part) noexcept {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // The cap is above 2^32, the largest bound parse_ipv4 tests against, and small enough that one
  // more step of value * 16 + 15 still fits 64 bits.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char ch : part) {
    const int digit = hex_value(static_cast<unsigned char>(ch));
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Returns at least one part, an empty one for empty text, so callers may use back() straight away.
// The parts are views into the text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Decides whether a host must be read as IPv4. One trailing dot is ignored. A last label of digits
// counts even when it is no valid number, such as "08" with its octal prefix, so that parse_ipv4
// then refuses the host instead of it passing as a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts and returns the address as four decimal numbers, so different
// spellings of one address end up as the same text.
std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Takes the text between the brackets and returns it with brackets in the shortened lower-case
// form. Pieces are first filled from the left, and those after a "::" are moved to the right end
// once the input is used up.
std::optional<std::string> parse_ipv6(std::u32string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // Index of the first piece after the "::", and also the mark that one was seen, since a second
  // is refused.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // Keeps the writes below inside the eight pieces: more input after the eighth is an error.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex, but the dot shows that they begin an embedded IPv4 address,
      // so they are read again as decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const unsigned digit = at(p) - '0';
          // A part that starts with 0 may have no further digit, so "01" is refused here although
          // a plain IPv4 host would take it as octal.
          if (!v4)
            v4 = digit;
          else if (*v4 == 0)
            return std::nullopt;
          else
            *v4 = *v4 * 10 + digit;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one piece: 1.2 gives 0x0102. The piece index therefore moves on
        // after the second and the fourth part only.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error. In "1::" the position after the first colon holds
      // the second one, so that text goes on to the compress branch.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Number of pieces read after the "::". For "::1" compress is 1 and piece is 2, so one swap
    // carries the 1 from index 1 to index 7 and leaves zeros in between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> zeros;
  // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
  // lets the first of two equal runs win.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      zeros = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (zeros && i == *zeros) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // at the very start both are needed.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::string digits;
    // Builds the hex digits from the lowest up, without leading zeros. The test for empty digits
    // makes a zero piece come out as "0".
    for (unsigned v = address[i]; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kLowerHex[v & 15]);
    out += digits;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool is_forbidden_domain_code_point(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The text is in its final form: lower case for a domain, dotted decimal for IPv4, brackets
// included for IPv6. Hosts can therefore be compared as plain strings.
struct ParsedHost {
  UrlHostKind kind;
  std::string text;
};

std::optional<ParsedHost> parse_host(std::u32string_view buffer) {
  if (!buffer.empty() && buffer.front() == '[') {
    if (buffer.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(buffer.substr(1, buffer.size() - 2));
    if (!v6) return std::nullopt;
    return ParsedHost{UrlHostKind::ipv6, std::move(*v6)};
  }
  std::string raw;
  for (const char32_t c : buffer) append_utf8(raw, c);
  // Escapes are decoded before any check, so "ex%41mple.com" is judged as "example.com" and an
  // escaped slash meets the forbidden characters below.
  const std::string decoded = percent_decode(raw);
  // Only ASCII domains without punycode labels: there lowering is the whole
  // of the standard's domain-to-ASCII step. Anything else is refused.
  std::string domain;
  domain.reserve(decoded.size());
  for (const char ch : decoded) {
    if (static_cast<unsigned char>(ch) >= 0x80) return std::nullopt;
    domain += static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
  }
  for (const auto label : split_dots(domain))
    if (label.substr(0, 4) == "xn--") return std::nullopt;
  if (domain.empty()) return std::nullopt;
  for (const char ch : domain)
    if (is_forbidden_domain_code_point(ch)) return std::nullopt;
  if (ends_in_a_number(domain)) {
    auto v4 = parse_ipv4(domain);
    if (!v4) return std::nullopt;
    return ParsedHost{UrlHostKind::ipv4, std::move(*v4)};
  }
  return ParsedHost{UrlHostKind::domain, std::move(domain)};
}

// --- Paths ---------------------------------------------------------------

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Path segments keep a written "%2e" as it is, so the escaped spellings have to be recognised as
// dots here and in is_double_dot.
bool is_single_dot(std::string_view s) noexcept { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The steps of parse_url, in the order an address passes them. There is none for relative, file or
// opaque addresses, as those do not get past the scheme.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  path_start,
  path,
  query,
  fragment,
};

}  // namespace

// Reads a decimal size from 1 to 4294967295, with one leading '+' allowed: "+64" gives 64 and
// "007" gives 7. The limit is tested after each digit, so the 64-bit value cannot overflow however
// long the text is.
std::optional<std::uint32_t> parse_image_size(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Many requested sizes share one bucket and so one cached file. Everything above
// IMAGE_BUCKET_MEDIUM gets IMAGE_BUCKET_LARGE, even a size larger than that.
std::uint32_t image_size_bucket(std::uint32_t size) noexcept {
  if (size <= IMAGE_BUCKET_SMALL) return IMAGE_BUCKET_SMALL;
  if (size <= IMAGE_BUCKET_MEDIUM) return IMAGE_BUCKET_MEDIUM;
  return IMAGE_BUCKET_LARGE;
}

// Validity is checked after decoding, because escapes can put together bytes that are not UTF-8
// even when the escaped text is plain ASCII.
std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out = percent_decode(text);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Parses an absolute address one code point at a time. A state that must not consume its character
// steps p back by one, and the loop's increment then shows the same character to the next state.
// This also holds at the end marker, which is how the last states get to finish their part.
std::optional<Url> parse_url(std::string_view text) {
  auto points = code_points(text);
  if (!points) return std::nullopt;
  std::u32string input;
  {
    std::size_t begin = 0;
    std::size_t end = points->size();
    while (begin < end && (*points)[begin] <= 0x20) ++begin;
    while (end > begin && (*points)[end - 1] <= 0x20) --end;
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so the
    // states below need no case for them.
    for (std::size_t i = begin; i < end; ++i) {
      const char32_t c = (*points)[i];
      if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
  }

  Url url;
  State state = State::scheme_start;
  std::u32string buffer;
  std::string encoded;  // the path and query buffers, escaped as they fill
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const std::size_t size = input.size();
  // Moves the collected host into url and clears the buffer, which the port state goes on to fill.
  // False means that the whole address is refused.
  const auto take_host = [&] {
    auto host = parse_host(buffer);
    if (!host) return false;
    url.host_kind = host->kind;
    url.host = std::move(host->text);
    buffer.clear();
    return true;
  };
  // `p` runs one past the end: that position is the end-of-input marker.
  for (std::size_t p = 0; p <= size; ++p) {
    const char32_t c = p < size ? input[p] : kEof;
    switch (state) {
      case State::scheme_start:
        if (!is_ascii_alpha(c)) return std::nullopt;
        buffer += ascii_lower(c);
        state = State::scheme;
        break;
      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          for (const char32_t s : buffer) url.scheme += static_cast<char>(s);
          buffer.clear();
          // Stopping here for an unknown scheme is also what allows the port state to dereference
          // default_port without a check.
          if (!default_port(url.scheme)) return std::nullopt;
          state = State::special_authority_slashes;
        } else {
          return std::nullopt;
        }
        break;
      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && p + 1 < size && input[p + 1] == '/')
          ++p;
        else
          --p;
        break;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;
      case State::authority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the user info, so it is put back in escaped
          // form: "a@b@h" gives the user name "a%40b" and the host h.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (const char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Whatever followed the last '@' was really the host and port. p goes back to just
          // before it, and the loop's increment lands on its first character, to be read again by
          // the host state.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += c;
        }
        break;
      case State::host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty() || !take_host()) return std::nullopt;
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          --p;
          if (buffer.empty() || !take_host()) return std::nullopt;
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::port:
        if (is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (port != *default_port(url.scheme)) url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::path_start:
        state = State::path;
        if (c != '/' && c != '\\') --p;
        break;
      case State::path:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const bool slash = c == '/' || c == '\\';
          if (is_double_dot(encoded)) {
            if (!url.path.empty()) url.path.pop_back();
            // Dots at the end of a path still name a folder, so an empty segment keeps the closing
            // slash: "/a/b/.." becomes "/a/". Going up from an empty path has no effect.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(encoded)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(encoded);
          }
          encoded.clear();
          if (c == '?') {
            // Created even if nothing follows, since an empty query differs from none: the '?' is
            // written back by serialize_url.
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_encoded(encoded, c, EncodeSet::path);
        }
        break;
      case State::query:
        if (c == kEof || c == '#') {
          *url.query += encoded;
          encoded.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_encoded(encoded, c, EncodeSet::special_query);
        }
        break;
      case State::fragment:
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::fragment);
        break;
    }
  }
  // Input that ended inside the scheme never named one.
  if (url.scheme.empty()) return std::nullopt;
  return url;
}

std::string serialize_url(const Url& url) {
  std::string out = url.scheme;
  out += "://";
  if (!url.username.empty() || !url.password.empty()) {
    out += url.username;
    if (!url.password.empty()) {
      out += ':';
      out += url.password;
    }
    out += '@';
  }
  out += url.host;
  if (url.port) {
    out += ':';
    out += std::to_string(*url.port);
  }
  for (const auto& segment : url.path) {
    out += '/';
    out += segment;
  }
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

// The host must equal source_host exactly. Parsed hosts are in lower case, so a source_host with
// capitals matches nothing, and an empty one refuses every address. Requiring the domain kind
// rules out IP addresses, even if source_host is one.
bool is_allowed_image_host(const Url& url, std::string_view source_host) noexcept {
  return url.scheme == "https" && !url.port && url.username.empty() && url.password.empty() &&
         url.host_kind == UrlHostKind::domain && !source_host.empty() && url.host == source_host;
}

// SHA-256 over bucket and address, written as 64 lower-case hex digits.
std::string image_cache_key(std::uint32_t bucket, std::string_view href) {
  std::string text = std::to_string(bucket);
  // The line break keeps the two parts apart. Without it bucket 12 with "3x" and bucket 123 with
  // "x" would hash the same text.
  text += '\n';
  text += href;
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return {};
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  for (const unsigned char b : digest) {
    key += kLowerHex[b >> 4];
    key += kLowerHex[b & 15];
  }
  return key;
}

std::string image_cache_file_name(std::string_view key) {
  std::string name(key);
  name += ".img";
  return name;
}

std::optional<ImageRequest> parse_image_request(std::string_view path, std::string_view source_host) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto size = parse_image_size(path.substr(0, slash));
  if (!size) return std::nullopt;
  const auto decoded = percent_decode_utf8(path.substr(slash + 1));
  if (!decoded) return std::nullopt;
  auto url = parse_url(*decoded);
  if (!url || !is_allowed_image_host(*url, source_host)) return std::nullopt;
  ImageRequest request;
  request.bucket = image_size_bucket(*size);
  // The href is built from the parsed address and not from the request's text, so what is
  // downloaded is what the host rule has judged, and spellings that normalise alike share a cache
  // key. It has to come before the move below, which empties url.
  request.href = serialize_url(*url);
  request.url = std::move(*url);
  return request;
}

}  // namespace zr::small_images
