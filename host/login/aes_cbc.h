#pragma once
// AES in CBC mode with PKCS#7 padding, the cipher of the login's callback values.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace host {

// A key or vector of the wrong length, ciphertext that is not whole blocks, or padding that
// does not check. The message never holds any of the bytes.
class AesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kAesBlockSize = 16;

// `key` is 16, 24 or 32 bytes (AES-128, -192, -256); `iv` is one block.
std::vector<std::uint8_t> DecryptAesCbc(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> ciphertext);
std::vector<std::uint8_t> EncryptAesCbc(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> plaintext);

}  // namespace host
