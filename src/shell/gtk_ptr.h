#pragma once
// Owners for GObjects, GErrors and g_free'd strings, so feature code never
// calls g_object_unref by hand.

#include <glib-object.h>

#include <memory>

namespace zr::shell {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using gerror_ptr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, GFree>;

}  // namespace zr::shell
