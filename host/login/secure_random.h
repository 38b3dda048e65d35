#pragma once
// Cryptographically random bytes, for values an attacker must not guess.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace host {

class SecureRandomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `count` bytes from the operating system's cryptographic generator (through OpenSSL); throws
// SecureRandomError when it cannot deliver.
std::vector<std::uint8_t> SecureRandomBytes(std::size_t count);

}  // namespace host
