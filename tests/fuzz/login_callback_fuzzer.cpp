// The login's callback arrives from the browser as a request target that anyone on this machine
// can send. Whatever it holds, reading its query and decrypting its values either gives text or
// fails with the errors the login turns into its status 500, and a value read from the query
// survives being escaped and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contract/text/base64.h"
#include "host/login/aes_cbc.h"
#include "host/login/url_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto query = host::FormQuery::FromTarget(target);
    static const std::vector<std::uint8_t> kIv(16, 7);

    const auto key = query.Value("key");
    for (const char* name : {"error", "key", "code", "hash"}) {
        const auto value = query.Value(name);
        if (!value) continue;
        if (host::DecodeFormComponent(host::EscapeUriData(*value)) != *value) std::abort();
        const auto bytes = contract::TryDecodeBase64(*value);
        const auto keyBytes = key ? contract::TryDecodeBase64(*key) : std::nullopt;
        if (!bytes || !keyBytes) continue;
        try {
            host::DecryptAesCbc(*keyBytes, kIv, *bytes);
        } catch (const host::AesError&) {
        }
    }
    return 0;
}
