/*
 * Answers a paste request by passing it through gates in a fixed order: no session, an active
 * calling window, a readable clipboard, then the key check. The clipboard is not touched until the
 * session and window gates have passed, and it is emptied only after a key was found.
 */
#include "clipboard_paste/clipboard_rows.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "clipboard_paste/paste_check.h"

namespace zr::clipboard_paste {
namespace {

cmd::Answer paste_answer(const ClipboardRowsDeps& deps, const cmd::Call& call) {
  if (deps.auth_session_set && deps.auth_session_set()) return fail(std::string(kRestricted));
  // A missing window check refuses the call, whereas a missing session check is skipped.
  if (!deps.window_is_active) return fail(std::string(kRestricted));
  const auto active = deps.window_is_active(call.caller.label);
  if (!active) return fail(active.error());
  if (!*active) return fail(std::string(kRestricted));

  if (!deps.clipboard) return fail(std::string(kUnreadable));
  const platform::ClipboardRead read = deps.clipboard->read_text(deps.read_deadline);
  if (read.kind == platform::ClipboardRead::Kind::Failed) return fail(std::string(kUnreadable));
  // A read that gives no text counts as empty, which ends in a null "text" and not in an error.
  const std::string_view text = read.kind == platform::ClipboardRead::Kind::Text ? read.text.view() : "";

  auto checked = check_pasted_text(text);
  if (!checked) return fail(checked.error());
  if (!checked->has_value()) return json::Value{{"text", nullptr}, {"cleared", false}};
  // Emptied only once the text is known to be a key.
  const bool cleared = call.args.boolean("clear") && deps.clipboard->set_empty();
  // The page needs the key itself; this copy lives only until the bridge has sent it.
  return json::Value{{"text", std::string((*checked)->view())}, {"cleared", cleared}};
}

}  // namespace

cmd::RowList clipboard_rows(ClipboardRowsDeps deps) {
  // Copies of the row's body share this one set of dependencies, which lives as long as any of
  // them.
  auto shared = std::make_shared<ClipboardRowsDeps>(std::move(deps));
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::clipboard_read_for_paste,
      .args = {{"clear", cmd::ArgType::Boolean}},
      .rule = cmd::RuleKind::Main,
      .run = cmd::RunMode::Task,
      .body = [shared](const cmd::Call& call) { return paste_answer(*shared, call); },
  });
  return rows;
}

}  // namespace zr::clipboard_paste
