#pragma once
// An owning reference to a GObject: unref on destruction, ref on copy.

#include <glib-object.h>

#include <utility>

namespace ordavo::test {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Adopts a reference the caller already owns (a *_new() result, say).
  static GObjectRef take(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace ordavo::test
