#include "data_api.h"

#include <algorithm>
#include <set>

namespace zr::sim {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

double dollars(std::int64_t units) { return static_cast<double>(units) / kUnits; }
double price_of(int mills) { return mills / static_cast<double>(kPriceScale); }

// One fill of the wallet: its own side, token, price and size.
struct Fill {
  const Trade* trade;
  bool taker;
  std::string asset;
  bool yes;
  Side side;
  int price;
  std::int64_t size;
};

std::vector<Fill> fills_of(Trading& t, const Exchange& x, const std::string& wallet) {
  std::vector<Fill> out;
  for (const Trade* tr : t.engine().trades()) {
    const Market* m = x.market(tr->condition);
    if (!m) continue;
    const bool taker_yes = tr->asset == m->yes_token;
    if (tr->taker_address == wallet) {
      for (const MakerFill& f : tr->makers)
        out.push_back(
            {tr, true, tr->asset, taker_yes, tr->side, f.yes == taker_yes ? f.price : kPriceScale - f.price, f.size});
    }
    for (const MakerFill& f : tr->makers)
      if (!f.maker_address.empty() && f.maker_address == wallet)
        out.push_back({tr, false, f.asset, f.yes, f.side, f.price, f.size});
  }
  return out;
}

Json market_fields(const Exchange& x, const Market& m, bool yes) {
  const Event* ev = nullptr;
  for (const Event& e : x.scenario().events)
    if (e.id == m.event_id) ev = &e;
  return {{"title", m.gamma.value("question", m.slug)}, {"slug", m.slug},
          {"icon", m.gamma.value("icon", "")},          {"event_slug", ev ? ev->gamma.value("slug", "") : ""},
          {"outcome", m.outcomes[yes ? 0 : 1]},         {"outcome_index", yes ? 0 : 1}};
}

Json page(std::vector<Json> rows, long offset, long limit) {
  Json data = Json::array();
  const long n = static_cast<long>(rows.size());
  for (long i = offset; i < n && i < offset + limit; ++i) data.push_back(std::move(rows[static_cast<std::size_t>(i)]));
  Json next = offset + limit < n ? Json(clob_cursor(offset + limit)) : Json(nullptr);
  return {{"data", data}, {"pagination", {{"next_cursor", next}}}};
}

}  // namespace

HttpAnswer data_answer(Trading& t, const Exchange& x, const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  if (r.path != "/v2/positions" && r.path != "/v2/activity" && r.path != "/v2/trades")
    return error_answer(404, "not found");
  std::set<std::string> conditions;
  for (const std::string& v : r.all("condition")) {
    std::size_t start = 0;
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      if (comma > start) conditions.insert(v.substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (conditions.size() > static_cast<std::size_t>(kMaxConditionIds))
    return error_answer(400, "at most 20 condition ids per request, got " + std::to_string(conditions.size()));
  long limit = 100, offset = 0;
  if (const std::string* l = r.first("limit"); l && !l->empty()) {
    if (l->size() > 5 || l->find_first_not_of("0123456789") != std::string::npos || std::stol(*l) == 0)
      return error_answer(400, "invalid limit");
    limit = std::min(1000L, std::stol(*l));
  }
  if (const std::string* c = r.first("cursor"); c && !c->empty()) {
    auto o = clob_offset(*c);
    if (!o || *o < 0) return error_answer(400, "invalid cursor");
    offset = *o;
  }
  const std::string* user_p = r.first("user");
  const std::string user = user_p ? lower(*user_p) : "";
  if (r.path != "/v2/trades" && user.empty()) return error_answer(400, "user is required");
  auto wanted = [&](const std::string& condition) { return conditions.empty() || conditions.count(condition); };
  std::vector<Json> rows;

  if (r.path == "/v2/positions") {
    double min_size = 0;
    if (const std::string* f = r.first("filter_amount"); f && !f->empty()) {
      char* end = nullptr;
      min_size = std::strtod(f->c_str(), &end);
      if (*end != '\0') return error_answer(400, "invalid filter_amount");
    }
    // Cost of what was bought, per token, from the wallet's fills; holdings
    // the scenario gave count at the market's starting mid.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> bought;  // token -> (size, cost)
    for (const Fill& f : fills_of(t, x, user))
      if (f.side == Side::buy) {
        bought[f.asset].first += f.size;
        bought[f.asset].second += f.price * f.size / 1000;
      }
    for (const auto& [token, units] : t.ledger().holdings(user)) {
      const Market* m = x.market_of_asset(token);
      if (!m || !wanted(m->condition_id) || units <= 0) continue;
      const double size = dollars(units);
      if (size < min_size) continue;
      const bool yes = token == m->yes_token;
      const auto b = bought[token];
      const double avg = b.first > 0 ? static_cast<double>(b.second) / static_cast<double>(b.first)
                                     : price_of(yes ? m->mid_mills : kPriceScale - m->mid_mills);
      const double cur = price_of((x.best_bid(token) + x.best_ask(token)) / 2);
      Json row = market_fields(x, *m, yes);
      row.update(Json{{"proxy_wallet", user},
                      {"token_id", token},
                      {"condition_id", m->condition_id},
                      {"current_size", size},
                      {"avg_price", avg},
                      {"entry_cost_usdc", avg * size},
                      {"current_value", cur * size},
                      {"unrealized_pnl", (cur - avg) * size},
                      {"percent_pnl", avg > 0 ? (cur - avg) / avg * 100 : 0.0},
                      {"realized_pnl", 0},
                      {"current_price", cur},
                      {"redeemable", x.closed(*m)},
                      {"mergeable", t.ledger().balance(user, yes ? m->no_token : m->yes_token) > 0},
                      {"opposite_outcome", m->outcomes[yes ? 1 : 0]},
                      {"opposite_token_id", yes ? m->no_token : m->yes_token},
                      {"negative_risk", m->neg_risk},
                      {"event_id", m->event_id}});
      rows.push_back(std::move(row));
    }
    return json_answer(200, page(std::move(rows), offset, limit));
  }

  const bool activity = r.path == "/v2/activity";
  const std::string* taker_only_p = r.first("taker_only");
  const bool taker_only = !activity && (!taker_only_p || *taker_only_p != "false");
  std::vector<Fill> fills;
  if (!user.empty()) {
    fills = fills_of(t, x, user);
  } else {
    for (const Trade* tr : t.engine().trades()) {
      const Market* m = x.market(tr->condition);
      if (m) fills.push_back({tr, true, tr->asset, tr->asset == m->yes_token, tr->side, tr->price, tr->size});
    }
  }
  for (const Fill& f : fills) {
    const Market* m = x.market(f.trade->condition);
    if (!m || !wanted(m->condition_id) || (taker_only && !f.taker)) continue;
    Json row = market_fields(x, *m, f.yes);
    row.update(Json{{"proxy_wallet", user.empty() ? f.trade->taker_address : user},
                    {"timestamp", f.trade->match_time_s},
                    {"condition_id", m->condition_id},
                    {"side", side_text(f.side)},
                    {"size", dollars(f.size)},
                    {"price", price_of(f.price)},
                    {"token_id", f.asset},
                    {"transaction_hash", auth::hex32(auth::keccak(std::string_view(f.trade->id)))}});
    if (activity) {
      row["type"] = "TRADE";
      row["usdc_size"] = dollars(f.price * f.size / 1000);
    }
    rows.push_back(std::move(row));
  }
  // Newest first, as a feed is read.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return a["timestamp"] > b["timestamp"]; });
  return json_answer(200, page(std::move(rows), offset, limit));
}

}  // namespace zr::sim
