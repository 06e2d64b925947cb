/*
 * These deleters let a unique_ptr call g_object_unref, g_error_free or g_free when it is
 * destroyed, so an early return or a throw still releases the object; a null pointer is never
 * passed to them.
 */
#pragma once
// Owning pointers for GLib objects, errors and strings.

#include <glib-object.h>

#include <memory>

namespace halvex::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct StringFree {
  void operator()(gchar* text) const { g_free(text); }
};
using StringPtr = std::unique_ptr<gchar, StringFree>;

}  // namespace halvex::gtk
