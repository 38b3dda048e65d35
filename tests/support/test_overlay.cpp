// A stand-in for the overlay program, for the tests of its launch. It keeps its instructions and
// its record beside itself (the folder of argv[0]):
//   overlay-script.txt  lines to send to the pipe, one a line, and the commands
//                       "@expect N" (wait until N lines have come in all), "@exit" (end at once)
//                       and "@wait" (read until the pipe ends, then end; also the script's end);
//   overlay-record.txt  "arg <value>" for each argument, "byte-order mark" when the pipe's
//                       first bytes were EF BB BF, "recv <line>" for each line received, "end"
//                       when the pipe ended, or "error <what>" when something went wrong.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/pipe_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Record {
public:
    explicit Record(const fs::path& path) : file_(path, std::ios::app) {}
    void Write(const std::string& line) { file_ << line << std::endl; }

private:
    std::ofstream file_;
};

// Reads and records lines until `count` have come in all, or until the pipe ends when `count`
// is nothing. False when the pipe ended first.
bool Receive(lumo_test::PipeClient& pipe, Record& record, int& received, std::optional<int> count) {
    while (!count || received < *count) {
        const auto line = pipe.ReadLine(count ? 10s : 24h);
        if (!line) {
            record.Write("end");
            return false;
        }
        record.Write("recv " + *line);
        ++received;
    }
    return true;
}

int Run(int argc, char** argv) {
    const fs::path home = fs::absolute(argv[0]).parent_path();
    Record record(home / "overlay-record.txt");
    std::string pipeName;
    for (int i = 1; i < argc; ++i) {
        record.Write(std::string("arg ") + argv[i]);
        if (std::string_view(argv[i]) == "--ipc" && i + 1 < argc) {
            pipeName = argv[i + 1];
        }
    }
    std::unique_ptr<lumo_test::PipeClient> pipe;
    try {
        pipe = lumo_test::PipeClient::Connect(pipeName);
    } catch (const std::exception& error) {
        record.Write(std::string("error ") + error.what());
        return 2;
    }
    if (pipe->ReadBytes(3) != "\xEF\xBB\xBF") {
        record.Write("error no byte-order mark");
        return 3;
    }
    record.Write("byte-order mark");

    int received = 0;
    std::ifstream script(home / "overlay-script.txt");
    for (std::string line; std::getline(script, line);) {
        if (line == "@exit") {
            return 0;
        }
        if (line == "@wait") {
            break;
        }
        if (line.starts_with("@expect ")) {
            if (!Receive(*pipe, record, received, std::stoi(line.substr(8)))) {
                return 0;
            }
            continue;
        }
        pipe->Send(line + "\r\n");
    }
    Receive(*pipe, record, received, std::nullopt);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "test overlay: " << error.what() << '\n';
        return 1;
    }
}
