#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "routing/storage/attributes_index.h"

struct lua_State;

namespace routing {

enum class ProfileMetric { kTimeInSeconds, kDistanceInMeters, kCustom };

// What a profile makes of one edge profile: the routing weight per metre (`value`, 0 = not
// traversable), seconds per metre (`speedFactor`) and the direction (0 both ways, 1 forward,
// 2 backward; 3 more when a vehicle may not stop there).
struct FactorAndSpeed {
    float value = 0;
    float speedFactor = 0;
    std::int16_t direction = 0;

    // The direction without the "may not stop" marker.
    std::int16_t TravelDirection() const {
        return direction >= 3 ? static_cast<std::int16_t>(direction - 3) : direction;
    }
    friend bool operator==(const FactorAndSpeed&, const FactorAndSpeed&) = default;
};

class Vehicle;

// One routing profile of a vehicle ("car", "car.shortest", ...).
class Profile {
public:
    Profile(std::shared_ptr<const Vehicle> vehicle, std::size_t index)
        : vehicle_(std::move(vehicle)), index_(index) {}

    const std::string& Name() const;      // empty for the vehicle's default profile
    const std::string& FullName() const;  // "car", "car.shortest"
    ProfileMetric Metric() const;
    const Vehicle& GetVehicle() const { return *vehicle_; }
    std::size_t Index() const { return index_; }

    // Runs the profile's script function over an attribute set.
    FactorAndSpeed Evaluate(const std::optional<AttributeCollection>& attributes) const;

private:
    std::shared_ptr<const Vehicle> vehicle_;
    std::size_t index_;
};

// A vehicle defined by a Lua profile script, as router databases carry them. The script runs in a
// sandbox (no io, os or module loading; bounded time and memory per call).
class Vehicle : public std::enable_shared_from_this<Vehicle> {
public:
    struct ProfileDefinition {
        std::string name;
        std::string fullName;
        std::string functionName;
        ProfileMetric metric = ProfileMetric::kCustom;
    };

    // Compiles and runs the script and reads its definitions. Throws VehicleError. Vehicles are
    // immutable: the last few scripts loaded are kept and shared, so databases that carry the same
    // script (every leg of a route) compile it once.
    static std::shared_ptr<const Vehicle> Load(std::string script);
    // The built-in "car" vehicle.
    static std::shared_ptr<const Vehicle> Car();

    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Script() const { return script_; }
    const std::vector<ProfileDefinition>& ProfileDefinitions() const { return profiles_; }
    std::vector<Profile> Profiles() const;
    // The profile with the given full name (case-insensitive), or nullopt.
    std::optional<Profile> FindProfile(std::string_view fullName) const;

    FactorAndSpeed Evaluate(std::size_t profileIndex,
                            const std::optional<AttributeCollection>& attributes) const;

private:
    explicit Vehicle(std::string script);
    void Initialize();

    std::string script_;
    std::string name_;
    std::vector<ProfileDefinition> profiles_;
    struct LuaRuntime;
    std::unique_ptr<LuaRuntime> lua_;
    mutable std::mutex mutex_;
};

}  // namespace routing
