#pragma once
// Owning handles for GLib and GObject resources.
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace tavro {

// Marks taking over a reference the caller already owns (a "transfer full" result), so
// that no raw pointer becomes a handle without saying which of the two it is.
struct AdoptRef {
  explicit AdoptRef() = default;
};
inline constexpr AdoptRef adopt_ref{};

// A strong reference to a GObject: GObj<T>(adopt_ref, p) takes over the caller's reference,
// GObj<T>::retain(p) adds one, GObj<T>::sink(p) claims a floating one.
template <class T>
class GObj {
 public:
  GObj() = default;
  GObj(AdoptRef, T* adopted) : p_(adopted) {}
  static GObj retain(T* p) {
    if (p) g_object_ref(p);
    return GObj(adopt_ref, p);
  }
  // A floating reference (fresh GtkWidget, GVariant-like) becomes ours.
  static GObj sink(T* p) {
    if (p) g_object_ref_sink(p);
    return GObj(adopt_ref, p);
  }
  GObj(const GObj& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObj(GObj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObj& operator=(GObj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObj() {
    if (p_) g_object_unref(p_);
  }

  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

namespace detail {
template <auto Fn>
struct FnDeleter {
  template <class T>
  void operator()(T* p) const {
    if (p) Fn(p);
  }
};
}  // namespace detail

// Unique ownership through the resource's own free function.
template <class T, auto FreeFn>
using GHandle = std::unique_ptr<T, detail::FnDeleter<FreeFn>>;

using GCharPtr = GHandle<char, g_free>;
using GErrorPtr = GHandle<GError, g_error_free>;
using GBytesPtr = GHandle<GBytes, g_bytes_unref>;
using GVariantPtr = GHandle<GVariant, g_variant_unref>;
using GMainLoopPtr = GHandle<GMainLoop, g_main_loop_unref>;
using GStrvPtr = GHandle<char*, g_strfreev>;
using GMainContextPtr = GHandle<GMainContext, g_main_context_unref>;

// An out-parameter that lands in a handle: `call(..., out(error))` leaves what the call
// stored in `error`, freeing what `error` held before. For typed parameters only (not
// through a variadic call).
template <class Handle>
class OutParam {
 public:
  using Pointer = typename Handle::pointer;
  explicit OutParam(Handle& handle) : handle_(handle) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() { handle_.reset(raw_); }
  operator Pointer*() { return &raw_; }

 private:
  Handle& handle_;
  Pointer raw_ = nullptr;
};
template <class Handle>
OutParam<Handle> out(Handle& handle) {
  return OutParam<Handle>(handle);
}

// The message of `error`, or `otherwise` when the call stored none.
inline std::string error_text(const GErrorPtr& error, const char* otherwise = "unknown error") {
  return error ? error->message : otherwise;
}

// User data that GLib owns from the hand-over on and deletes with its destroy notify: a
// signal connection (until disconnected or the instance goes), an object's key (until
// replaced or the object goes), a subscription, a registered handler.
template <class T>
void delete_owned(gpointer data) {
  delete static_cast<T*>(data);
}
template <class T>
void delete_owned_closure_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<T> data,
                     GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(instance, signal, handler, data.release(), &delete_owned_closure_data<T>, flags);
}

// Returns the attached data, which lives as long as `object` does.
template <class T>
T* attach_owned(gpointer object, const char* key, std::unique_ptr<T> data) {
  T* held = data.get();
  g_object_set_data_full(G_OBJECT(object), key, data.release(), &delete_owned<T>);
  return held;
}

}  // namespace tavro
