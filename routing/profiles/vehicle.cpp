/*
 * Runs Lua vehicle scripts and turns their answers about a set of attributes into routing factors.
 * Load returns a recently used vehicle with the same script text or builds one, and Initialize
 * then runs the script once to collect its profiles and keep a reference to each profile's
 * function. Evaluate calls such a function with the attributes and a results table, then converts
 * the fields the script has set. Each vehicle owns one Lua state with a memory and an instruction
 * limit, and a mutex lets one evaluation at a time use it. Profile is an index into its vehicle's
 * definitions and forwards to it.
 */
#include "routing/profiles/vehicle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <list>
#include <lua.hpp>

#include "routing/profiles/car_script.h"
#include "routing/profiles/classic_locale.h"
#include "routing/profiles/lua_dialect.h"
#include "routing/profiles/speed_parser.h"
#include "routing/storage/errors.h"

namespace routing {

namespace {

constexpr std::size_t kMemoryLimit = 64u << 20;
constexpr std::size_t kRecentVehicles = 8;
// The count hook runs once per this many Lua instructions, so the limit below is checked in steps
// of this size: the 1001st hook of a call, at 10,010,000, is the first to exceed it.
constexpr int kHookInterval = 10000;
constexpr long kInstructionLimit = 10'000'000;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// itinero.parsespeed(text): the speed in km/h, or nil.
int LuaParseSpeed(lua_State* L) {
    const char* text = luaL_checkstring(L, 1);
    const auto speed = ParseSpeed(text);
    if (!speed) {
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, static_cast<lua_Number>(*speed));
    }
    return 1;
}

// itinero.log(text): accepted and dropped.
int LuaLog(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushboolean(L, 1);
    return 1;
}

// itinero.format(text, ...): replaces {0}, {1}, ... by the further arguments.
int LuaFormat(lua_State* L) {
    const std::string text = luaL_checkstring(L, 1);
    const int argumentCount = lua_gettop(L) - 1;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const std::size_t close = text.find('}', i);
            if (close != std::string::npos && close > i + 1 &&
                std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 1),
                            text.begin() + static_cast<std::ptrdiff_t>(close),
                            [](unsigned char c) { return std::isdigit(c) != 0; })) {
                // With the arguments "left" and "Main", argumentCount is 2 and {1} reads stack
                // index 3, because index 1 holds the text itself. A placeholder without a matching
                // argument stays in the output as written.
                const int n = std::atoi(text.substr(i + 1, close - i - 1).c_str());
                if (n < argumentCount) {
                    out += luaL_checkstring(L, n + 2);
                    i = close;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

}  // namespace

// The interpreter of one vehicle with its resource counters. Lua keeps the address of this object
// as allocator data, so it must stay in place until the state is closed.
struct Vehicle::LuaRuntime {
    lua_State* state = nullptr;
    std::size_t used = 0;
    long instructions = 0;
    // Registry keys of the profile functions, in the same order as profiles_.
    std::vector<int> functionRefs;  // per profile

    static void* Allocate(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
        auto* self = static_cast<LuaRuntime*>(ud);
        // For a new block Lua passes a type code in oldSize instead of a size, so it must not be
        // counted.
        const std::size_t old = ptr != nullptr ? oldSize : 0;
        if (newSize == 0) {
            std::free(ptr);
            self->used -= old;
            return nullptr;
        }
        // Only growth is held to the limit; a shrinking block passes even when memory is nearly
        // used up. Returning null makes Lua report a memory error, and the old block stays valid
        // and counted.
        if (newSize > old && self->used - old + newSize > kMemoryLimit) {
            return nullptr;
        }
        void* grown = std::realloc(ptr, newSize);
        if (grown != nullptr) {
            self->used = self->used - old + newSize;
        }
        return grown;
    }

    static void Hook(lua_State* L, lua_Debug*) {
        void* ud = nullptr;
        // A hook gets no user pointer of its own, so the runtime is recovered from the allocator
        // data.
        lua_getallocf(L, &ud);
        auto* self = static_cast<LuaRuntime*>(ud);
        self->instructions += kHookInterval;
        if (self->instructions > kInstructionLimit) {
            // Leaves the running script through a Lua error, which the lua_pcall in Call turns
            // into a VehicleError.
            luaL_error(L, "the vehicle script runs too long");
        }
    }

    LuaRuntime() {
        state = lua_newstate(&Allocate, this);
        if (state == nullptr) throw VehicleError("Cannot start the vehicle script interpreter.");
        // Only the pure libraries: no io, os, package or debug.
        static const luaL_Reg kLibraries[] = {{LUA_GNAME, luaopen_base},
                                              {LUA_TABLIBNAME, luaopen_table},
                                              {LUA_STRLIBNAME, luaopen_string},
                                              {LUA_MATHLIBNAME, luaopen_math},
                                              {LUA_UTF8LIBNAME, luaopen_utf8}};
        for (const auto& library : kLibraries) {
            // The last argument makes the library a global; the copy left on the stack is popped
            // below.
            luaL_requiref(state, library.name, library.func, 1);
            lua_pop(state, 1);
        }
        // The base library brings in functions that load further code or control the collector;
        // setting the globals to nil takes these names away from scripts.
        for (const char* unsafe : {"dofile", "loadfile", "load", "require", "collectgarbage"}) {
            lua_pushnil(state);
            lua_setglobal(state, unsafe);
        }
        static const luaL_Reg kItinero[] = {{"parsespeed", LuaParseSpeed},
                                            {"log", LuaLog},
                                            {"format", LuaFormat},
                                            {nullptr, nullptr}};
        luaL_newlib(state, kItinero);
        lua_setglobal(state, "itinero");
        lua_sethook(state, &Hook, LUA_MASKCOUNT, kHookInterval);
    }
    ~LuaRuntime() {
        if (state != nullptr) lua_close(state);
    }

    // Runs the function on the stack below its `argumentCount` arguments, with a fresh budget.
    void Call(int argumentCount, int resultCount) {
        // The budget is per call, so a vehicle can be evaluated any number of times without using
        // it up.
        instructions = 0;
        if (lua_pcall(state, argumentCount, resultCount, 0) != LUA_OK) {
            // On failure lua_pcall has replaced the function and its arguments with one error
            // value. It may be something other than text, which gives null here, and the text is
            // copied before the pop because Lua owns it.
            const char* message = lua_tostring(state, -1);
            std::string text = message != nullptr ? message : "unknown error";
            lua_pop(state, 1);
            throw VehicleError("The vehicle script failed: " + text);
        }
    }
};

Vehicle::Vehicle(std::string script)
    : script_(std::move(script)), lua_(std::make_unique<LuaRuntime>()) {}

Vehicle::~Vehicle() = default;

// The lock is released while a script is compiled, so a slow one does not hold up other callers.
// Two threads loading the same new text at once may therefore each build a vehicle.
std::shared_ptr<const Vehicle> Vehicle::Load(std::string script) {
    static std::mutex mutex;
    static std::list<std::shared_ptr<const Vehicle>> recent;  // most recently used first
    {
        std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if ((*it)->Script() == script) {
                // Moves the entry to the front without copying it, which keeps the least recently
                // used one at the back for removal.
                recent.splice(recent.begin(), recent, it);
                return recent.front();
            }
        }
    }
    std::shared_ptr<Vehicle> vehicle(new Vehicle(std::move(script)));
    // A throw here leaves the list untouched, so a failing script is tried afresh on the next
    // Load.
    vehicle->Initialize();
    std::lock_guard lock(mutex);
    recent.push_front(vehicle);
    // This drops only the list's own reference; callers still holding the vehicle keep it alive.
    if (recent.size() > kRecentVehicles) recent.pop_back();
    return vehicle;
}

