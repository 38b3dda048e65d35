#pragma once
// HMAC digests as lower-case hex, and the rule that checks a downloaded or stored file against
// the service's ChecksumDTO: HMAC-SHA256 of the file's bytes under the DTO's key, compared with
// the DTO's checksum character for character (the installer and overlay downloads compare
// ignoring case).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "contract/records/service_records.h"

namespace contract {

enum class HmacAlgorithm { kSha1, kSha256 };

// An HMAC computed piece by piece, for files too large to hold at once.
class Hmac {
public:
    Hmac(HmacAlgorithm algorithm, std::span<const std::uint8_t> key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void Update(std::span<const std::uint8_t> data);
    void Update(std::string_view data);
    // The digest as lower-case hex; the object is spent afterwards.
    std::string FinishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string HmacSha256Hex(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
std::string HmacSha256Hex(std::span<const std::uint8_t> key, std::string_view data);
std::string HmacSha1Hex(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
std::string HmacSha1Hex(std::span<const std::uint8_t> key, std::string_view data);

enum class ChecksumCase { kExact, kIgnoreCase };

// Whether `computedHex` (the file's HMAC-SHA256 under checksum.key) matches checksum.checksum.
// A DTO without a checksum never matches.
bool ChecksumTextMatches(std::string_view computedHex, const ChecksumDTO& checksum,
                         ChecksumCase rule = ChecksumCase::kExact);

// The whole rule for bytes in memory. A DTO without a key or a checksum never matches.
bool ChecksumMatches(const ChecksumDTO& checksum, std::span<const std::uint8_t> file,
                     ChecksumCase rule = ChecksumCase::kExact);
bool ChecksumMatches(const ChecksumDTO& checksum, std::string_view file,
                     ChecksumCase rule = ChecksumCase::kExact);

}  // namespace contract
