#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "routing/network/routing_network.h"
#include "routing/profiles/vehicle.h"
#include "routing/storage/attributes_index.h"
#include "routing/storage/guid.h"

namespace routing {

// A router database: the road network, its attribute tables and the vehicles it supports, in the
// routing library's serialisation format (versions 1 to 9 read, version 9 written).
class RouterDb {
public:
    // A fresh database with a random GUID.
    explicit RouterDb(float maxEdgeDistance = RoutingNetwork::kDefaultMaxEdgeDistance);

    // Reads one database from the stream's current position and leaves the stream right after it,
    // so databases stored back to back read one after the other. Throws FormatError (bad bytes)
    // or VehicleError (a vehicle script that cannot run).
    static RouterDb Deserialize(std::istream& stream);
    // Reads one database from the start of `bytes`; `consumed` receives its length.
    static RouterDb Deserialize(std::span<const std::uint8_t> bytes,
                                std::size_t* consumed = nullptr);

    // Writes the database in format version 9.
    void Serialize(std::ostream& stream) const;
    std::vector<std::uint8_t> Serialize() const;

    const Guid& GetGuid() const { return guid_; }
    void SetGuid(const Guid& guid) { guid_ = guid; }

    RoutingNetwork& Network() { return network_; }
    const RoutingNetwork& Network() const { return network_; }
    AttributesIndex& EdgeProfiles() { return edgeProfiles_; }
    const AttributesIndex& EdgeProfiles() const { return edgeProfiles_; }
    AttributesIndex& EdgeMeta() { return edgeMeta_; }
    const AttributesIndex& EdgeMeta() const { return edgeMeta_; }
    // Free key/value pairs describing the database.
    AttributeCollection& Meta() { return meta_; }
    const AttributeCollection& Meta() const { return meta_; }

    // Adds a vehicle, replacing one of the same name (case-insensitive).
    void AddSupportedVehicle(std::shared_ptr<const Vehicle> vehicle);
    const std::vector<std::shared_ptr<const Vehicle>>& SupportedVehicles() const {
        return vehicles_;
    }
    bool Supports(const Profile& profile) const;
    // The profile with the given full name ("car", "car.shortest"), case-insensitive. Throws
    // RoutingError when no supported vehicle has it.
    Profile GetSupportedProfile(std::string_view fullName) const;

    // Names of the profiles that carry a contracted graph. Routing always uses the plain network.
    std::vector<std::string> ContractedProfiles() const;

private:
    struct ForReading {};
    explicit RouterDb(ForReading);
    friend class RouterDbReader;
    friend class RouterDbWriter;

    // A stored section we carry through unchanged: its name and the bytes that follow the name.
    struct RawSection {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    struct MetaCollection {
        std::string name;
        std::uint8_t version = 3;
        std::uint8_t type = 0;
        std::int64_t length = 0;
        std::vector<std::uint8_t> data;
    };

    Guid guid_;
    std::vector<std::shared_ptr<const Vehicle>> vehicles_;
    AttributeCollection meta_;
    AttributesIndex edgeProfiles_;
    AttributesIndex edgeMeta_;
    std::vector<std::uint32_t> vertexMetaMap_;  // (vertex, attribute id) pairs
    AttributesIndex vertexMetaAttributes_;
    std::vector<MetaCollection> vertexData_;
    std::vector<MetaCollection> edgeData_;
    RoutingNetwork network_;
    std::vector<RawSection> shortcuts_;
    std::vector<RawSection> contracted_;
    std::vector<RawSection> restrictions_;
};

}  // namespace routing
