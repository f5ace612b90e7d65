// The record's JSON, written and read by hand so that no general-purpose JSON
// value ever holds a secret: every text goes straight into a SecretString.
#include <array>
#include <optional>

#include "platform/credential_store.h"
#include "secrets_bundle/secrets_bundle.h"

namespace zr::secrets {

namespace {

// skip_value recurses through members and elements, so this bounds the stack that nested input can
// use. The outermost value has depth 0.
constexpr std::size_t kMaxSkipDepth = 64;

void append_escaped(SecretString& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (b < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The lead byte carries the top bits and each following byte six more. U+20AC takes the three-byte
// branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC. The caller rejects lone surrogates and
// joins pairs, so cp is at most 0x10FFFF and four bytes are enough.
void append_utf8(SecretString& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A strict reader of exactly the record's shape. Failure reasons name the
// fault and the member, never a value.
class Reader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit Reader(std::string_view text) : s_(text) {}

  Result<SecretsBundle> bundle() {
    // Checked once for the whole input, which lets string() copy raw bytes without looking at them
    // again.
    if (!platform::is_valid_utf8(s_)) return fail("not UTF-8");
    SecretsBundle b;
    skip_ws();
    Status st = at('{') ? object_form(b) : at('[') ? array_form(b) : Status(fail("not an object"));
    if (!st) return fail(st.error());
    skip_ws();
    // Without this a second value after the record, as in {} {}, would be silently ignored.
    if (i_ != s_.size()) return fail("text after the record");
    return b;
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // White space is skipped even when c is not found, but the character found instead stays unread,
  // so a caller can go on to try another one.
  bool consume(char c) {
    skip_ws();
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  // Moves on only when the whole word matches; near the end substr returns a shorter piece, which
  // compares unequal. What follows the word is not looked at: nullx passes here and fails when the
  // caller next wants a comma or a closing bracket.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Calls `member` for each "name": value; `member` reads the value.
  template <class F>
  Status members(F&& member) {
    if (!consume('{')) return fail("expected an object");
    // The empty object is settled before the loop, because the loop demands a name after each
    // comma. That is also why a trailing comma, as in {"pk":null,}, fails.
    if (consume('}')) return {};
    for (;;) {
      skip_ws();
      SecretString name;
      if (Status st = string(name); !st) return st;
      if (!consume(':')) return fail("expected ':'");
      if (Status st = member(name.view()); !st) return st;
      if (consume(',')) continue;
      if (consume('}')) return {};
      return fail("expected ',' or '}'");
    }
  }

  // Calls `element` for each value of an array, with its index.
  template <class F>
  Status elements(F&& element) {
    if (!consume('[')) return fail("expected an array");
    if (consume(']')) return {};
    for (std::size_t index = 0;; ++index) {
      if (Status st = element(index); !st) return st;
      if (consume(',')) continue;
      if (consume(']')) return {};
      return fail("expected ',' or ']'");
    }
  }

  // The position in this list is the member's index: object_form looks it up, array_form counts it
  // and field() switches on it. A member added or moved here must change in field() too, and
  // moving one changes what the array form means.
  static constexpr std::array<std::string_view, 6> kFields = {"pk",         "session",     "refresh",
                                                              "ridi_token", "relayer_key", "relayer_keys"};

  Status field(SecretsBundle& b, std::size_t index) {
    switch (index) {
      case 0:
        return optional_text(b.pk);
      case 1:
        return optional_text(b.session);
      case 2:
        return optional_text(b.refresh);
      case 3:
        return optional_text(b.ridi_token);
      case 4:
        return optional_text(b.relayer_key);
      // Index 5; both callers keep the index below kFields.size().
      default:
        return relayer_keys(b.relayer_keys);
    }
  }

  Status object_form(SecretsBundle& b) {
    std::array<bool, kFields.size()> seen{};
    return members([&](std::string_view name) -> Status {
      for (std::size_t k = 0; k < kFields.size(); ++k) {
        if (name != kFields[k]) continue;
        // Marks the name, not the filled field, so a second "pk" fails even when the first was
        // null.
        if (seen[k]) return fail("repeated member " + std::string(kFields[k]));
        seen[k] = true;
        return field(b, k);
      }
      // Unknown names are read past rather than refused, but their values must still be
      // well-formed JSON.
      return skip_value(0);
    });
  }

  // Nothing writes this form, but it is accepted: the members in order.
  Status array_form(SecretsBundle& b) {
    // A shorter array passes and leaves the later members unset; [] gives an empty bundle, while a
    // seventh value fails.
    return elements([&](std::size_t index) -> Status {
      if (index >= kFields.size()) return fail("more values than members");
      return field(b, index);
    });
  }

  // For a fresh bundle null means the same as a missing member, because out is left untouched. An
  // empty string is different: it gives a text that is present and has no characters.
  Status optional_text(std::optional<SecretString>& out) {
    skip_ws();
    if (literal("null")) return {};
    if (!at('"')) return fail("a text member of the wrong type");
    SecretString text;
    if (Status st = string(text); !st) return st;
    out = std::move(text);
    return {};
  }

  // Unlike the text members this one may not be null; a record without keys has an empty array or
  // no member at all.
  Status relayer_keys(std::vector<WalletRelayerKey>& out) {
    skip_ws();
    if (!at('[')) return fail("relayer_keys is not an array");
    return elements([&](std::size_t) -> Status {
      WalletRelayerKey entry;
      if (Status st = wallet_relayer_key(entry); !st) return st;
      out.push_back(std::move(entry));
      return {};
    });
  }

  // Accepts an entry as the pair [address, key] or as an object with those names in either order.
  // The optionals tell a missing member from an empty one, and in the object form they also reveal
  // a repeat.
  Status wallet_relayer_key(WalletRelayerKey& out) {
    skip_ws();
    std::optional<SecretString> address;
    std::optional<SecretString> key;
    if (at('[')) {
      Status st = elements([&](std::size_t index) -> Status {
        if (index > 1) return fail("a relayer key entry of the wrong length");
        return required_text(index == 0 ? address : key);
      });
      if (!st) return st;
    } else {
      Status st = members([&](std::string_view name) -> Status {
        if (name == "address") return address ? Status(fail("repeated member address")) : required_text(address);
        if (name == "key") return key ? Status(fail("repeated member key")) : required_text(key);
        return skip_value(0);
      });
      if (!st) return st;
    }
    // Catches what both forms let through: an empty or one-element array, and an object lacking
    // one of the names.
    if (!address || !key) return fail("a relayer key entry without address or key");
    out.address = std::string(address->view());
    out.key = std::move(*key);
    return {};
  }

  Status required_text(std::optional<SecretString>& out) {
    skip_ws();
    if (!at('"')) return fail("a relayer key entry member of the wrong type");
    // Filled before the text is read, so that the repeat check in wallet_relayer_key sees the
    // member as present.
    out.emplace();
    return string(*out);
  }

  // At the opening quote.
  Status string(SecretString& out) {
    if (!at('"')) return fail("expected a string");
    ++i_;
    while (i_ < s_.size()) {
      // The index moves past each byte as it is taken, so on success it stands just after the
      // closing quote.
      const char c = s_[i_++];
      if (c == '"') return {};
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A text that ends right after a backslash leaves the loop and is reported as unterminated.
      if (i_ >= s_.size()) break;
      switch (s_[i_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return fail("a bad \\u escape");
          if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail("a lone surrogate");
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (!literal("\\u")) return fail("a lone surrogate");
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail("a lone surrogate");
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, *cp);
          break;
        }
        default:
          return fail("a bad escape");
      }
    }
    return fail("an unterminated string");
  }

  std::optional<char32_t> hex4() {
    // The index never passes the end of the text, so this subtraction cannot wrap round.
    if (s_.size() - i_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<char32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  Status number() {
    if (at('-')) ++i_;
    // A leading zero stands alone, as JSON demands: in 01 the number ends after the 0, and the
    // caller then fails on the 1 where it wants a comma or closing bracket.
    if (at('0'))
      ++i_;
    else if (!digits())
      return fail("a bad number");
    if (at('.')) {
      ++i_;
      if (!digits()) return fail("a bad number");
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return fail("a bad number");
    }
    return {};
  }

  // Reads past a value of a member this record does not know.
  Status skip_value(std::size_t depth) {
    if (depth > kMaxSkipDepth) return fail("nested too deeply");
    skip_ws();
    if (at('{')) return members([&](std::string_view) { return skip_value(depth + 1); });
    if (at('[')) return elements([&](std::size_t) { return skip_value(depth + 1); });
    if (at('"')) {
      // The string is decoded although it is dropped, so a bad escape inside an unknown member
      // still fails the record.
      SecretString ignored;
      return string(ignored);
    }
    if (literal("true") || literal("false") || literal("null")) return {};
    if (at('-') || (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')) return number();
    return fail("expected a value");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// Tests presence only: a text that is set but has no characters makes the bundle non-empty.
bool SecretsBundle::empty() const {
  return !pk && !session && !refresh && !ridi_token && !relayer_key && relayer_keys.empty();
}

// Absent members are left out instead of being written as null. Text that is not UTF-8 is refused
// here, because the reader would otherwise reject the whole record later.
Result<SecretString> write_bundle_json(const SecretsBundle& b) {
  SecretString out;
  // Sized once up front so the text is built in one block.
  std::size_t estimate = 96;
  // The 24 covers a member's name and punctuation: for relayer_key, the longest of the five, that
  // is 11 letters, four quotes, a colon and a comma, 17 in all.
  for (const auto* f : {&b.pk, &b.session, &b.refresh, &b.ridi_token, &b.relayer_key}) {
    if (*f) estimate += (*f)->size() + 24;
  }
  for (const auto& e : b.relayer_keys) estimate += e.address.size() + e.key.size() + 32;
  out.reserve(estimate);

  // The first member opens the object and later ones are preceded by a comma, so absent members
  // need no special care.
  bool first = true;
  auto name = [&](std::string_view member) {
    out.push_back(first ? '{' : ',');
    first = false;
    out.push_back('"');
    out.append(member);
    out.append("\":");
  };
  auto text = [&](std::string_view member, const std::optional<SecretString>& field) -> Status {
    if (!field) return {};
    if (!platform::is_valid_utf8(field->view())) return fail("the " + std::string(member) + " text is not UTF-8");
    name(member);
    append_escaped(out, field->view());
    return {};
  };
  // A braced list is evaluated left to right, which fixes the order of the members. All five have
  // run before the first status is looked at; on a failure the partial text is discarded.
  for (const Status& st : {text("pk", b.pk), text("session", b.session), text("refresh", b.refresh),
                           text("ridi_token", b.ridi_token), text("relayer_key", b.relayer_key)}) {
    if (!st) return fail(st.error());
  }
  if (!b.relayer_keys.empty()) {
    name("relayer_keys");
    out.push_back('[');
    for (std::size_t k = 0; k < b.relayer_keys.size(); ++k) {
      const auto& e = b.relayer_keys[k];
      if (!platform::is_valid_utf8(e.address) || !platform::is_valid_utf8(e.key.view())) {
        return fail(std::string("a relayer key entry is not UTF-8"));
      }
      if (k > 0) out.push_back(',');
      out.append("{\"address\":");
      append_escaped(out, e.address);
      out.append(",\"key\":");
      append_escaped(out, e.key.view());
      out.push_back('}');
    }
    out.push_back(']');
  }
  // No member was written, so the opening brace is still due and an empty bundle becomes {}.
  if (first) out.push_back('{');
  out.push_back('}');
  return out;
}

Result<SecretsBundle> read_bundle_json(std::string_view text) { return Reader(text).bundle(); }

// Serialises the bundle for real, so names, punctuation and escapes count as well: a newline in a
// field adds two characters.
Result<std::size_t> measure_secrets_bundle(const SecretsBundle& bundle) {
  auto text = write_bundle_json(bundle);
  if (!text) return fail("Secrets bundle serialize failed: " + text.error());
  return platform::utf16_units(text->view());
}

}  // namespace zr::secrets
