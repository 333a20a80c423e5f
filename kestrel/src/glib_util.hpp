#pragma once
// Owners for GLib handles, defined once: object references, errors, strings, signal connections, and a
// reference that is always released on the GUI thread.

#include <kestrel/runtime.hpp>

#include <glib-object.h>

#include <string>
#include <utility>

namespace kestrel::detail {

// A strong GObject reference. `adopt` takes over a reference the caller owns; `ref` adds one.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    static GObjectPtr ref(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) g_object_unref(p);
    }
    T* get() const { return p_; }
    T* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit GObjectPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// An owned GError; pass `out()` to a GLib call.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (e_) g_error_free(e_);
    }
    GError** out() { return &e_; }
    GError* get() const { return e_; }
    explicit operator bool() const { return e_ != nullptr; }
    std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }

private:
    GError* e_ = nullptr;
};

// An owned g_malloc'ed string.
class GCharPtr {
public:
    explicit GCharPtr(char* s = nullptr) : s_(s) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(s_); }
    const char* get() const { return s_; }
    std::string str() const { return s_ ? s_ : ""; }

private:
    char* s_;
};

// A signal connection, disconnected when the owner goes (if the instance still exists).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            disconnect();
            if (o.instance_) {
                g_object_remove_weak_pointer(G_OBJECT(o.instance_), &o.instance_);
                instance_ = std::exchange(o.instance_, nullptr);
                id_ = std::exchange(o.id_, 0);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_) {
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            if (id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
        }
        instance_ = nullptr;
        id_ = 0;
    }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

// Runs a GUI-thread-only release (unref of a WebKit object) on the GUI thread, wherever the last owner dies.
template <class T, void (*Release)(T*)>
class GuiOwned {
public:
    explicit GuiOwned(T* p) : p_(p) {}
    GuiOwned(const GuiOwned&) = delete;
    GuiOwned& operator=(const GuiOwned&) = delete;
    ~GuiOwned() {
        if (!p_) return;
        if (Runtime::on_gui_thread()) {
            Release(p_);
        } else {
            T* p = p_;
            Runtime::post_gui([p] { Release(p); });
        }
    }
    T* get() const { return p_; }

private:
    T* p_;
};

inline void unref_gobject(GObject* o) { g_object_unref(o); }

}  // namespace kestrel::detail
