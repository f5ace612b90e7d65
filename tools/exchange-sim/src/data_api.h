#pragma once
// The data API's reads of a wallet (positions, activity, trades), built from
// the ledger and the engine's fills. Pure: the server's data port calls it.

#include "rest.h"
#include "trading.h"

namespace zr::sim {

inline constexpr int kMaxConditionIds = 20;

HttpAnswer data_answer(Trading& t, const Exchange& x, const HttpRequest& r);

}  // namespace zr::sim
