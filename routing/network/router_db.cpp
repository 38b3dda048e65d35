/*
 * Keeps the vehicles, attribute indexes and network of a router database. Vehicles are matched by
 * name without regard to case, and a name occurs at most once among those added here.
 */
#include "routing/network/router_db.h"

#include <algorithm>
#include <cctype>

#include "routing/storage/errors.h"

namespace routing {

namespace {
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}
}  // namespace

// Delegates so that both constructors share the same index flags, then sets a fresh id and a
// network with the requested limit.
RouterDb::RouterDb(float maxEdgeDistance) : RouterDb(ForReading{}) {
    guid_ = Guid::NewRandom();
    network_ = RoutingNetwork(maxEdgeDistance);
}

RouterDb::RouterDb(ForReading)
    : edgeProfiles_(kIncreaseOne | kReverseCollectionIndex | kReverseStringIndex),
      edgeMeta_(kReverseStringIndexKeysOnly),
      vertexMetaAttributes_(kReverseCollectionIndex | kReverseStringIndex),
      network_(RoutingNetwork::kDefaultMaxEdgeDistance) {}

void RouterDb::AddSupportedVehicle(std::shared_ptr<const Vehicle> vehicle) {
    const std::string name = Lower(vehicle->Name());
    const auto same = std::find_if(vehicles_.begin(), vehicles_.end(), [&](const auto& existing) {
        return Lower(existing->Name()) == name;
    });
    // Replacing in place keeps the vehicle's position, which counts in GetSupportedProfile, where
    // the first vehicle with a match wins.
    if (same != vehicles_.end()) {
        *same = std::move(vehicle);
    } else {
        vehicles_.push_back(std::move(vehicle));
    }
}

// Compares only the vehicle's name, so a profile the stored vehicle lacks can still pass.
bool RouterDb::Supports(const Profile& profile) const {
    const std::string name = Lower(profile.GetVehicle().Name());
    return std::any_of(vehicles_.begin(), vehicles_.end(),
                       [&](const auto& vehicle) { return Lower(vehicle->Name()) == name; });
}

Profile RouterDb::GetSupportedProfile(std::string_view fullName) const {
    for (const auto& vehicle : vehicles_) {
        if (auto profile = vehicle->FindProfile(fullName)) return *profile;
    }
    throw RoutingError("Profile " + std::string(fullName) +
                       " is not supported by this router database.");
}

std::vector<std::string> RouterDb::ContractedProfiles() const {
    std::vector<std::string> names;
    for (const auto& section : contracted_) names.push_back(section.name);
    return names;
}

}  // namespace routing
