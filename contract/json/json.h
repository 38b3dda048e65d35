#pragma once
// The JSON contract: every record that the system writes or reads as JSON goes through
// ToJson/FromJson, driven by the record's descriptor (json_record.h).
//
//   std::string text = contract::ToJson(record);               // compact, declaration order
//   std::shared_ptr<KeyEvent> e = contract::FromJson<KeyEvent>(text);  // nullptr for "null"
//
// Supported member types: bool, int32_t, int64_t, float, double, std::string,
// std::optional<T> (null), std::shared_ptr<T> (null), std::vector<T>, Bytes (Base64 text),
// List<T>, and described records; StreamedList<T> (read only) hands a list to a sink as it is
// read. Reading is strict (see json_reader.h); members the record does not declare are skipped;
// required members must be present (they may be null); null is refused for bool, numbers and
// plain strings. Every failure throws JsonError naming the type and the JSON path; nothing is
// returned partially (but what a sink was handed).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/json/element_sink.h"
#include "contract/json/json_failure.h"
#include "contract/json/json_reader.h"
#include "contract/json/json_record.h"
#include "contract/json/json_writer.h"
#include "contract/json/value_equality.h"
#include "contract/text/base64.h"

namespace contract {

namespace detail {

// How one type reads and writes; specialised below for every supported type. A type without a
// specialisation cannot be read or written (a compile error).
template <class T>
struct JsonCodec;

template <>
struct JsonCodec<bool> {
    static std::string Name() { return "Boolean"; }
    static void Read(JsonReader& r, bool& v) { v = r.ReadBool(); }
    static void Write(JsonWriter& w, bool v) { w.WriteBool(v); }
};

template <>
struct JsonCodec<std::int32_t> {
    static std::string Name() { return "Int32"; }
    static void Read(JsonReader& r, std::int32_t& v) { v = r.ReadInt32(); }
    static void Write(JsonWriter& w, std::int32_t v) { w.WriteInt32(v); }
};

template <>
struct JsonCodec<std::int64_t> {
    static std::string Name() { return "Int64"; }
    static void Read(JsonReader& r, std::int64_t& v) { v = r.ReadInt64(); }
    static void Write(JsonWriter& w, std::int64_t v) { w.WriteInt64(v); }
};

template <>
struct JsonCodec<float> {
    static std::string Name() { return "Single"; }
    static void Read(JsonReader& r, float& v) { v = r.ReadSingle(); }
    static void Write(JsonWriter& w, float v) { w.WriteSingle(v); }
};

template <>
struct JsonCodec<double> {
    static std::string Name() { return "Double"; }
    static void Read(JsonReader& r, double& v) { v = r.ReadDouble(); }
    static void Write(JsonWriter& w, double v) { w.WriteDouble(v); }
};

template <>
struct JsonCodec<std::string> {
    static std::string Name() { return "String"; }
    static void Read(JsonReader& r, std::string& v) {
        std::string scratch;
        std::string_view text = r.ReadString(scratch);
        if (!scratch.empty() && text.data() == scratch.data()) {
            v = std::move(scratch);
        } else {
            v.assign(text);
        }
    }
    static void Write(JsonWriter& w, const std::string& v) { w.WriteString(v); }
};

template <>
struct JsonCodec<Bytes> {
    static std::string Name() { return "Byte[]"; }
    static void Read(JsonReader& r, Bytes& v) {
        std::string scratch;
        std::string_view text = r.ReadString(scratch);
        try {
            v = DecodeBase64(text);
        } catch (const Base64Error& error) {
            r.Fail(std::string("the string is not valid Base64 text: ") + error.what());
        }
    }
    static void Write(JsonWriter& w, const Bytes& v) { w.WriteBase64(v); }
};

template <class U>
struct JsonCodec<std::optional<U>> {
    static std::string Name() {
        return std::is_arithmetic_v<U> ? JsonCodec<U>::Name() + "?" : JsonCodec<U>::Name();
    }
    static void Read(JsonReader& r, std::optional<U>& v) {
        if (r.TryReadNull()) {
            v.reset();
            return;
        }
        JsonCodec<U>::Read(r, v.emplace());
    }
    static void Write(JsonWriter& w, const std::optional<U>& v) {
        if (v) {
            JsonCodec<U>::Write(w, *v);
        } else {
            w.WriteNull();
        }
    }
};

template <class U>
struct JsonCodec<std::shared_ptr<U>> {
    static std::string Name() { return JsonCodec<U>::Name(); }
    static void Read(JsonReader& r, std::shared_ptr<U>& v) {
        if (r.TryReadNull()) {
            v.reset();
            return;
        }
        auto value = std::make_shared<U>();
        JsonCodec<U>::Read(r, *value);
        v = std::move(value);
    }
    static void Write(JsonWriter& w, const std::shared_ptr<U>& v) {
        if (v) {
            JsonCodec<U>::Write(w, *v);
        } else {
            w.WriteNull();
        }
    }
};

template <class U>
struct JsonCodec<std::vector<U>> {
    static std::string Name() { return "List<" + JsonCodec<U>::Name() + ">"; }
    static void Read(JsonReader& r, std::vector<U>& v) {
        v.clear();
        if (!r.BeginArray()) return;
        if constexpr (std::is_floating_point_v<U>) {
            try {
                r.ReadNumberElements(v);
            } catch (JsonFailure& failure) {
                failure.AddIndex(v.size());
                throw;
            }
            return;
        }
        std::size_t index = 0;
        try {
            do {
                JsonCodec<U>::Read(r, v.emplace_back());
                ++index;
            } while (r.NextElement());
        } catch (JsonFailure& failure) {
            failure.AddIndex(index);
            throw;
        }
    }
    static void Write(JsonWriter& w, const std::vector<U>& v) {
        w.BeginArray();
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) w.Comma();
            try {
                JsonCodec<U>::Write(w, v[i]);
            } catch (JsonFailure& failure) {
                failure.AddIndex(i);
                throw;
            }
        }
        w.EndArray();
    }
};