std::shared_ptr<const Vehicle> Vehicle::Car() {
    return Load(std::string(kCarScript));
}

void Vehicle::Initialize() {
    const ClassicLocaleOnThisThread classic;
    lua_State* L = lua_->state;
    const std::string source = TranslateNotEquals(script_);
    // Mode "t" accepts source text and refuses precompiled chunks. The "=" makes messages name the
    // chunk plainly as vehicle.
    if (luaL_loadbufferx(L, source.data(), source.size(), "=vehicle", "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        throw VehicleError(std::string("The vehicle script cannot be compiled: ") +
                           (message ? message : ""));
    }
    // Running the chunk is what defines the globals read below, so it has to come first.
    lua_->Call(0, 0);

    if (lua_getglobal(L, "name") != LUA_TSTRING) {
        throw VehicleError("Dynamic profile doesn't define a name.");
    }
    name_ = lua_tostring(L, -1);
    lua_pop(L, 1);

    if (lua_getglobal(L, "profiles") != LUA_TTABLE) {
        throw VehicleError("No profiles defined in lua script.");
    }
    const int profilesIndex = lua_gettop(L);
    lua_pushnil(L);
    // lua_next needs the previous key on top of the stack at each turn, so every value pushed in
    // the body is popped again, ending with the definition table itself. Throws skip this, as the
    // vehicle is then discarded with its state.
    while (lua_next(L, profilesIndex) != 0) {
        if (!lua_istable(L, -1)) {
            throw VehicleError("A profile definition of the vehicle script is not a table.");
        }
        ProfileDefinition profile;
        if (lua_getfield(L, -1, "name") == LUA_TSTRING) profile.name = lua_tostring(L, -1);
        lua_pop(L, 1);
        if (lua_getfield(L, -1, "function_name") == LUA_TSTRING)
            profile.functionName = lua_tostring(L, -1);
        lua_pop(L, 1);
        if (lua_getfield(L, -1, "metric") == LUA_TSTRING) {
            const std::string metric = lua_tostring(L, -1);
            // Any other word, such as "custom", leaves the metric at its default.
            if (metric == "time") profile.metric = ProfileMetric::kTimeInSeconds;
            if (metric == "distance") profile.metric = ProfileMetric::kDistanceInMeters;
        }
        lua_pop(L, 1);
        if (lua_getglobal(L, profile.functionName.c_str()) != LUA_TFUNCTION) {
            throw VehicleError("Function " + profile.functionName + " not found in lua script.");
        }
        // luaL_ref pops the function and keeps it from being collected. Evaluate later fetches it
        // by this key, without looking up the global name again.
        lua_->functionRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        // In the car script the empty name gives "car" and "shortest" gives "car.shortest".
        profile.fullName = profile.name.empty() ? name_ : name_ + "." + profile.name;
        profiles_.push_back(std::move(profile));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (profiles_.empty()) {
        throw VehicleError("No profiles defined in lua script.");
    }
}

std::vector<Profile> Vehicle::Profiles() const {
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < profiles_.size(); ++i) profiles.emplace_back(shared_from_this(), i);
    return profiles;
}

