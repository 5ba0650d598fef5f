#pragma once

#include <memory>
#include <utility>

namespace ircd {

// A value kept on the heap while there is one: a field that most records never fill costs them
// a pointer, and a copy of the record still copies the value.
template <typename T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(const Boxed& other) : value_(Copy(other)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = Copy(other);
        return *this;
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(T value) {
        value_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    explicit operator bool() const { return value_ != nullptr; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    void reset() { value_.reset(); }

  private:
    static std::unique_ptr<T> Copy(const Boxed& other) {
        return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    }

    std::unique_ptr<T> value_;
};

}  // namespace ircd
