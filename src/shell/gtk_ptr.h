#pragma once
// Owners for GObjects, GErrors, g_free'd strings and the other reference-
// counted GLib types, so feature code never calls an unref or free by hand.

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

// A type with its own unref function: glib_ptr<GBytes, g_bytes_unref>.
template <auto Unref>
struct GUnref {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) Unref(p);
  }
};
template <class T, auto Unref>
using glib_ptr = std::unique_ptr<T, GUnref<Unref>>;
using gbytes_ptr = glib_ptr<GBytes, g_bytes_unref>;
using gvariant_ptr = glib_ptr<GVariant, g_variant_unref>;

}  // namespace zr::shell
