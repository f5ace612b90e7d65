#include <atomic>
#include <utility>

#include "shell/app.h"

namespace zr::shell {

struct SchemeResponder::State {
  std::function<void(SchemeResponse)> deliver;
  std::atomic<bool> answered{false};
};

SchemeResponder::SchemeResponder(std::function<void(SchemeResponse)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void SchemeResponder::respond(SchemeResponse response) const {
  if (state_->answered.exchange(true)) return;
  // Only the first caller gets here, so the function is taken by one thread.
  auto deliver = std::move(state_->deliver);
  state_->deliver = nullptr;
  if (deliver) deliver(std::move(response));
}

bool SchemeResponder::answered() const noexcept { return state_->answered.load(); }

}  // namespace zr::shell
