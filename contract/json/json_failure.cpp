/*
 * Builds the JSON path of a failure while the exception unwinds. Each enclosing value adds its
 * step through AddMember or AddIndex, innermost first, and Path reverses them. ToError then joins
 * reason, path and any offset into the final JsonError.
 */
#include "contract/json/json_failure.h"

#include <algorithm>
#include <vector>

namespace contract::detail {

namespace {

bool IsPlainName(std::string_view name) {
    // all_of accepts an empty range, so without this an empty name would give a bare "." instead
    // of [''].
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Path steps are stored outermost-last, separated by '\0', so that adding one is cheap.
void PushStep(std::string& reversed, std::string_view step) {
    reversed.append(step);
    reversed.push_back('\0');
}

}  // namespace

void JsonFailure::AddMember(std::string_view name, std::string_view recordName) {
    // Only the innermost record names itself in the reason; a preset innerType suppresses this.
    // innerType is a view, so recordName must outlive the failure.
    if (innerType.empty()) {
        innerType = recordName;
        reason += " (" + std::string(recordName) + "." + std::string(name) + ")";
    }
    if (IsPlainName(name)) {
        PushStep(reversedPath, "." + std::string(name));
    } else {
        std::string quoted = "['";
        for (char c : name) {
            if (c == '\'' || c == '\\') quoted.push_back('\\');
            // A NUL inside a name would split the step in two.
            quoted.push_back(c == '\0' ? '?' : c);
        }
        PushStep(reversedPath, quoted + "']");
    }
}

void JsonFailure::AddIndex(std::size_t index) {
    PushStep(reversedPath, "[" + std::to_string(index) + "]");
}

// Stored ".Key\0.Bind\0" becomes "$.Bind.Key".
std::string JsonFailure::Path() const {
    std::vector<std::string_view> steps;
    std::string_view rest = reversedPath;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        steps.push_back(rest.substr(0, end));
        // PushStep ends every step with NUL, so find succeeds; npos + 1 would wrap to 0 and loop
        // forever.
        rest.remove_prefix(end + 1);
    }
    std::string path = "$";
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) path.append(*it);
    return path;
}

JsonError JsonFailure::ToError(std::string_view verb, std::string_view typeName) const {
    std::string path = Path();
    std::string message = "Cannot " + std::string(verb) + " " + std::string(typeName) + ": " +
                          reason + ". Path: " + path;
    if (hasOffset) message += " | Offset: " + std::to_string(offset);
    return JsonError(std::move(message), std::move(path));
}

}  // namespace contract::detail