// Read only: no Write, so a record with such a member cannot be written.
template <class U>
struct JsonCodec<StreamedList<U>> {
    static constexpr std::size_t kBatch = 4096;

    static std::string Name() { return JsonCodec<std::vector<U>>::Name(); }
    static void Read(JsonReader& r, StreamedList<U>& v) {
        ElementSink<U>& sink = *v.Sink;
        if (r.TryReadNull()) {
            sink.Null();
            return;
        }
        sink.Start();
        if (!r.BeginArray()) {
            sink.End();
            return;
        }
        // Elements go to the sink in batches; `handed` counts those it has.
        struct CountingSink final : ElementSink<U> {
            ElementSink<U>& inner;
            std::size_t handed = 0;
            explicit CountingSink(ElementSink<U>& to) : inner(to) {}
            void Null() override {}
            void Start() override {}
            void Append(std::span<const U> elements) override {
                inner.Append(elements);
                handed += elements.size();
            }
            void End() override {}
        } counting(sink);
        std::vector<U> batch;
        batch.reserve(kBatch);
        std::size_t index = 0;  // elements read whole
        try {
            if constexpr (std::is_floating_point_v<U>) {
                r.ReadNumberElements(batch, &counting);
            } else {
                do {
                    if (batch.size() == kBatch) {
                        counting.Append(batch);
                        batch.clear();
                    }
                    JsonCodec<U>::Read(r, batch.emplace_back());
                    ++index;
                } while (r.NextElement());
            }
        } catch (JsonFailure& failure) {
            failure.AddIndex(std::is_floating_point_v<U> ? counting.handed + batch.size() : index);
            throw;
        }
        counting.Append(batch);
        sink.End();
    }
};

template <class M>
inline constexpr bool kIsFieldMember = false;
template <class Owner, class Value>
inline constexpr bool kIsFieldMember<FieldMember<Owner, Value>> = true;

template <class T>
constexpr std::uint64_t RequiredMask() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return ((IsRequired(std::get<I>(kRecordOf<T>.members)) ? std::uint64_t{1} << I
                                                               : std::uint64_t{0}) |
                ... | std::uint64_t{0});
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(kRecordOf<T>.members)>>{});
}

template <DescribedRecord T>
struct JsonCodec<T> {
    static constexpr const auto& kRecord = kRecordOf<T>;
    static constexpr std::size_t kCount = std::tuple_size_v<decltype(kRecord.members)>;

    static std::string Name() { return std::string(kRecord.name); }

    static void Read(JsonReader& r, T& object) {
        std::uint64_t seen = 0;
        std::string nameScratch;
        if (r.BeginObject()) {
            do {
                std::string_view name = r.ReadMemberName(nameScratch);
                try {
                    if (!ReadMember(r, object, name, seen, std::make_index_sequence<kCount>{})) {
                        r.SkipValue();
                    }
                } catch (JsonFailure& failure) {
                    failure.AddMember(name, kRecord.name);
                    throw;
                }
            } while (r.NextMember());
        }
        constexpr std::uint64_t required = RequiredMask<T>();
        if ((seen & required) != required) FailMissing(r, seen & required);
    }

