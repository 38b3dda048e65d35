#pragma once

#include <optional>
#include <string_view>

namespace routing {

// Reads a maxspeed-style value in km/h: a plain number, or a number with km/h, kmh, kph, kmph,
// mph or knots. Answers nullopt for anything else ("none", "walk", "50;30", "RU:urban").
std::optional<float> ParseSpeed(std::string_view text);

}  // namespace routing
