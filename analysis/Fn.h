// Fn is the library core's small type-erased callable: a copyable value that
// holds any callable of one call signature on the heap and calls it through a
// constant table of three thunks (invoke, copy, destroy) per callable type.
#pragma once

#include <type_traits>
#include <utility>

namespace tw6::fn {

template <typename Signature>
class Fn;

template <typename R, typename... Args>
class Fn<R(Args...)> {
public:
    struct VTable {
        R (*invokeThunk)(void* storage, Args&&... args);
        void* (*copyThunk)(const void* storage);
        void (*destroyThunk)(void* storage) noexcept;
    };

    Fn() noexcept = default;

    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Fn> &&
                 std::is_invocable_r_v<R, std::remove_cvref_t<F>&, Args...> &&
                 std::is_copy_constructible_v<std::remove_cvref_t<F>>)
    Fn(F&& callable)  // NOLINT(google-explicit-constructor): a callable converts like std::function
        : storage_(new std::remove_cvref_t<F>(std::forward<F>(callable))),
          ops_(&kVTable<std::remove_cvref_t<F>>) {}

    Fn(const Fn& other) : storage_(other.ops_ ? other.ops_->copyThunk(other.storage_) : nullptr), ops_(other.ops_) {}

    Fn(Fn&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)), ops_(std::exchange(other.ops_, nullptr)) {}

    Fn& operator=(const Fn& other) {
        if (this != &other) {
            Fn copy(other);  // a throwing copy leaves this one unchanged
            swap(copy);
        }
        return *this;
    }

    Fn& operator=(Fn&& other) noexcept {
        if (this != &other) {
            reset();
            storage_ = std::exchange(other.storage_, nullptr);
            ops_ = std::exchange(other.ops_, nullptr);
        }
        return *this;
    }

    ~Fn() { reset(); }

    void reset() noexcept {
        if (ops_) ops_->destroyThunk(storage_);
        storage_ = nullptr;
        ops_ = nullptr;
    }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    // An empty Fn must not be called.
    R operator()(Args... args) const { return ops_->invokeThunk(storage_, std::forward<Args>(args)...); }

    void swap(Fn& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(ops_, other.ops_);
    }

private:
    template <typename F>
    static constexpr VTable kVTable = {
        [](void* storage, Args&&... args) -> R {
            return (*static_cast<F*>(storage))(std::forward<Args>(args)...);
        },
        [](const void* storage) -> void* { return new F(*static_cast<const F*>(storage)); },
        // delete of a null pointer does nothing; a destructor that throws ends
        // the program here, since the thunk is noexcept.
        [](void* storage) noexcept { delete static_cast<F*>(storage); },
    };

    void* storage_ = nullptr;
    const VTable* ops_ = nullptr;
};

}  // namespace tw6::fn
