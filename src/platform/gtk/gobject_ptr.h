#pragma once
// Owning handles for GLib values, so every reference the GTK host holds is released exactly once and
// ownership shows in the type rather than in scattered g_object_unref calls.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace kavrel {

// One strong reference to a GObject. Move-only; adopt() takes over a reference the caller owns
// (a "transfer full" return), retain() adds one of its own (a "transfer none" return or a signal
// argument that must outlive the handler).
template <typename T> class GObjectPtr {
  public:
    GObjectPtr() = default;
    ~GObjectPtr() { reset(); }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

  private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};

// A string GLib allocated and the caller must g_free.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// A GError out-parameter that frees itself: pass `error.out()` where GLib wants a GError**.
class GErrorPtr {
  public:
    GErrorPtr() = default;
    ~GErrorPtr() {
        if (raw_) g_error_free(raw_);
    }
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;

    GError** out() { return &raw_; }
    explicit operator bool() const { return raw_ != nullptr; }
    const char* message() const { return raw_ ? raw_->message : ""; }

  private:
    GError* raw_ = nullptr;
};

} // namespace kavrel
