// Reading router databases, resolving and routing over the whole-map fixture, on one thread.
// Reference figures of the routing library on this kind of machine: reading roads.routerdb 7.6 ms
// in a warm loop and 11.7 ms in a fresh process (as BM_ReadRoadsFreshProcess measures it), reading
// a leg database 2.2 ms, resolve 3527 us, route 6534 us (means over the query tables).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>

#include "platform/processes/process_launcher.h"
#include "routing/profiles/car_script.h"
#include "routing/search/router.h"

namespace {

// Heap use of the C++ side, for the peak-memory counters.
std::atomic<std::size_t> gHeapNow{0};
std::atomic<std::size_t> gHeapPeak{0};

std::string RoadDb(const std::string& name) {
    return std::string(LUMO_FIXTURES_DIR) + "/roaddb/" + name;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<nlohmann::json> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

float F(const nlohmann::json& value) {
    return static_cast<float>(value.get<double>());
}

struct Roads {
    std::shared_ptr<const routing::RouterDb> db;
    std::unique_ptr<routing::Router> router;
    routing::Profile car;
};

const Roads& LoadedRoads() {
    static const Roads roads = [] {
        auto db = std::make_shared<const routing::RouterDb>(
            routing::RouterDb::Deserialize(ReadBytes(RoadDb("roads.routerdb"))));
        routing::Profile car = db->GetSupportedProfile("car");
        auto router = std::make_unique<routing::Router>(db);
        (void)router->TryResolve(car, 72.14f, 1.38f);  // the profile's factors are computed once
        return Roads{db, std::move(router), car};
    }();
    return roads;
}

void ReadDatabase(benchmark::State& state, const std::string& file) {
    const auto bytes = ReadBytes(RoadDb(file));
    for (auto _ : state) {
        benchmark::DoNotOptimize(routing::RouterDb::Deserialize(bytes));
    }
}

void BM_ReadRoads(benchmark::State& state) {
    ReadDatabase(state, "roads.routerdb");
}
void BM_ReadLeg(benchmark::State& state) {
    ReadDatabase(state, "legs/leg-winding-200.routerdb");
}

// One run of the fresh-process reader: the microseconds of its first and of its timed read.
std::pair<double, double> ReadInFreshProcess(platform::IProcessLauncher& launcher,
                                             const std::string& database) {
    const std::filesystem::path result =
        std::filesystem::temp_directory_path() /
        ("routerdb_fresh_read." + std::to_string(platform::CurrentProcessId()));
    std::filesystem::remove(result);
    std::mutex mutex;
    std::condition_variable exited;
    bool done = false;
    launcher.Start(LUMO_FRESH_READ_PROGRAM, {database, result.string()}, [&] {
        std::lock_guard lock(mutex);
        done = true;
        exited.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        exited.wait(lock, [&] { return done; });
    }
    double first = 0, timed = 0;
    std::ifstream in(result);
    if (!(in >> first >> timed))
        throw std::runtime_error("the fresh-process reader gave no result");
    in.close();
    std::filesystem::remove(result);
    return {first, timed};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reading roads.routerdb from its file in a fresh process, as the route editor does for each route
// it starts or opens: each of ten processes reads the file twice to warm up, then once more timed.
// Time: the median of the ten timed reads. Counters: the fastest and slowest timed read, and the
// median first read of a process (which also compiles the vehicle script).
void BM_ReadRoadsFreshProcess(benchmark::State& state) {
    constexpr int kProcesses = 10;
    const auto launcher = platform::MakeProcessLauncher();
    for (auto _ : state) {
        std::vector<double> timed, first;
        for (int i = 0; i < kProcesses; ++i) {
            const auto [firstRead, timedRead] =
                ReadInFreshProcess(*launcher, RoadDb("roads.routerdb"));
            first.push_back(firstRead);
            timed.push_back(timedRead);
        }
        state.SetIterationTime(Median(timed) / 1e6);
        state.counters["fastest_us"] = *std::min_element(timed.begin(), timed.end());
        state.counters["slowest_us"] = *std::max_element(timed.begin(), timed.end());
        state.counters["first_read_us"] = Median(first);
    }
}

// Reading includes running each vehicle script, but databases carrying a script already loaded
// share its vehicle. This is the cost of a script seen for the first time.
void BM_LoadNewCarScript(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(routing::Vehicle::Load(std::string(routing::kCarScript) + "\n-- " +
                                                        std::to_string(n++)));
    }
}

void BM_Resolve(benchmark::State& state) {
    const Roads& roads = LoadedRoads();
    const auto queries = ReadLines(RoadDb("roads.resolve.jsonl"));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& q = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(
            roads.router->TryResolve(roads.car, F(q["lat"]), F(q["lon"]), F(q["search_m"])));
    }
}

void BM_Route(benchmark::State& state) {
    const Roads& roads = LoadedRoads();
    std::vector<std::pair<routing::RouterPoint, routing::RouterPoint>> pairs;
    for (const auto& q : ReadLines(RoadDb("roads.route.jsonl"))) {
        const auto point = [](const nlohmann::json& p) {
            return routing::RouterPoint{0, 0, p["edge_id"].get<std::uint32_t>(),
                                        p["offset"].get<std::uint16_t>()};
        };
        pairs.emplace_back(point(q["from_point"]), point(q["to_point"]));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(roads.router->TryCalculate(roads.car, from, to));
    }
}

// Heap held after reading the whole map and building a router over it, and the peak while doing so.
void BM_PeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        gHeapPeak = gHeapNow.load();
        const std::size_t before = gHeapNow;
        auto db = std::make_shared<const routing::RouterDb>(
            routing::RouterDb::Deserialize(ReadBytes(RoadDb("roads.routerdb"))));
        routing::Router router(db);
        const routing::Profile car = db->GetSupportedProfile("car");
        const auto route =
            router.TryCalculate(car, 72.1396942f, 1.3295927f, 72.1676483f, 1.30111039f);
        benchmark::DoNotOptimize(route);
        state.counters["held_MiB"] = static_cast<double>(gHeapNow - before) / (1 << 20);
        state.counters["peak_MiB"] = static_cast<double>(gHeapPeak - before) / (1 << 20);
    }
}

}  // namespace

BENCHMARK(BM_ReadRoads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRoadsFreshProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadNewCarScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resolve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Counting allocator: each block carries its size in front.
void* operator new(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = size;
    const std::size_t now = gHeapNow += size;
    std::size_t peak = gHeapPeak;
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block =
        reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    gHeapNow -= *block;
    std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}
