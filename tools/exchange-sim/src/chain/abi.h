#pragma once
// The little of the contract ABI the chain stand-in and the relayer read and
// write: 32-byte words, addresses, byte strings and dynamic arrays, over call
// data given as "0x" hex text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/eip712.h"

namespace zr::sim::abi {

using auth::Address;
using auth::Bytes32;
using Bytes = std::vector<std::uint8_t>;

// The first four bytes of keccak256 of a function signature, as 8 hex digits.
std::string selector(std::string_view signature);

// "0x" + whole bytes of hex, either case.
std::optional<Bytes> parse_hex(std::string_view text);
std::string hex(const Bytes& bytes);

Bytes32 word_of(std::uint64_t v);
Bytes32 word_of(const Address& a);
Bytes32 word_of_bool(bool b);
// 2^256 - 1.
Bytes32 max_word();
// A word that fits in 63 bits, or none.
std::optional<std::int64_t> small_int(const Bytes32& w);
Address address_of(const Bytes32& w);
// Left-pads a short "0x" hex text (a condition id given shorter) to 32 bytes.
std::optional<Bytes32> padded_bytes32(std::string_view text);

// Reads the arguments after a 4-byte selector.
class Reader {
 public:
  explicit Reader(const Bytes& call) : data_(call) {}
  bool has_selector() const { return data_.size() >= 4; }
  std::string selector_hex() const;
  // The n-th head word of the arguments (after the selector, at `base`).
  std::optional<Bytes32> word(std::size_t index, std::size_t base = 4) const;
  std::optional<Address> address(std::size_t index, std::size_t base = 4) const;
  // A dynamic argument whose offset is the n-th head word: its position.
  std::optional<std::size_t> tail(std::size_t index, std::size_t base = 4) const;
  // bytes at a position (length word then the bytes).
  std::optional<Bytes> bytes_at(std::size_t pos) const;
  // uint256[] / address[] at a position: the words.
  std::optional<std::vector<Bytes32>> words_at(std::size_t pos) const;
  const Bytes& data() const { return data_; }

 private:
  const Bytes& data_;
};

// Builds an answer: heads then tails, as the ABI lays out a tuple.
class Writer {
 public:
  void word(const Bytes32& w) { head_.push_back({w, {}, false}); }
  void dynamic(Bytes tail) { head_.push_back({{}, std::move(tail), true}); }
  Bytes finish() const;

 private:
  struct Slot {
    Bytes32 word;
    Bytes tail;
    bool is_dynamic;
  };
  std::vector<Slot> head_;
};

// The tail encodings of dynamic values.
Bytes encode_bytes(const Bytes& b);
Bytes encode_words(const std::vector<Bytes32>& words);
// Error(string) and Panic(uint256) revert data.
Bytes error_data(std::string_view reason);
Bytes panic_data(std::uint64_t code);

}  // namespace zr::sim::abi
