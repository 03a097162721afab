// Owners for GLib resources, so that each is released on every path by
// construction: the library's calls, the simulator and the tests use them alike.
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
using OwnedStrv = std::unique_ptr<gchar *, Releaser<g_strfreev>>;
using OwnedMainContext = std::unique_ptr<GMainContext, Releaser<g_main_context_unref>>;
using OwnedMainLoop = std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>>;
using OwnedSubprocess = std::unique_ptr<GSubprocess, Releaser<g_object_unref>>;
using OwnedLauncher = std::unique_ptr<GSubprocessLauncher, Releaser<g_object_unref>>;
using OwnedNodeInfo = std::unique_ptr<GDBusNodeInfo, Releaser<g_dbus_node_info_unref>>;
using OwnedInvocation = std::unique_ptr<GDBusMethodInvocation, Releaser<g_object_unref>>;
using OwnedMessage = std::unique_ptr<GDBusMessage, Releaser<g_object_unref>>;
using OwnedInputStream = std::unique_ptr<GInputStream, Releaser<g_object_unref>>;
using OwnedDataStream = std::unique_ptr<GDataInputStream, Releaser<g_object_unref>>;
using OwnedDir = std::unique_ptr<GDir, Releaser<g_dir_close>>;
using OwnedOptionContext = std::unique_ptr<GOptionContext, Releaser<g_option_context_free>>;

// A source attached to a context, detached and released with its owner.
inline void destroy_source(GSource *source) noexcept {
  g_source_destroy(source);
  g_source_unref(source);
}
using OwnedSource = std::unique_ptr<GSource, Releaser<destroy_source>>;

// `context` as the thread-default main context for one scope.
class PushedContext {
 public:
  explicit PushedContext(GMainContext *context) noexcept : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  PushedContext(const PushedContext &) = delete;
  PushedContext &operator=(const PushedContext &) = delete;
  ~PushedContext() { g_main_context_pop_thread_default(context_); }

 private:
  GMainContext *context_;
};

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
