/*
 * Turns what passes through a stream channel into text and counters that can be shown in
 * diagnostics. Lengths and cuts are found by scanning UTF-8 bytes and skipping continuation bytes,
 * so multi-byte characters stay whole. record_frame_stats() ties the clock and preview helpers to
 * a channel's record, while the two credential functions stand apart and keep no state.
 */
#include "streams/diag.h"

namespace zr::streams {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string count_form(std::size_t chars) { return "<" + std::to_string(chars) + " chars>"; }

// Byte offset where character number `index` begins (text.size() past the end).
std::size_t char_offset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen++ == index) return i;
  }
  return text.size();
}

}  // namespace

std::uint64_t unix_ms(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A negative count would wrap to a huge value in the unsigned type.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string frame_preview(std::string_view frame) {
  if (frame.size() <= kPreviewBytes) return std::string(frame);
  // The text is longer than 200 bytes here, so frame[200] exists. If a three-byte character starts
  // at byte 199, byte 200 is a continuation and the cut moves back to 199.
  std::size_t cut = kPreviewBytes;
  while (cut > 0 && is_continuation(frame[cut])) --cut;
  std::string preview(frame.substr(0, cut));
  preview.append(kTruncatedMark);
  return preview;
}

void record_frame_stats(GuardedRegistry& registry, std::string_view scope, std::string_view channel,
                        std::string_view frame, std::chrono::system_clock::time_point now) {
  const auto at = unix_ms(now);
  registry.with([&](StreamRegistry& reg) {
    auto it = reg.scopes.find(std::string(scope));
    if (it == reg.scopes.end()) return;
    ChannelDiag& diag = channel == "user" ? it->second.user_diag : it->second.market_diag;
    ++diag.frames_received;
    diag.last_frame_at_unix_ms = at;
    // The counter has already been raised, so frames 1, 100 and 200 are copied and frame 101 is
    // not.
    if (diag.frames_received == 1 || diag.frames_received % 100 == 0) diag.last_frame_preview = frame_preview(frame);
  });
}

std::string secret_preview(std::string_view text) {
  if (text.empty()) return "<empty>";
  std::size_t chars = count_chars(text);
  if (chars <= 8) return count_form(chars);
  std::string out(text.substr(0, char_offset(text, 4)));
  out.append("...");
  // For "abcdefghi", chars is 9 and the tail starts at character 5, giving "abcd...fghi (len=9)".
  out.append(text.substr(char_offset(text, chars - 4)));
  out.append(" (len=").append(std::to_string(text.size())).append(")");
  return out;
}

std::string redact_secret(std::string_view text) {
  if (text.empty()) return "<empty>";
  return count_form(count_chars(text));
}

}  // namespace zr::streams
