#pragma once
// Value equality of the records of kind kValueRecord: equal when every member is equal in
// declaration order; numbers by value with NaN equal to NaN, strings ordinally, nested value
// records by their own equality, everything held by pointer (lists, other records) by identity.
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "contract/json/json_record.h"

namespace contract {

template <class T>
concept ValueRecord = DescribedRecord<T> &&(kRecordOf<T>.kind == RecordKind::kValueRecord);

namespace detail {

template <class V>
inline constexpr bool kIsOptional = false;
template <class U>
inline constexpr bool kIsOptional<std::optional<U>> = true;

template <ValueRecord T>
bool RecordEquals(const T& a, const T& b);

template <class V>
bool MemberEquals(const V& a, const V& b) {
    if constexpr (std::is_floating_point_v<V>) {
        return a == b || (a != a && b != b);
    } else if constexpr (kIsOptional<V>) {
        return a.has_value() == b.has_value() && (!a || MemberEquals(*a, *b));
    } else if constexpr (ValueRecord<V>) {
        return RecordEquals(a, b);
    } else {
        return a == b;  // bool, integers, strings; shared pointers compare by identity
    }
}

template <ValueRecord T>
bool RecordEquals(const T& a, const T& b) {
    if (&a == &b) return true;
    constexpr const auto& members = kRecordOf<T>.members;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (
            MemberEquals(a.*(std::get<I>(members).pointer), b.*(std::get<I>(members).pointer)) &&
            ...);
    }
    (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(members)>>>{});
}

}  // namespace detail

template <ValueRecord T>
bool operator==(const T& a, const T& b) {
    return detail::RecordEquals(a, b);
}

}  // namespace contract