    static void Write(JsonWriter& w, const T& object) {
        w.BeginObject();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (WriteMember<I>(w, object), ...);
        }
        (std::make_index_sequence<kCount>{});
        w.EndObject();
    }

private:
    template <std::size_t... I>
    static bool ReadMember(JsonReader& r, T& object, std::string_view name, std::uint64_t& seen,
                           std::index_sequence<I...>) {
        return (ReadMemberAt<I>(r, object, name, seen) || ...);
    }

    template <std::size_t I>
    static bool ReadMemberAt(JsonReader& r, T& object, std::string_view name, std::uint64_t& seen) {
        constexpr const auto& member = std::get<I>(kRecord.members);
        using Member = std::remove_cvref_t<decltype(member)>;
        if constexpr (!kIsFieldMember<Member>) {
            return false;  // computed members are written only
        } else {
            if (name != member.name) return false;
            JsonCodec<typename Member::ValueType>::Read(r, object.*(member.pointer));
            seen |= std::uint64_t{1} << I;
            return true;
        }
    }

    template <std::size_t I>
    static void WriteMember(JsonWriter& w, const T& object) {
        constexpr const auto& member = std::get<I>(kRecord.members);
        using Member = std::remove_cvref_t<decltype(member)>;
        if constexpr (I > 0) w.Comma();
        w.WritePlainName(member.name);
        try {
            if constexpr (kIsFieldMember<Member>) {
                JsonCodec<typename Member::ValueType>::Write(w, object.*(member.pointer));
            } else {
                JsonCodec<typename Member::ValueType>::Write(w, (object.*(member.getter))());
            }
        } catch (JsonFailure& failure) {
            failure.AddMember(member.name, kRecord.name);
            throw;
        }
    }

    [[noreturn]] static void FailMissing(JsonReader& r, std::uint64_t seenRequired) {
        std::string names;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((IsRequired(std::get<I>(kRecord.members)) && !(seenRequired >> I & 1)
                  ? (void)(names += (names.empty() ? "" : ", ") +
                                    std::string(std::get<I>(kRecord.members).name))
                  : (void)0),
             ...);
        }
        (std::make_index_sequence<kCount>{});
        try {
            r.Fail(std::string(kRecord.name) + " lacks required members: " + names);
        } catch (JsonFailure& failure) {
            failure.innerType = kRecord.name;
            throw;
        }
    }
};

}  // namespace detail

// The name of T as errors give it ("KeyBind", "Int32", "List<Position>").
template <class T>
std::string JsonTypeName() {
    return detail::JsonCodec<T>::Name();
}

// Appends the compact JSON text of `value` to `out`; throws JsonError for a non-finite number.
template <class T>
void AppendJson(std::string& out, const T& value) {
    JsonWriter writer(out);
    try {
        detail::JsonCodec<T>::Write(writer, value);
    } catch (detail::JsonFailure& failure) {
        throw failure.ToError("write", JsonTypeName<T>());
    }
}

template <class T>
std::string ToJson(const T& value) {
    std::string out;
    AppendJson(out, value);
    return out;
}

// A null pointer is written as null.
template <class T>
std::string ToJson(const std::shared_ptr<T>& value) {
    if (!value) return "null";
    return ToJson(*value);
}

namespace detail {

// One whole JSON text as a T; false for the literal null.
template <class T>
bool ReadTopLevel(JsonReader& reader, T& value) {
    try {
        if (reader.TryReadNull()) {
            reader.Finish();
            return false;
        }
        JsonCodec<T>::Read(reader, value);
        reader.Finish();
        return true;
    } catch (JsonFailure& failure) {
        throw failure.ToError("read", JsonTypeName<T>());
    }
}

}  // namespace detail

// Reads the whole text as one T; the literal null yields nullptr.
template <class T>
std::shared_ptr<T> FromJson(std::string_view text) {
    JsonReader reader(text);
    auto value = std::make_shared<T>();
    if (!detail::ReadTopLevel(reader, *value)) return nullptr;
    return value;
}

// Reads the text that `source` hands over piece by piece as one T into `value`, holding only a
// window of the text (and of each list that `value` streams to a sink); false for the literal
// null. Reads and fails exactly as FromJson on the whole text.
template <class T>
bool ReadJson(TextSource& source, T& value, std::size_t window = JsonReader::kDefaultWindow) {
    JsonReader reader(source, window);
    return detail::ReadTopLevel(reader, value);
}

}  // namespace contract