// Compares full names without regard to case, so "Car.Shortest" finds "car.shortest"; the first
// match wins.
std::optional<Profile> Vehicle::FindProfile(std::string_view fullName) const {
    const std::string wanted = Lower(fullName);
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        if (Lower(profiles_[i].fullName) == wanted) return Profile(shared_from_this(), i);
    }
    return std::nullopt;
}

FactorAndSpeed Vehicle::Evaluate(std::size_t profileIndex,
                                 const std::optional<AttributeCollection>& attributes) const {
    // Without attributes the script is not run and the default result is returned.
    if (!attributes || attributes->empty()) {
        return {};
    }
    std::lock_guard lock(mutex_);
    const ClassicLocaleOnThisThread classic;
    lua_State* L = lua_->state;
    // The results table goes below the function, so it is still on the stack after the call has
    // consumed the function and both arguments.
    lua_newtable(L);
    const int resultsIndex = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, lua_->functionRefs.at(profileIndex));
    lua_createtable(L, 0, static_cast<int>(attributes->size()));
    for (const Attribute& attribute : *attributes) {
        lua_pushlstring(L, attribute.key.data(), attribute.key.size());
        lua_pushlstring(L, attribute.value.data(), attribute.value.size());
        lua_settable(L, -3);
    }
    lua_pushvalue(L, resultsIndex);
    try {
        lua_->Call(2, 0);
    } catch (...) {
        // The vehicle is used again after a failed call, so the stack must return to its height on
        // entry.
        lua_settop(L, resultsIndex - 1);
        throw;
    }

    // Reads a numeric field and leaves the stack as it was. Numeric strings count as numbers; an
    // absent or other value gives nullopt.
    const auto number = [&](const char* field) -> std::optional<float> {
        lua_getfield(L, resultsIndex, field);
        int isNumber = 0;
        const lua_Number value = lua_tonumberx(L, -1, &isNumber);
        lua_pop(L, 1);
        if (!isNumber) return std::nullopt;
        return static_cast<float>(value);
    };
    FactorAndSpeed result;
    const float speed = number("speed").value_or(0.0f);
    // Scripts report a way that cannot be used by a speed of 0, as the car does when access is
    // denied. Returning here also avoids the division by zero below.
    if (speed == 0) {
        lua_pop(L, 1);
        return {};
    }
    // Seconds per metre: a residential road in the car script has 50 * 0.75 = 37.5 km/h, or about
    // 10.42 m/s, which gives 0.096.
    result.speedFactor = 1.0f / (speed / 3.6f);
    switch (profiles_[profileIndex].metric) {
        case ProfileMetric::kTimeInSeconds:
            result.value = result.speedFactor;
            break;
        case ProfileMetric::kDistanceInMeters:
            // With a factor of 1 the weight of an edge is its distance.
            result.value = 1;
            break;
        case ProfileMetric::kCustom:
            result.value = number("factor").value_or(0.0f);
            break;
    }
    const float direction = number("direction").value_or(0.0f);
    // Converting a NaN or an out-of-range float to an integer is undefined, so those become 0. The
    // bound of 32000 also leaves room for the 3 added below.
    result.direction = std::isfinite(direction) && std::abs(direction) < 32000
                           ? static_cast<std::int16_t>(direction)
                           : 0;
    lua_getfield(L, resultsIndex, "canstop");
    // An absent flag reads as false, as the scripts' own interpreter reads it.
    const bool canStop = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    if (!canStop) {
        // The stop flag is folded into the direction: 0, 1 and 2 become 3, 4 and 5 where stopping
        // is not allowed. A car motorway with oneway "yes" gives 1 + 3 = 4.
        result.direction = static_cast<std::int16_t>(result.direction + 3);
    }
    return result;
}

const std::string& Profile::Name() const {
    return vehicle_->ProfileDefinitions()[index_].name;
}
const std::string& Profile::FullName() const {
    return vehicle_->ProfileDefinitions()[index_].fullName;
}
ProfileMetric Profile::Metric() const {
    return vehicle_->ProfileDefinitions()[index_].metric;
}
// Profiles of one vehicle share its Lua state, so their evaluations wait for each other even when
// the profiles differ.
FactorAndSpeed Profile::Evaluate(const std::optional<AttributeCollection>& attributes) const {
    return vehicle_->Evaluate(index_, attributes);
}

}  // namespace routing
