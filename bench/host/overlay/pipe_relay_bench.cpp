// The overlay's pipe under Wine: round trips of a line from a Windows client in the prefix (the
// overlay's side) to our pipe server through the relay and back, against the same client talking
// to a Windows program that owns the pipe itself in the same prefix.
//
//   build/bench/host/host_pipe_relay_bench
//
// It uses the tests' Wine prefix (build/wine-prefix), made when missing. RoundTrip/<path>/<bytes>:
// the line's length without its end; the time is one round trip as the client times it (Windows
// programs' start-up is not in it), averaged over 2000 round trips for short lines and 200 for
// long ones, in five repetitions of two client runs (the median is the figure to read on a busy
// machine); bytes_per_second counts one way's line bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "host/overlay/ipc_server.h"
#include "host/overlay/pipe_name.h"
#include "platform/processes/process_launcher.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;

enum class Path { Relay, Direct };

void MakePrefixWhenMissing() {
    static const bool made = [] {
        const fs::path prefix = LUMO_TEST_WINE_PREFIX;
        if (!fs::exists(prefix / "system.reg")) {
            const std::string command =
                std::string(LUMO_WINE_PREFIX_SCRIPT) + " make " + prefix.string();
            return std::system(command.c_str()) == 0;
        }
        return true;
    }();
    if (!made) std::abort();
}

// The other end of the pipe for one client: our pipe server through a relay, or the Windows
// program that owns the pipe itself.
class PipeEnd {
public:
    PipeEnd(Path path, const std::string& name) {
        if (path == Path::Direct) {
            server_ = launcher_->StartInWine(test_support::TestWine(), LUMO_PIPE_BENCH_SERVER,
                                             {"--ipc", name}, {});
            return;
        }
        relay_ = relays_->Start(name, test_support::TestWine(), {});
        pipeServer_ = std::make_unique<host::IpcServer>(name, relay_->Listener());
        pipeServer_->LineReceived = [server = pipeServer_.get()](const std::string& line) {
            server->SendAsync(line);
        };
        pipeServer_->Start();
        relay_->WaitUntilListening();
    }
    ~PipeEnd() {
        if (server_) server_->KillTree();
        if (relay_) relay_->Stop();
    }

private:
    std::unique_ptr<platform::IProcessLauncher> launcher_ = platform::MakeProcessLauncher();
    std::unique_ptr<platform::IPipeRelays> relays_ = test_support::TestRelays();
    std::shared_ptr<platform::ILaunchedProcess> server_;
    std::shared_ptr<platform::IPipeRelay> relay_;
    std::unique_ptr<host::IpcServer> pipeServer_;
};

void RoundTrip(benchmark::State& state, Path path) {
    MakePrefixWhenMissing();
    test_support::TestWine();
    const long size = static_cast<long>(state.range(0));
    const long trips = size < 1000 ? 2000 : 200;
    test_support::TempDirectory folder("pipe-relay-bench");
    const fs::path result = folder / "seconds.txt";
    for (auto _ : state) {
        const std::string name = host::NewPipeName();
        PipeEnd end(path, name);
        fs::remove(result);
        test_support::RunInWine(LUMO_PIPE_BENCH_CLIENT,
                                {"--ipc", name, "--size", std::to_string(size), "--count",
                                 std::to_string(trips), "--result", result.string()});
        double seconds = 0;
        if (!(std::ifstream(result) >> seconds)) {
            state.SkipWithError("the client made no round trips");
            break;
        }
        state.SetIterationTime(seconds / static_cast<double>(trips));
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK_CAPTURE(RoundTrip, relay, Path::Relay)
    ->Arg(32)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RoundTrip, direct, Path::Direct)
    ->Arg(32)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
