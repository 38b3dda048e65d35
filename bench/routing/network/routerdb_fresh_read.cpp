// Reads a router database file in a process of its own, as the route editor reads the roads file
// for each route: two reads to warm up, then one timed read. Writes the microseconds of the first
// read (which also compiles the vehicle script) and of the timed read to the result file as
// "<first> <timed>". The benchmark starts one of these per measurement.
//
//   routerdb_fresh_read <database file> <result file>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>

#include "routing/network/router_db.h"

namespace {

double ReadOnceMicroseconds(const char* file) {
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + file);
    const routing::RouterDb db = routing::RouterDb::Deserialize(in);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: routerdb_fresh_read <database file> <result file>\n";
        return 2;
    }
    try {
        const double first = ReadOnceMicroseconds(argv[1]);
        ReadOnceMicroseconds(argv[1]);
        const double timed = ReadOnceMicroseconds(argv[1]);
        std::ofstream(argv[2]) << first << ' ' << timed << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "routerdb_fresh_read: " << error.what() << '\n';
        return 1;
    }
}
