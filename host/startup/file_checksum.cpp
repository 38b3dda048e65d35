/*
 * Computes a file's keyed checksum by feeding its bytes through one running HMAC, and reports
 * platform read failures as the host's own error type.
 */
#include "host/startup/file_checksum.h"

#include <vector>

#include "contract/records/checksum.h"
#include "host/game/file_operations.h"

namespace host {

std::string FileHmacSha256Hex(std::span<const std::uint8_t> key,
                              const platform::WalkedFolder& folder, std::string_view name) {
    const auto unreadable = [&] {
        return FileOperationError("Could not read file '" + (folder / name).string() + "'.");
    };
    try {
        platform::ReadableFile in = folder.OpenForReading(name);
        contract::Hmac hmac(contract::HmacAlgorithm::kSha256, key);
        std::vector<char> buffer(81920);
        // Read returning 0 ends the loop, so an empty file yields the HMAC of no bytes. Only the
        // first `count` bytes of the buffer are fresh.
        while (const std::size_t count = in.Read(buffer.data(), buffer.size())) {
            hmac.Update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), count));
        }
        return hmac.FinishHex();
    } catch (const platform::FileError&) {
        throw unreadable();
    }
}

}  // namespace host
