/*
 * Keeps the machine awake through two D-Bus services and raises scheduling priority. keep_awake
 * asks for both inhibitions in turn, even if the first is refused, and succeeds only when both are
 * granted. After a partial failure the granted one stays in force, and the message tells how each
 * request went. Nothing here releases an inhibition: it ends when the process and its connections
 * do.
 */
#include "platform/power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/gtk_ptr.h"

namespace zr::platform {
namespace {

// The inhibitor stays in force while its descriptor (system bus) or the bus
// connection (session bus) stays open: both are kept for the process's life.
bool inhibit_sleep(const std::string& app, const std::string& reason, std::string& error) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
  if (!bus) {
    const shell::gerror_ptr owned(err);
    // The message is copied out before `owned` frees the error at the end of the block.
    error = owned ? owned->message : "no system bus";
    return false;
  }
  GUnixFDList* fds = nullptr;
  // The reply must have the type (h), a descriptor handle, or the call fails. The descriptor
  // itself arrives in `fds`. The call blocks for at most 2000 milliseconds.
  const shell::gvariant_ptr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", app.c_str(), reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &err));
  if (!reply) {
    const shell::gerror_ptr owned(err);
    const shell::gobject_ptr<GDBusConnection> unused_bus(bus);
    error = owned ? owned->message : "inhibit refused";
    return false;
  }
  // Deliberately kept: closing the descriptor would end the inhibition.
  (void)fds;
  (void)bus;
  return true;
}

bool inhibit_screen_saver(const std::string& app, const std::string& reason, std::string& error) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    const shell::gerror_ptr owned(err);
    error = owned ? owned->message : "no session bus";
    return false;
  }
  // The number in the reply is the cookie that would cancel this request. It is not kept, so the
  // inhibition ends only with the connection.
  const shell::gvariant_ptr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
      g_variant_new("(ss)", app.c_str(), reason.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      &err));
  if (!reply) {
    const shell::gerror_ptr owned(err);
    error = owned ? owned->message : "inhibit refused";
    return false;
  }
  return true;  // the shared session connection lives on, and with it the inhibition
}

}  // namespace

Status keep_awake(std::string_view app_name, std::string_view reason) {
  const std::string app(app_name), why(reason);
  std::string sleep_error, screen_error;
  const bool sleep_ok = inhibit_sleep(app, why, sleep_error);
  const bool screen_ok = inhibit_screen_saver(app, why, screen_error);
  if (sleep_ok && screen_ok) return {};
  return fail("sleep: " + (sleep_ok ? std::string("ok") : sleep_error) +
              "; screen saver: " + (screen_ok ? std::string("ok") : screen_error));
}

Status raise_priority() {
  errno = 0;
  // A negative nice value normally needs a privilege or a raised limit, so refusal is an ordinary
  // result. On Linux the value belongs to a thread: the caller changes, and threads it starts
  // afterwards inherit it.
  if (setpriority(PRIO_PROCESS, 0, -10) != 0) return fail(std::string("setpriority: ") + std::strerror(errno));
  return {};
}

}  // namespace zr::platform
