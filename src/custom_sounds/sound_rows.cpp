/*
 * Maps three page commands onto one store: each body passes the caller's window label with the
 * arguments, and the store checks that label itself. A store error becomes a failed answer with
 * the store's own text; put and list answer with JSON text, delete with null.
 */
#include "custom_sounds/sound_rows.h"

#include <nlohmann/json.hpp>

namespace zr::sounds {

namespace {

// Records go out as our own text, in sound_meta_to_json's field order. Our
// own text always parses: the fallback code is never expected.
cmd::Answer json_answer(std::string text) {
  auto answer = cmd::json_text_answer(std::move(text));
  if (!answer) return fail(std::string(kWriteFailed));
  return answer;
}

}  // namespace

cmd::RowList custom_sound_rows(SoundStore* store) {
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::custom_sound_put,
      .args = {{"name", cmd::ArgType::Text}, {"bytes", cmd::ArgType::ByteList}},
      .rule = cmd::RuleKind::MainOrMarket,
      .body = [store](const cmd::Call& call) -> cmd::Answer {
        const auto bytes = call.args.bytes("bytes");
        // The answer carries the record as stored, so the page learns the id made from the bytes
        // and the cleaned name.
        auto meta = store->put(call.caller.label, call.args.text("name"), bytes);
        if (!meta) return fail(meta.error());
        return json_answer(sound_meta_to_json(*meta));
      },
  });
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::custom_sound_list,
      .args = {},
      .rule = cmd::RuleKind::MainOrMarketElseEmptyList,
      .body = [store](const cmd::Call& call) -> cmd::Answer {
        return json_answer(sound_list_to_json(store->list(call.caller.label)));
      },
  });
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::custom_sound_delete,
      .args = {{"id", cmd::ArgType::Text}},
      .rule = cmd::RuleKind::MainOrMarket,
      .body = [store](const cmd::Call& call) -> cmd::Answer {
        // An id the index does not list is a success in the store, so deleting twice answers null
        // both times.
        if (auto st = store->remove(call.caller.label, call.args.text("id")); !st) return fail(st.error());
        return json::Value();
      },
  });
  return rows;
}

}  // namespace zr::sounds
