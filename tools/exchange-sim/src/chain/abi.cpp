/*
 * Encodes and decodes contract call data as 32-byte big-endian words. Writer::finish lays out
 * arguments as a head of fixed words and offsets followed by the tails, and encode_bytes and
 * encode_words produce such tails. Reader goes the other way: tail turns an offset word into a
 * position, which bytes_at or words_at then reads. Reads past the end of the data give nullopt.
 */
#include "chain/abi.h"

#include "signer/signer.h"

namespace zr::sim::abi {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append(Bytes& out, const Bytes32& w) { out.insert(out.end(), w.begin(), w.end()); }

// Rounds the length up to a multiple of 32 with zeros: 33 bytes become 64, and empty stays empty.
Bytes padded(const Bytes& b) {
  Bytes out = b;
  out.resize((b.size() + 31) / 32 * 32, 0);
  return out;
}

}  // namespace

// The first four bytes of the signature's hash, as eight lower-case digits without "0x", the form
// selector_hex also returns.
std::string selector(std::string_view signature) {
  const Bytes32 h = auth::keccak(signature);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    out.push_back(kHex[h[static_cast<std::size_t>(i)] >> 4]);
    out.push_back(kHex[h[static_cast<std::size_t>(i)] & 15]);
  }
  return out;
}

std::optional<Bytes> parse_hex(std::string_view text) {
  // Strictly "0x" + pairs: the signer's decoder alone would also take bare or trimmed hex.
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
      text.find_first_of(" \t\r\n") != std::string_view::npos)
    return std::nullopt;
  return zr::signer::decode_hex_payload(text);
}

std::string hex(const Bytes& bytes) {
  std::string out = "0x";
  out.reserve(2 + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Bytes32 word_of(std::uint64_t v) { return auth::uint256(v); }

Bytes32 word_of(const Address& a) {
  Bytes32 w{};
  std::copy(a.begin(), a.end(), w.begin() + 12);
  return w;
}

Bytes32 word_of_bool(bool b) { return auth::uint256(b ? 1 : 0); }

Bytes32 max_word() {
  Bytes32 w;
  w.fill(0xff);
  return w;
}

// Values above INT64_MAX are refused instead of cut short, so a huge offset or length cannot pass
// for a small one.
std::optional<std::int64_t> small_int(const Bytes32& w) {
  for (std::size_t i = 0; i < 24; ++i)
    if (w[i] != 0) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 24; i < 32; ++i) v = v << 8 | w[i];
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Drops the upper 12 bytes unseen; Reader::address is the variant that insists they are zero.
Address address_of(const Bytes32& w) {
  Address a{};
  std::copy(w.begin() + 12, w.end(), a.begin());
  return a;
}

std::optional<Bytes32> padded_bytes32(std::string_view text) {
  // At most 64 digits, so the decoded bytes never exceed the 32 that the copy below has room for.
  if (text.size() < 3 || text.size() > 66 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::string digits(text.substr(2));
  // An odd count gets a leading zero to form pairs: "0x1" becomes "01" and ends up in the last
  // byte of the word.
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  auto b = parse_hex("0x" + digits);
  if (!b) return std::nullopt;
  Bytes32 w{};
  std::copy(b->begin(), b->end(), w.begin() + static_cast<std::ptrdiff_t>(32 - b->size()));
  return w;
}

std::string Reader::selector_hex() const {
  if (!has_selector()) return {};
  return hex(Bytes(data_.begin(), data_.begin() + 4)).substr(2);
}

// `base` counts bytes while `index` counts words from there. The whole word must be present; a
// short last one is not filled up.
std::optional<Bytes32> Reader::word(std::size_t index, std::size_t base) const {
  const std::size_t at = base + 32 * index;
  if (at + 32 > data_.size()) return std::nullopt;
  Bytes32 w;
  std::copy(data_.begin() + static_cast<std::ptrdiff_t>(at), data_.begin() + static_cast<std::ptrdiff_t>(at + 32),
            w.begin());
  return w;
}

std::optional<Address> Reader::address(std::size_t index, std::size_t base) const {
  auto w = word(index, base);
  if (!w) return std::nullopt;
  for (std::size_t i = 0; i < 12; ++i)
    if ((*w)[i] != 0) return std::nullopt;
  return address_of(*w);
}

// The stored offset is relative to `base`, but the result is a position in the whole data. An
// offset to the very end is accepted here, and the read that follows then fails.
std::optional<std::size_t> Reader::tail(std::size_t index, std::size_t base) const {
  auto w = word(index, base);
  if (!w) return std::nullopt;
  auto offset = small_int(*w);
  if (!offset || static_cast<std::size_t>(*offset) + base > data_.size()) return std::nullopt;
  return base + static_cast<std::size_t>(*offset);
}

std::optional<Bytes> Reader::bytes_at(std::size_t pos) const {
  auto len_word = word(0, pos);
  if (!len_word) return std::nullopt;
  auto len = small_int(*len_word);
  // Only the stated length has to be present; the zero padding after it is not examined.
  if (!len || pos + 32 + static_cast<std::size_t>(*len) > data_.size()) return std::nullopt;
  return Bytes(data_.begin() + static_cast<std::ptrdiff_t>(pos + 32),
               data_.begin() + static_cast<std::ptrdiff_t>(pos + 32 + static_cast<std::size_t>(*len)));
}

std::optional<std::vector<Bytes32>> Reader::words_at(std::size_t pos) const {
  auto len_word = word(0, pos);
  if (!len_word) return std::nullopt;
  auto len = small_int(*len_word);
  // The cap limits the work a claimed length can cause. Each word is still checked against the
  // data as it is read.
  if (!len || *len > 4096) return std::nullopt;
  std::vector<Bytes32> out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(*len); ++i) {
    auto w = word(i, pos + 32);
    if (!w) return std::nullopt;
    out.push_back(*w);
  }
  return out;
}

Bytes Writer::finish() const {
  Bytes head, tails;
  // Every slot takes one word in the head whatever its kind, so the offsets are known before the
  // tails are written. With one plain and one dynamic slot the head is 64 bytes, and the first
  // offset is 64.
  const std::size_t head_size = 32 * head_.size();
  for (const Slot& s : head_) {
    if (s.is_dynamic) {
      append(head, word_of(head_size + tails.size()));
      tails.insert(tails.end(), s.tail.begin(), s.tail.end());
    } else {
      append(head, s.word);
    }
  }
  head.insert(head.end(), tails.begin(), tails.end());
  return head;
}

Bytes encode_bytes(const Bytes& b) {
  Bytes out;
  append(out, word_of(b.size()));
  // The length word holds the unpadded size, so three bytes encode to 32 + 32 = 64.
  const Bytes p = padded(b);
  out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes encode_words(const std::vector<Bytes32>& words) {
  Bytes out;
  append(out, word_of(words.size()));
  for (const Bytes32& w : words) append(out, w);
  return out;
}

// Four selector bytes, then the reason as a single dynamic argument. "abc" gives 4 + 32 (offset) +
// 32 (length) + 32 (text) = 100 bytes.
Bytes error_data(std::string_view reason) {
  Bytes out = *parse_hex("0x08c379a0");
  Writer w;
  w.dynamic(encode_bytes(Bytes(reason.begin(), reason.end())));
  const Bytes body = w.finish();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes panic_data(std::uint64_t code) {
  Bytes out = *parse_hex("0x4e487b71");
  // The code is a plain word, so no offset is needed and the result is always 36 bytes.
  append(out, word_of(code));
  return out;
}

}  // namespace zr::sim::abi
