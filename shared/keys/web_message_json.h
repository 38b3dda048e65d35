#pragma once
// What the key listener reports for a raised binding.
#include <optional>
#include <string>
#include <utility>

namespace shared {

struct WebMessageJson {
    explicit WebMessageJson(std::optional<std::string> payload) : Payload(std::move(payload)) {}

    const std::string Kind = "bind";
    const std::string Event = "onPress";
    const std::optional<std::string> Payload;  // the raised binding's action name
};

}  // namespace shared
