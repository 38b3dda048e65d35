/*
 * Streams the file through one keyed hash in 81920-byte pieces and turns a failed open or read
 * into FileOperationError.
 */
#include "host/file_checksum.h"

#include <fstream>
#include <vector>

#include "contract/checksum.h"
#include "host/file_operations.h"

namespace host {

std::string FileHmacSha256Hex(std::span<const std::uint8_t> key, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileOperationError("Could not read file '" + file.string() + "'.");
    contract::Hmac hmac(contract::HmacAlgorithm::kSha256, key);
    std::vector<char> buffer(81920);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short, so gcount, not the buffer size, says how many
        // bytes to hash.
        const auto count = static_cast<std::size_t>(in.gcount());
        hmac.Update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), count));
    }
    // A normal end sets eofbit and failbit as well, so only badbit tells a read error.
    if (in.bad()) throw FileOperationError("Could not read file '" + file.string() + "'.");
    return hmac.FinishHex();
}

}  // namespace host
