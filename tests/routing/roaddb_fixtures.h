/*
 * Turns fixture names into paths and files into bytes, JSON lines, floats and coordinates for the
 * routing tests. The readers report no error for a file that cannot be opened: they return an
 * empty vector, so a caller has to check for content itself.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "routing/network/coordinate.h"

// Access to the road-network fixtures: the reference library's databases and its query tables.
namespace routing::testing {

inline std::string RoadDbPath(const std::string& relative) {
    return std::string(LUMO_FIXTURES_DIR) + "/roaddb/" + relative;
}

// Binary mode and stream buffer iterators keep each byte, including line ends and white space.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<nlohmann::json> ReadJsonLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped; a malformed one makes parse throw.
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Numbers in the tables are floats written with 9 significant digits: narrowing gives them back.
inline float F(const nlohmann::json& value) {
    return static_cast<float>(value.get<double>());
}
// Latitude comes first in the tables' pairs.
inline Coordinate C(const nlohmann::json& pair) {
    return {F(pair[0]), F(pair[1])};
}

// Built at the first call; the reference stays valid afterwards.
inline const std::vector<std::string>& GoldenFiles() {
    static const std::vector<std::string> files = {
        "golden/golden-v1.routerdb",           "golden/golden-v2-car.routerdb",
        "golden/golden-v3-empty.routerdb",     "golden/golden-v4-multiattr.routerdb",
        "golden/golden-v5-elevation.routerdb", "golden/golden-v6-ordering.routerdb"};
    return files;
}

// Bare names: callers add the "legs/" directory and the ending, which differs between databases
// and query tables.
inline const std::vector<std::string>& LegNames() {
    static const std::vector<std::string> names = {
        "leg-2pt",  "leg-3pt",         "leg-5pt",    "leg-winding-200", "leg-doubleback",
        "leg-loop", "leg-straight-ew", "leg-gps-ns", "leg-joined",      "leg-figure8"};
    return names;
}

}  // namespace routing::testing
