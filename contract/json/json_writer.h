#pragma once
// Compact JSON output in the system's wire format: numbers in the shortest form that reads back
// to the same value (exponent form only where .NET switches to it), strings escaped with the
// default encoder's rules, byte arrays as padded Base64.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace contract {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void WriteNull() { out_.append("null"); }
    void WriteBool(bool value) { out_.append(value ? "true" : "false"); }
    void WriteInt32(std::int32_t value);
    void WriteInt64(std::int64_t value);
    // Non-finite values cannot be written: they fail.
    void WriteSingle(float value);
    void WriteDouble(double value);
    // UTF-8 text, escaped; an invalid UTF-8 sequence is written as U+FFFD.
    void WriteString(std::string_view utf8);
    void WriteBase64(std::span<const std::uint8_t> bytes);

    // Structure: the caller places the commas.
    void BeginObject() { out_.push_back('{'); }
    void EndObject() { out_.push_back('}'); }
    void BeginArray() { out_.push_back('['); }
    void EndArray() { out_.push_back(']'); }
    void Comma() { out_.push_back(','); }
    // A member name that needs no escaping, followed by its colon.
    void WritePlainName(std::string_view name) {
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }

private:
    std::string& out_;
};

// The text .NET writes for a finite number: the shortest digits that read back to the same
// value, in fixed notation unless the decimal point would stand more than 17 (double) or 9
// (single) digits to the right of the first digit or the value is below 0.0001, where the form
// is d[.ddd]E+XX / E-XX with at least two exponent digits. -0 stays "-0".
void AppendShortestNumber(std::string& out, double value);
void AppendShortestNumber(std::string& out, float value);

}  // namespace contract
