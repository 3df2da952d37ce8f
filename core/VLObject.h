// Reference-counted object base, counted reference and counted containers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velorin {

// Locked adds on a 32-bit counter; both return the new value.
inline int32_t AtomicIncrement(std::atomic<int32_t>& counter) {
    return counter.fetch_add(1, std::memory_order_acq_rel) + 1;
}
inline int32_t AtomicDecrement(std::atomic<int32_t>& counter) {
    return counter.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// Written into the count just before the object is deleted.
constexpr uint32_t kVLObjectPoison = 0xdeadf001u;

class VLObjectBase;

// A release of an object whose count is already 0 is reported here instead of
// thrown: releases run in destructors, where a throw ends the process. Logs
// the misuse (when log lines are enabled) and counts it.
void ReportOverRelease(const VLObjectBase* object) noexcept;
// Over-releases reported since the process started.
int64_t GetOverReleaseCount() noexcept;

class VLObjectBase {
public:
    VLObjectBase() : m_refCount(0) {}
    // Copies start with their own count: a copy is a new object.
    VLObjectBase(const VLObjectBase&) noexcept : m_refCount(0) {}
    VLObjectBase& operator=(const VLObjectBase&) noexcept { return *this; }
    virtual ~VLObjectBase() {}

    void Retain() { AtomicIncrement(m_refCount); }

    // Never throws. A release at count 0 leaves the object and its count as
    // they are and is reported.
    void Release() noexcept {
        // Guards against misuse only; races are the caller's problem.
        if (m_refCount.load(std::memory_order_acquire) == 0) {
            ReportOverRelease(this);
            return;
        }
        if (AtomicDecrement(m_refCount) != 0) return;
        m_refCount.store(static_cast<int32_t>(kVLObjectPoison), std::memory_order_release);
        delete this;
    }

    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_refCount;
};

template <typename T>
class VLRef {
public:
    VLRef() : m_ptr(nullptr) {}
    VLRef(T* p) : m_ptr(nullptr) { Assign(p); }
    VLRef(const VLRef& other) : m_ptr(nullptr) { Assign(other.m_ptr); }
    template <typename U>
    VLRef(const VLRef<U>& other) : m_ptr(nullptr) { Assign(other.Get()); }
    VLRef(VLRef&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~VLRef() { Reset(); }

    VLRef& operator=(const VLRef& other) { Assign(other.m_ptr); return *this; }
    template <typename U>
    VLRef& operator=(const VLRef<U>& other) { Assign(other.Get()); return *this; }
    VLRef& operator=(VLRef&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    VLRef& operator=(T* p) { Assign(p); return *this; }

    // Retains the new object before releasing the old one, so assigning the
    // held object (or one only the old object keeps alive) never deletes it.
    void Assign(T* p) {
        if (p) p->Retain();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->Release();
    }

    void Reset() {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old) old->Release();
    }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool IsNull() const { return m_ptr == nullptr; }

    bool operator==(const VLRef& o) const { return m_ptr == o.m_ptr; }
    bool operator!=(const VLRef& o) const { return m_ptr != o.m_ptr; }
    bool operator==(const T* p) const { return m_ptr == p; }
    bool operator!=(const T* p) const { return m_ptr != p; }

private:
    T* m_ptr;
};

// Fixed-length counted block of value-initialised elements. Not a vector:
// VLArray<bool> hands out a plain bool block.
template <typename T>
class VLArray : public VLObjectBase {
public:
    // A negative length fails with bad_alloc, as a request too large for memory would.
    explicit VLArray(int n) : m_data(Allocate(n)), m_length(n) {}
    VLArray(const T& value, size_t n) : m_data(new T[n]()), m_length(static_cast<int32_t>(n)) {
        for (size_t i = 0; i < n; ++i) m_data[i] = value;
    }

    VLArray(const VLArray&) = delete;
    VLArray& operator=(const VLArray&) = delete;

    T* Data() { return m_data.get(); }
    const T* Data() const { return m_data.get(); }
    int32_t Length() const { return m_length; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    // Thrown here: asked of the allocator, a size past the address space aborts under the
    // address sanitizer instead of throwing.
    static T* Allocate(int n) {
        if (n < 0) throw std::bad_alloc();
        return new T[static_cast<size_t>(n)]();
    }

    std::unique_ptr<T[]> m_data;
    int32_t m_length;
};

// Replaces out with a new zero-filled array of n ints; a negative n leaves out as it was and
// answers false instead of throwing.
inline bool NewIntArray(VLRef<VLArray<int>>& out, int n) {
    if (n < 0) return false;
    out = VLRef<VLArray<int>>(new VLArray<int>(n));
    return true;
}

// Counted wrapper around a growable vector.
template <typename T>
class VLVector : public VLObjectBase {
public:
    std::vector<T>& Values() { return m_values; }
    const std::vector<T>& Values() const { return m_values; }
    size_t Size() const { return m_values.size(); }
    T& operator[](size_t i) { return m_values[i]; }
    const T& operator[](size_t i) const { return m_values[i]; }

private:
    std::vector<T> m_values;
};

template <typename T>
class Array : public VLObjectBase {
public:
    Array() {}
    explicit Array(size_t n) : values(n) {}
    Array(const T* data, size_t n) : values(data, data + n) {}
    size_t size() const { return values.size(); }
    T& operator[](size_t i) { return values[i]; }
    const T& operator[](size_t i) const { return values[i]; }

    std::vector<T> values;
};

// Value handle to a shared counted Array<T>; its own count is never used.
template <typename T>
class ArrayRef : public VLObjectBase {
public:
    ArrayRef() : m_array(nullptr) {}
    explicit ArrayRef(size_t n) : m_array(nullptr) { Assign(new Array<T>(n)); }
    ArrayRef(const T* data, size_t n) : m_array(nullptr) { Assign(new Array<T>(data, n)); }
    explicit ArrayRef(Array<T>* a) : m_array(nullptr) { Assign(a); }
    ArrayRef(const ArrayRef& other) : VLObjectBase(), m_array(nullptr) { Assign(other.m_array); }
    ~ArrayRef() override { Reset(); }

    ArrayRef& operator=(const ArrayRef& other) { Assign(other.m_array); return *this; }
    ArrayRef& operator=(Array<T>* a) { Assign(a); return *this; }

    void Assign(Array<T>* a) {
        if (a) a->Retain();
        Array<T>* old = m_array;
        m_array = a;
        if (old) old->Release();
    }
    void Reset() {
        Array<T>* old = m_array;
        m_array = nullptr;
        if (old) old->Release();
    }

    bool empty() const { return m_array == nullptr; }
    size_t size() const { return m_array ? m_array->size() : 0; }
    T& operator[](size_t i) const { return (*m_array)[i]; }
    Array<T>* array() const { return m_array; }
    Array<T>* operator->() const { return m_array; }
    std::vector<T>& values() const { return m_array->values; }

private:
    Array<T>* m_array;
};

}  // namespace velorin

// Plain point record used everywhere.
template <typename T>
struct VLPoint_ {
    T x;
    T y;
    VLPoint_() {}
    VLPoint_(T x_, T y_) : x(x_), y(y_) {}
};

template <typename T>
inline bool operator==(const VLPoint_<T>& a, const VLPoint_<T>& b) { return a.x == b.x && a.y == b.y; }
template <typename T>
inline bool operator!=(const VLPoint_<T>& a, const VLPoint_<T>& b) { return !(a == b); }

typedef VLPoint_<int> VLPoint;
typedef VLPoint_<float> VLPoint2f;
