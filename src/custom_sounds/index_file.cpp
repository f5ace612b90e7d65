// The index reader works on parse events rather than a parsed value: a parsed
// object keeps only the last of two equal member names, and a repeated key
// inside one record must make the whole file invalid.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

#include "custom_sounds/sounds.h"

namespace zr::sounds {

namespace {

enum class Field { Id, Name, Ext, Mime, Bytes, AddedAt, Other };
constexpr std::array<std::string_view, 6> kFieldNames = {"id", "name", "ext", "mime", "bytes", "added_at"};

class IndexReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  SoundIndexMap index;

  bool null() override { return other_scalar(); }
  bool boolean(bool) override { return other_scalar(); }
  bool number_integer(number_integer_t) override { return other_scalar(); }  // negative
  bool number_float(number_float_t, const string_t&) override { return other_scalar(); }
  bool binary(binary_t&) override { return false; }

  bool number_unsigned(number_unsigned_t v) override {
    if (skip_depth_ > 0) return true;
    const auto field = take_field();
    if (!field) return false;
    if (*field == Field::Bytes)
      entry_.bytes = v;
    else if (*field == Field::AddedAt)
      entry_.added_at = v;
    else
      return *field == Field::Other;
    return true;
  }

  bool string(string_t& v) override {
    if (skip_depth_ > 0) return true;
    const auto field = take_field();
    if (!field) return false;
    switch (*field) {
      case Field::Id:
        entry_.id = std::move(v);
        return true;
      case Field::Name:
        entry_.name = std::move(v);
        return true;
      case Field::Ext:
        entry_.ext = std::move(v);
        return true;
      case Field::Mime:
        entry_.mime = std::move(v);
        return true;
      case Field::Other:
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    if (depth_ == 0) return ++depth_, true;
    if (depth_ == 1) return start_entry(false);
    return skip_ignored_value();
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    if (depth_ == 1) return start_entry(true);
    if (depth_ == 2) return skip_ignored_value();
    return false;  // the top level must be an object
  }

  bool key(string_t& k) override {
    if (skip_depth_ > 0) return true;
    if (depth_ == 1) {
      member_ = std::move(k);
      return true;
    }
    pending_ = Field::Other;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (k != kFieldNames[i]) continue;
      if (seen_[i]) return false;
      seen_[i] = true;
      pending_ = static_cast<Field>(i);
    }
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (depth_ == 2) return end_entry();
    --depth_;
    return true;
  }

  bool end_array() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    return end_entry();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool other_scalar() {
    if (skip_depth_ > 0) return true;
    const auto field = take_field();
    return field == Field::Other;
  }

  // The field a value inside a record belongs to: by its key, or by its
  // position in the array form. Nothing for a value that may not stand here.
  std::optional<Field> take_field() {
    if (depth_ != 2) return std::nullopt;
    if (in_array_) {
      if (position_ >= kFieldNames.size()) return std::nullopt;
      seen_[position_] = true;
      return static_cast<Field>(position_++);
    }
    const auto field = pending_;
    pending_.reset();
    return field;
  }

  // A container is only allowed as the value of a key the record ignores.
  bool skip_ignored_value() {
    if (in_array_ || pending_ != Field::Other) return false;
    pending_.reset();
    skip_depth_ = 1;
    return true;
  }

  bool start_entry(bool as_array) {
    ++depth_;
    in_array_ = as_array;
    position_ = 0;
    seen_ = {};
    pending_.reset();
    entry_ = SoundMeta{};
    return true;
  }

  bool end_entry() {
    --depth_;
    for (const bool s : seen_)
      if (!s) return false;
    in_array_ = false;
    index.insert_or_assign(member_, std::move(entry_));
    return true;
  }

  int depth_ = 0;       // 1 inside the top object, 2 inside a record
  int skip_depth_ = 0;  // > 0 inside an ignored value
  bool in_array_ = false;
  std::size_t position_ = 0;
  std::array<bool, 6> seen_{};
  std::optional<Field> pending_;
  std::string member_;
  SoundMeta entry_;
};

}  // namespace

SoundIndexMap parse_sound_index(std::string_view text) {
  IndexReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return {};
  return std::move(reader.index);
}

}  // namespace zr::sounds
