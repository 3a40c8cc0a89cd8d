#pragma once

// Owning handles for the C resources the shell touches: GObject references, GVariant and GBytes
// references, g_malloc'd memory, file descriptors. Each deletes copy so ownership is never shared
// by accident.

#include <glib-object.h>
#include <unistd.h>

#include <utility>

namespace shell {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed object.
  static GRef retain(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GRef() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A counted reference to a GLib value that is not a GObject. `Own` makes what a constructor
// returned into a reference the holder owns; `Ref` and `Unref` add and give back one.
template <typename T, T* (*Own)(T*), T* (*Ref)(T*), void (*Unref)(T*)>
class GCounted {
 public:
  GCounted() = default;
  static GCounted adopt(T* value) {
    GCounted held;
    held.value_ = value ? Own(value) : nullptr;
    return held;
  }
  static GCounted retain(T* value) {
    GCounted held;
    held.value_ = value ? Ref(value) : nullptr;
    return held;
  }
  GCounted(const GCounted&) = delete;
  GCounted& operator=(const GCounted&) = delete;
  GCounted(GCounted&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  GCounted& operator=(GCounted&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  ~GCounted() { reset(); }

  void reset() {
    if (value_) Unref(std::exchange(value_, nullptr));
  }
  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  T* value_ = nullptr;
};

namespace detail {
inline GBytes* bytes_as_given(GBytes* bytes) { return bytes; }
}  // namespace detail

// A GVariant. Its constructors and builders return a floating reference, which a function it is
// handed to may sink or may only read: WebKit's call_async_javascript_function only reads its
// arguments, so a floating batch handed to it was never freed. `adopt` sinks a floating
// reference and takes over a full one (a "transfer full" return value) as it is, so the holder
// owns the value either way and gives it back when it goes, whatever the callee did.
using GVariantRef = GCounted<GVariant, g_variant_take_ref, g_variant_ref, g_variant_unref>;

// A GBytes: `adopt` takes over a new reference (a constructor's or a "transfer full" return).
using GBytesRef = GCounted<GBytes, detail::bytes_as_given, g_bytes_ref, g_bytes_unref>;

// A g_malloc'd string or buffer.
template <typename T = char>
class GFree {
 public:
  GFree() = default;
  explicit GFree(T* data) : data_(data) {}
  GFree(const GFree&) = delete;
  GFree& operator=(const GFree&) = delete;
  GFree(GFree&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  ~GFree() { g_free(data_); }
  T* get() const { return data_; }
  T** out() {
    g_free(std::exchange(data_, nullptr));
    return &data_;
  }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
};

class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }

 private:
  GError* error_ = nullptr;
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace shell
