#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "routing/storage/byte_reader.h"
#include "routing/storage/stored_array.h"

namespace routing {

// An allocator whose containers leave new elements uninitialised when they grow, for buffers that
// reading overwrites right away.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
};

// Arrays read one after the other into one allocation, each at an offset aligned for its type:
// a network read from a file costs one allocation for all the arrays whose lengths its counts
// give, instead of one per array. Place every array first, then Reserve, Fill them in the order
// they follow in the data, and only then take the views.
class ArrayBlock {
public:
    struct Slot {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::uint64_t count = 0;
    };

    template <typename T>
    Slot Place(std::uint64_t count) {
        static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ % alignof(T) == 0,
                      "the block is aligned as new aligns");
        const std::uint64_t offset = (size_ + alignof(T) - 1) / alignof(T) * alignof(T);
        size_ = offset + count * sizeof(T);
        return {offset, count * sizeof(T), count};
    }

    // Makes room for every placed array at once, as far as the reader can show the data is there.
    void Reserve(ByteReader& reader) {
        const std::uint64_t known = reader.Available().value_or(0);
        bytes_->reserve(static_cast<std::size_t>(std::min(size_, known)));
    }

    void Fill(ByteReader& reader, const Slot& slot) {
        if (slot.bytes > 0) reader.ReadInto(*bytes_, slot.offset, slot.bytes);
    }

    // A view of a filled array that keeps the block alive.
    template <typename T>
    StoredArray<T> View(const Slot& slot) const {
        if (slot.count == 0) return {};
        const auto* first = reinterpret_cast<const T*>(bytes_->data() + slot.offset);
        return StoredArray<T>(bytes_,
                              std::span<const T>(first, static_cast<std::size_t>(slot.count)));
    }

private:
    using Bytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

    std::shared_ptr<Bytes> bytes_ = std::make_shared<Bytes>();
    std::uint64_t size_ = 0;
};

}  // namespace routing
