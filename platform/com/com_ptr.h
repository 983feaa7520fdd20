#pragma once
// ComPtr<T>: an owning, reference-counting pointer to a component interface.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares the reference: the pointer is AddRef'ed. Use Attach to take over a reference.
    explicit ComPtr(T* pointer) noexcept : pointer_(pointer) { InternalAddRef(); }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) { InternalAddRef(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
    noexcept : pointer_(other.Get()) { InternalAddRef(); }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    T& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // Releases the reference held, if any.
    void Reset() noexcept {
        if (T* old = std::exchange(pointer_, nullptr))
            old->Release();
    }
    // Takes over a reference the caller owns (no AddRef), releasing the one held before.
    void Attach(T* pointer) noexcept {
        Reset();
        pointer_ = pointer;
    }
    // Gives the reference held to the caller (no Release).
    [[nodiscard]] T* Detach() noexcept { return std::exchange(pointer_, nullptr); }
    void Swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

    // Out-parameter access: releases the reference held and returns where the callee stores
    // its AddRef'ed result.
    T** Put() noexcept {
        Reset();
        return &pointer_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // Asks the object for another of its interfaces.
    template <typename U>
    HRESULT As(ComPtr<U>* result) const noexcept {
        if (result == nullptr)
            return E_POINTER;
        if (pointer_ == nullptr) {
            result->Reset();
            return E_POINTER;
        }
        return pointer_->QueryInterface(U::kIid, result->PutVoid());
    }
    HRESULT QueryInterface(const IID& iid, void** object) const noexcept {
        if (object == nullptr)
            return E_POINTER;
        if (pointer_ == nullptr) {
            *object = nullptr;
            return E_POINTER;
        }
        return pointer_->QueryInterface(iid, object);
    }
    // Hands an AddRef'ed copy to a raw out-parameter.
    HRESULT CopyTo(T** result) const noexcept {
        if (result == nullptr)
            return E_POINTER;
        *result = pointer_;
        InternalAddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept {
        return a.pointer_ == b.pointer_;
    }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept {
        return a.pointer_ == nullptr;
    }

private:
    void InternalAddRef() const noexcept {
        if (pointer_ != nullptr)
            pointer_->AddRef();
    }

    T* pointer_ = nullptr;
};

}  // namespace velvica
