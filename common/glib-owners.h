// Owners for GLib resources, so that each is released on every path by
// construction: the library's calls, the simulator, the tool, the tests and
// the benchmarks use them alike. The raw release calls appear only here.
#ifndef VIRTUALINPUT_GLIB_OWNERS_H
#define VIRTUALINPUT_GLIB_OWNERS_H

#include <gio/gio.h>

#include <memory>
#include <utility>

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
using OwnedCancellable = std::unique_ptr<GCancellable, Releaser<g_object_unref>>;
using OwnedTask = std::unique_ptr<GTask, Releaser<g_object_unref>>;
using OwnedFile = std::unique_ptr<GFile, Releaser<g_object_unref>>;
using OwnedNodeInfo = std::unique_ptr<GDBusNodeInfo, Releaser<g_dbus_node_info_unref>>;
using OwnedInvocation = std::unique_ptr<GDBusMethodInvocation, Releaser<g_object_unref>>;
using OwnedMessage = std::unique_ptr<GDBusMessage, Releaser<g_object_unref>>;
using OwnedInputStream = std::unique_ptr<GInputStream, Releaser<g_object_unref>>;
using OwnedDataStream = std::unique_ptr<GDataInputStream, Releaser<g_object_unref>>;
using OwnedDir = std::unique_ptr<GDir, Releaser<g_dir_close>>;
using OwnedOptionContext = std::unique_ptr<GOptionContext, Releaser<g_option_context_free>>;
// A block of `T`s from g_new0, such as a table made at run time.
template <typename T>
using OwnedBlock = std::unique_ptr<T[], Releaser<g_free>>;

// g_string_free is a macro in later GLib versions; this is the function.
inline void free_string_and_text(GString *string) noexcept { g_string_free(string, TRUE); }
using OwnedGString = std::unique_ptr<GString, Releaser<free_string_and_text>>;

// A source attached to a context, detached and released with its owner.
inline void destroy_source(GSource *source) noexcept {
  g_source_destroy(source);
  g_source_unref(source);
}
using OwnedSource = std::unique_ptr<GSource, Releaser<destroy_source>>;

// An id that GLib hands out for something it keeps on our behalf: a source
// on a context, a name watch, a signal handler, a D-Bus subscription, filter
// or registration. `Remove` gives it back when the owner goes; 0 is no id.
// For an id that an object hands out (`Remove(object, id)`), the object must
// outlive the owner: declare the owner after the object's.
template <auto Remove>
class OwnedId;

template <typename Result, typename Id, Result (*Remove)(Id)>
class OwnedId<Remove> {
 public:
  OwnedId() noexcept = default;
  explicit OwnedId(Id id) noexcept : id_(id) {}
  OwnedId(OwnedId &&other) noexcept : id_(other.release()) {}
  OwnedId &operator=(OwnedId &&other) noexcept {
    reset(other.release());
    return *this;
  }
  ~OwnedId() { reset(); }

  Id get() const noexcept { return id_; }
  explicit operator bool() const noexcept { return id_ != 0; }
  // Forgets the id without removing it: for a source that has removed itself.
  Id release() noexcept { return std::exchange(id_, 0); }
  void reset(Id id = 0) noexcept {
    if (Id old = std::exchange(id_, id))
      Remove(old);
  }

 private:
  Id id_ = 0;
};

template <typename Result, typename Object, typename Id, Result (*Remove)(Object *, Id)>
class OwnedId<Remove> {
 public:
  OwnedId() noexcept = default;
  OwnedId(Object *object, Id id) noexcept : object_(object), id_(id) {}
  OwnedId(OwnedId &&other) noexcept
      : object_(std::exchange(other.object_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  OwnedId &operator=(OwnedId &&other) noexcept {
    OwnedId taken(std::move(other));
    std::swap(object_, taken.object_);
    std::swap(id_, taken.id_);
    return *this;
  }
  ~OwnedId() { reset(); }

  Id get() const noexcept { return id_; }
  explicit operator bool() const noexcept { return id_ != 0; }
  void reset() noexcept {
    if (Id old = std::exchange(id_, 0))
      Remove(object_, old);
  }

 private:
  Object *object_ = nullptr;
  Id id_ = 0;
};

using OwnedSourceId = OwnedId<g_source_remove>;
using OwnedNameWatch = OwnedId<g_bus_unwatch_name>;
using OwnedHandler = OwnedId<g_signal_handler_disconnect>;
using OwnedSubscription = OwnedId<g_dbus_connection_signal_unsubscribe>;
using OwnedFilter = OwnedId<g_dbus_connection_remove_filter>;
using OwnedObjectRegistration = OwnedId<g_dbus_connection_unregister_object>;
using OwnedSubtreeRegistration = OwnedId<g_dbus_connection_unregister_subtree>;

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
