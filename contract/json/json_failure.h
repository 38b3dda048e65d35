#pragma once
// The error of every JSON read or write, and the in-flight form the engine uses to gather the
// JSON path while the failure travels out of nested values.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace contract {

// A JSON text could not be read as the requested type, or a value could not be written. The
// message names the type and the JSON path, for example
// "Cannot read KeyEvent: expected a 32-bit integer literal (KeyBind.Key). Path: $.Bind.Key".
class JsonError : public std::runtime_error {
public:
    JsonError(std::string message, std::string path)
        : std::runtime_error(std::move(message)), path_(std::move(path)) {}

    // "$" for the top-level value, then ".Member" and "[index]" steps.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

namespace detail {

// Thrown inside the engine; turned into a JsonError at the top level once the path is known.
struct JsonFailure {
    std::string reason;
    std::string reversedPath;    // steps added from the innermost value outwards
    std::string_view innerType;  // the record whose member failed, once known
    std::size_t offset = 0;
    bool hasOffset = false;

    void AddMember(std::string_view name, std::string_view recordName);
    void AddIndex(std::size_t index);
    std::string Path() const;
    JsonError ToError(std::string_view verb, std::string_view typeName) const;
};

}  // namespace detail
}  // namespace contract
