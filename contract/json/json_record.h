#pragma once
// Compile-time descriptors of the records that travel as JSON. A record is a plain struct; next
// to it stands one constexpr function that lists its members in declaration order:
//
//   struct Session { std::optional<std::string> RouteName; ... };
//   constexpr auto Describe(Type<Session>) {
//       return Record<Session>("Session", RecordKind::kSetters,
//                              Field("RouteName", &Session::RouteName), ...);
//   }
//
// The generic reader and writer (json.h) work from these descriptors alone; no record carries
// JSON code of its own. The member order of the descriptor is the JSON order.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace contract {

// A list or array that may be null, shared by reference like the objects that hold it: a null
// list and an empty list are different values.
template <class T>
using List = std::shared_ptr<std::vector<T>>;

template <class T>
List<T> MakeList(std::initializer_list<T> items = {}) {
    return std::make_shared<std::vector<T>>(items);
}

// The values as a list whose elements may be null, every one of them present.
template <class T>
List<std::optional<T>> ToNullableList(std::vector<T> items) {
    auto list = std::make_shared<std::vector<std::optional<T>>>();
    list->reserve(items.size());
    for (T& item : items) list->emplace_back(std::move(item));
    return list;
}

// A byte array; travels as padded standard Base64 text.
using Bytes = std::vector<std::uint8_t>;

// How a record is built when it is read. Reading always starts from the record's default
// value (the state its constructor leaves) and assigns the members present; the kind decides
// what else applies: required members exist only in kRequiredMembers, value equality only in
// kValueRecord (see value_equality.h).
enum class RecordKind {
    kValueRecord,      // immutable record with value equality; absent members take defaults
    kSetters,          // class with setters; absent members keep the constructor's values
    kRequiredMembers,  // class with required members; a missing required member fails the read
    kFullConstructor,  // built from every member at once; no value equality
    kKeyPointValue,    // value type starting all zero; read-only members are written only
};

// Tag through which Describe() overloads are found.
template <class T>
struct Type {};

namespace detail {

// Member names are written as they stand, so they must need no escaping.
consteval void CheckMemberName(std::string_view name) {
    if (name.empty()) throw "a member name must not be empty";
    for (char c : name) {
        bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) throw "a member name may hold only letters, digits and underscores";
    }
}

}  // namespace detail

// A member read and written through a pointer to member.
template <class Owner, class Value>
struct FieldMember {
    using OwnerType = Owner;
    using ValueType = Value;
    std::string_view name;
    Value Owner::*pointer;
    bool required;
};

// A member computed by a const getter: written, skipped when read.
template <class Owner, class Value>
struct ReadOnlyMember {
    using OwnerType = Owner;
    using ValueType = Value;
    std::string_view name;
    Value (Owner::*getter)() const;
};

template <class Owner, class Value>
consteval FieldMember<Owner, Value> Field(std::string_view name, Value Owner::*pointer) {
    detail::CheckMemberName(name);
    return {name, pointer, false};
}

// A member that must be present in the JSON object (it may be null).
template <class Owner, class Value>
consteval FieldMember<Owner, Value> Required(std::string_view name, Value Owner::*pointer) {
    detail::CheckMemberName(name);
    return {name, pointer, true};
}

template <class Owner, class Value>
consteval ReadOnlyMember<Owner, Value> ReadOnly(std::string_view name,
                                                Value (Owner::*getter)() const) {
    detail::CheckMemberName(name);
    return {name, getter};
}

template <class T, class... Members>
struct RecordDescriptor {
    using RecordType = T;
    std::string_view name;  // the type's name in errors
    RecordKind kind;
    std::tuple<Members...> members;

    static constexpr std::size_t kMemberCount = sizeof...(Members);
};

namespace detail {

template <class M>
constexpr bool IsRequired(const M& member) {
    if constexpr (requires { member.required; }) {
        return member.required;
    } else {
        return false;
    }
}

}  // namespace detail

template <class T, class... Members>
consteval RecordDescriptor<T, Members...> Record(std::string_view name, RecordKind kind,
                                                 Members... members) {
    static_assert(sizeof...(Members) <= 64, "a record holds at most 64 members");
    static_assert((std::is_same_v<typename Members::OwnerType, T> && ...),
                  "every member must belong to the record");
    bool anyRequired = (detail::IsRequired(members) || ...);
    if (anyRequired && kind != RecordKind::kRequiredMembers) {
        throw "only records of kind kRequiredMembers have required members";
    }
    return {name, kind, std::tuple<Members...>{members...}};
}

// True for every type that has a descriptor.
template <class T>
concept DescribedRecord = requires {
    Describe(Type<T>{});
};

// The descriptor of T, evaluated once at compile time.
template <DescribedRecord T>
inline constexpr auto kRecordOf = Describe(Type<T>{});

}  // namespace contract
