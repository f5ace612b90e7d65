#include "platform/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

#include "common/async/awaited_answer.h"

namespace zr::platform {
namespace {

constexpr std::chrono::milliseconds kEmptyingLimit{500};

// Runs `fn` once on the default main context, owning `state` until then.
template <class State, class Fn>
void on_main_loop(std::shared_ptr<State> state, Fn fn) {
  struct Job {
    std::shared_ptr<State> state;
    Fn fn;
  };
  auto* job = new Job{std::move(state), std::move(fn)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->fn(j->state);
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

class GtkClipboard final : public Clipboard {
 public:
  ClipboardRead read_text(std::chrono::milliseconds deadline) override {
    ClipboardRead failed;
    // Waiting here would stop the loop that has to answer.
    if (on_main_thread()) return failed;
    auto pending = std::make_shared<async::AwaitedAnswer<ClipboardRead>>();
    on_main_loop(pending, [](const std::shared_ptr<async::AwaitedAnswer<ClipboardRead>>& p) {
      // The request holds its own reference until GTK calls back, which it
      // does even when the owner never answers (with no text).
      auto* held = new std::shared_ptr<async::AwaitedAnswer<ClipboardRead>>(p);
      gtk_clipboard_request_text(
          gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
          [](::GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::shared_ptr<async::AwaitedAnswer<ClipboardRead>>> ref(
                static_cast<std::shared_ptr<async::AwaitedAnswer<ClipboardRead>>*>(data));
            ClipboardRead read;
            // GTK gives null for no text and for text it cannot give as UTF-8.
            read.kind = text ? ClipboardRead::Kind::Text : ClipboardRead::Kind::NoText;
            if (text) read.text = SecretString(std::string_view(text));
            (*ref)->answer(std::move(read));
          },
          held);
    });
    if (auto read = pending->await(deadline)) return std::move(*read);
    return failed;
  }

  bool set_empty() override {
    if (on_main_thread()) return false;
    auto pending = std::make_shared<async::AwaitedAnswer<bool>>();
    on_main_loop(pending, [](const std::shared_ptr<async::AwaitedAnswer<bool>>& p) {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0);
      p->answer(true);
    });
    return pending->await(kEmptyingLimit).value_or(false);
  }
};

}  // namespace

std::shared_ptr<Clipboard> make_gtk_clipboard() { return std::make_shared<GtkClipboard>(); }

}  // namespace zr::platform
