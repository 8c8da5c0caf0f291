#pragma once

// The little of COM the backend needs, in place of WRL, which mingw-w64 does
// not have: an owning interface pointer, objects of our own, and event
// handlers made from closures.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "WebView2.h"

namespace talvane::shell::win32 {

// The IID of an interface this backend uses, listed below.
template <class Interface>
struct InterfaceId;

// Owns one reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() {
    if (pointer_) pointer_->Release();
  }

  // Takes a reference the caller already holds.
  static ComPtr adopt(T* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }
  // Adds a reference of its own.
  static ComPtr share(T* pointer) {
    if (pointer) pointer->AddRef();
    return adopt(pointer);
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: drops what is held and hands out the slot.
  T** put() {
    *this = ComPtr();
    return &pointer_;
  }
  // The same object's `Other` interface, or nothing where it has none.
  template <class Other>
  ComPtr<Other> query() const {
    ComPtr<Other> other;
    if (pointer_) pointer_->QueryInterface(InterfaceId<Other>::get(), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

#define TALVANE_INTERFACE_ID(name) \
  template <>                      \
  struct InterfaceId<name> {       \
    static const IID& get() { return IID_##name; } \
  }

TALVANE_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
TALVANE_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
TALVANE_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2ContentLoadingEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2Controller2);
TALVANE_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs3);
TALVANE_INTERFACE_ID(ICoreWebView2LaunchingExternalUriSchemeEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2_18);
TALVANE_INTERFACE_ID(ICoreWebView2_19);
TALVANE_INTERFACE_ID(ICoreWebView2NewBrowserVersionAvailableEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2BrowserProcessExitedEventHandler);
TALVANE_INTERFACE_ID(ICoreWebView2Environment5);
TALVANE_INTERFACE_ID(ICoreWebView2EnvironmentOptions);

#undef TALVANE_INTERFACE_ID

// The IUnknown of an object of ours that implements `Interface` alone,
// made with one reference. Reference counted across threads, as the engine
// may release it from any.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, InterfaceId<Interface>::get())) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Handler;

// An event or completion handler whose Invoke calls a closure.
template <class Interface, class Owner, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new Handler(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}

  Function function_;
};

template <class Interface, class Function>
ComPtr<Interface> make_handler(Function function) {
  return Handler<Interface>::make(std::move(function));
}

}  // namespace talvane::shell::win32
