#pragma once
// The desktop's clipboard, as far as the sign-in paste needs it: read its text
// within a deadline, and empty it. The Linux implementation must go through
// the toolkit's main loop, so a read may not answer at once; a fake stands in
// for tests.

#include <chrono>
#include <memory>

#include "common/secret_string.h"

namespace zr::platform {

struct ClipboardRead {
  enum class Kind {
    Text,    // `text` holds it
    NoText,  // nothing, or nothing that is UTF-8 text
    Failed,  // no answer within the deadline, or the read failed
  };
  Kind kind = Kind::Failed;
  // What the clipboard held; it may be a private key, so it is wiped.
  SecretString text;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual ClipboardRead read_text(std::chrono::milliseconds deadline) = 0;
  // Replaces the content with empty text; false when that did not happen.
  virtual bool set_empty() = 0;
};

// Holds what a test gives it and counts what is asked of it.
class FakeClipboard final : public Clipboard {
 public:
  ClipboardRead::Kind answer = ClipboardRead::Kind::Text;
  SecretString content;
  bool empties = true;
  int reads = 0;
  int empty_calls = 0;
  std::chrono::milliseconds last_deadline{0};

  ClipboardRead read_text(std::chrono::milliseconds deadline) override {
    ++reads;
    last_deadline = deadline;
    ClipboardRead out;
    out.kind = answer;
    if (answer == ClipboardRead::Kind::Text) out.text = content;
    return out;
  }
  bool set_empty() override {
    ++empty_calls;
    if (empties) content.clear();
    return empties;
  }
};

}  // namespace zr::platform
