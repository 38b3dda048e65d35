/*
 * Fills a byte vector through OpenSSL's RAND_bytes and throws SecureRandomError rather than return
 * bytes the generator did not deliver.
 */
#include "host/login/secure_random.h"

#include <openssl/rand.h>

#include <limits>

namespace host {

std::vector<std::uint8_t> SecureRandomBytes(std::size_t count) {
    // RAND_bytes takes an int length, so a larger count would be mangled by the cast below.
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw SecureRandomError("too many random bytes asked for");
    }
    std::vector<std::uint8_t> bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw SecureRandomError("the random generator failed");
    }
    return bytes;
}

}  // namespace host
