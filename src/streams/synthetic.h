#pragma once
// Stream lines of a window's own making, delivered to every window as its
// "stream-data" event and echoed to the console with a tag per line.

#include <string>
#include <string_view>

#include "common/result.h"
#include "streams/delivery.h"
#include "streams/manager.h"

namespace zr::streams {

inline constexpr std::string_view kEmptyStreamPayload = "Empty stream payload";
inline constexpr std::string_view kSyntheticEmitted = "Synthetic stream payload emitted.";

struct LineTag {
  std::string_view tag;     // "ERROR:synthetic", "HEARTBEAT", "ORDER" or "MARKET"
  std::string_view colour;  // the escape sequence
};

// The console tag of one line: heartbeats, errors, order traffic (the user
// channel or an order-like kind), everything else market data; a line that is
// not one JSON value is an error.
LineTag synthetic_line_tag(std::string_view line);

// The caller has passed the signing-window rule. Main thread. Stats windows
// are left out: they host outside widgets and never read stream data.
Result<std::string> emit_ridivedaza_stream_data(StreamWindows& windows, std::string_view payload,
                                                StreamConsole& console = stream_console());

}  // namespace zr::streams
