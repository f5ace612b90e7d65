#pragma once
// clipboard_read_for_paste as a task row of the command table, for the main
// window only: the text of the clipboard when it is a private key, for the
// sign-in page's Paste button, and nothing else.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "common/result.h"
#include "platform/clipboard.h"

namespace zr::clipboard_paste {

struct ClipboardRowsDeps {
  std::shared_ptr<platform::Clipboard> clipboard;
  // Whether the window with this label is the active one; an unknown label
  // gives the shell's error text.
  std::function<Result<bool>(const std::string& label)> window_is_active;
  // Whether the stream service holds an API session (read under its lock):
  // a signed-in trader has no key to paste.
  std::function<bool()> auth_session_set;
  std::chrono::milliseconds read_deadline{500};
};

cmd::RowList clipboard_rows(ClipboardRowsDeps deps);

}  // namespace zr::clipboard_paste
