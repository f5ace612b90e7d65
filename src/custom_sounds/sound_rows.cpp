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

// The store applies the window rule itself: a refused list is an empty one.
std::optional<cmd::Answer> store_rule(const cmd::Call&) { return std::nullopt; }

}  // namespace

void register_custom_sound_rows(cmd::CommandTable& table, SoundStore& store) {
  cmd::Row put;
  put.args = {{"name", cmd::ArgType::Text}, {"bytes", cmd::ArgType::ByteList}};
  put.rule = cmd::rule_main_or_market;
  put.body = [&store](const cmd::Call& call) -> cmd::Answer {
    const auto bytes = call.args.bytes("bytes");
    auto meta = store.put(call.caller.label, call.args.text("name"), bytes);
    if (!meta) return fail(meta.error());
    return json_answer(sound_meta_to_json(*meta));
  };
  (void)table.set(cmd::CommandId::custom_sound_put, std::move(put));

  cmd::Row list;
  list.rule = store_rule;
  list.body = [&store](const cmd::Call& call) -> cmd::Answer {
    return json_answer(sound_list_to_json(store.list(call.caller.label)));
  };
  (void)table.set(cmd::CommandId::custom_sound_list, std::move(list));

  cmd::Row remove;
  remove.args = {{"id", cmd::ArgType::Text}};
  remove.rule = cmd::rule_main_or_market;
  remove.body = [&store](const cmd::Call& call) -> cmd::Answer {
    if (auto st = store.remove(call.caller.label, call.args.text("id")); !st) return fail(st.error());
    return json::Value();
  };
  (void)table.set(cmd::CommandId::custom_sound_delete, std::move(remove));
}

}  // namespace zr::sounds
