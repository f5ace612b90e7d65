// Property: any frame text, valid JSON or not, becomes whole lines ended by
// CR LF, and every line is one canonical JSON object that carries "_stream"
// and the frame's "_channel". The first byte of the input picks the channel.
// A frame with bytes that are not UTF-8, a lone surrogate escape, a nesting
// at the depth limit or a line break inside a string would break it if the
// converter passed the text through unchecked or let the writer throw.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "fuzz/fuzz_check.h"
#include "streams/stream_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<std::string_view, 3> kChannels = {"market", "user", "sports"};
  const std::string_view channel = kChannels[data[0] % kChannels.size()];
  const std::string_view frame(reinterpret_cast<const char*>(data) + 1, size - 1);

  const zr::streams::FrameLines out = zr::streams::frame_to_stream_lines(frame, channel);
  std::string_view rest = out.text;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, "every line ends with CR LF");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, "no line break inside a line");
    auto value = zr::json::parse_strict(line, zr::json::kStreamMaxDepth + 1);
    FUZZ_CHECK(value.ok(), "every line is strict JSON");
    FUZZ_CHECK(value->is_object(), "every line is an object");
    FUZZ_CHECK(zr::json::canonical(*value) == line, "every line is canonical");
    const auto stream = value->find("_stream");
    FUZZ_CHECK(stream != value->end() && stream->is_string(), "every line carries _stream");
    const auto tag = value->find("_channel");
    FUZZ_CHECK(tag != value->end() && *tag == std::string(channel), "every line carries its _channel");
  }
  return 0;
}
