// Owners for the GLib resources a call takes, so that each is released on
// every path by construction.
#ifndef VIRTUALINPUT_GLIB_OWNERS_H
#define VIRTUALINPUT_GLIB_OWNERS_H

#include <gio/gio.h>

#include <memory>

namespace vi {

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T *resource) const noexcept {
    Release(resource);
  }
};

using OwnedString = std::unique_ptr<gchar, Releaser<g_free>>;
using OwnedVariant = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;
using OwnedProxy = std::unique_ptr<GDBusProxy, Releaser<g_object_unref>>;
using OwnedConnection = std::unique_ptr<GDBusConnection, Releaser<g_object_unref>>;
using OwnedError = std::unique_ptr<GError, Releaser<g_error_free>>;

// A local GError slot to pass as `GError **`; whatever is left in it is freed.
class ErrorSlot {
 public:
  ErrorSlot() noexcept = default;
  ErrorSlot(const ErrorSlot &) = delete;
  ErrorSlot &operator=(const ErrorSlot &) = delete;
  ~ErrorSlot() { g_clear_error(&error_); }

  GError **out() noexcept { return &error_; }
  const GError *get() const noexcept { return error_; }
  explicit operator bool() const noexcept { return error_ != nullptr; }

  // Hands the error to the caller's location, or frees it if there is none.
  void propagate(GError **dest) noexcept {
    g_propagate_error(dest, error_);
    error_ = nullptr;
  }

 private:
  GError *error_ = nullptr;
};

}  // namespace vi

#endif
