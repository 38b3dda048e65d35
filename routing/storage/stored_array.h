#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace routing {

// An array of plain values that is either a read-only view into storage it shares with other
// arrays (the one block a network read from a file keeps its arrays in) or a vector of its own.
// A view becomes a vector of its own the first time it is changed. Reading goes through the same
// span either way, so readers never see the difference.
template <typename T>
class StoredArray {
    static_assert(std::is_trivially_copyable_v<T>, "a view holds the values as stored bytes");

public:
    StoredArray() = default;
    // A view of `values`, which live in `storage`.
    StoredArray(std::shared_ptr<const void> storage, std::span<const T> values)
        : storage_(std::move(storage)), view_(values) {}

    StoredArray(const StoredArray& other)
        : storage_(other.storage_),
          owned_(other.owned_),
          view_(storage_ ? other.view_ : std::span<const T>(owned_)) {}
    // A moved vector keeps its buffer, so the view stays valid.
    StoredArray(StoredArray&& other) noexcept
        : storage_(std::move(other.storage_)),
          owned_(std::move(other.owned_)),
          view_(std::exchange(other.view_, {})) {}
    StoredArray& operator=(StoredArray other) noexcept {
        std::swap(storage_, other.storage_);
        owned_.swap(other.owned_);
        std::swap(view_, other.view_);
        return *this;
    }

    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    const T* data() const { return view_.data(); }
    const T& operator[](std::size_t i) const { return view_[i]; }
    auto begin() const { return view_.begin(); }
    auto end() const { return view_.end(); }
    std::span<const T> Span() const { return view_; }

    // Every change may be given values of this very array: the storage that a view lets go of
    // stays alive until the change is done, and values that growing the vector would move are
    // copied first.
    void Set(std::size_t i, const T& value) {
        const std::shared_ptr<const void> released = Own();
        owned_[i] = value;
    }
    void Resize(std::size_t count, const T& fill) {
        const std::shared_ptr<const void> released = Own();
        const T copy = fill;
        owned_.resize(count, copy);
        view_ = owned_;
    }
    void Append(std::span<const T> values) {
        const std::shared_ptr<const void> released = Own();
        if (Overlaps(values, owned_)) {
            const std::vector<T> copy(values.begin(), values.end());
            owned_.insert(owned_.end(), copy.begin(), copy.end());
        } else {
            owned_.insert(owned_.end(), values.begin(), values.end());
        }
        view_ = owned_;
    }
    void Append(const T& value) { Append(std::span<const T>(&value, 1)); }

private:
    // Makes the array a vector of its own, and answers the storage it was a view into, if any,
    // for the caller to hold while it still reads from it.
    [[nodiscard]] std::shared_ptr<const void> Own() {
        if (!storage_) return nullptr;
        owned_.assign(view_.begin(), view_.end());
        view_ = owned_;
        return std::exchange(storage_, nullptr);
    }

    static bool Overlaps(std::span<const T> values, const std::vector<T>& vector) {
        if (values.empty() || vector.empty()) return false;
        const std::less<const T*> before;
        return before(values.data(), vector.data() + vector.size()) &&
               before(vector.data(), values.data() + values.size());
    }

    std::shared_ptr<const void> storage_;  // set while the array is a view into it
    std::vector<T> owned_;
    std::span<const T> view_;  // into storage_, or into owned_
};

}  // namespace routing
