/*
 * Computes HMAC digests through OpenSSL's EVP_MAC interface and compares them, as hex text, with
 * the checksum in a ChecksumDTO. An Hmac is keyed on construction, fed by any number of Update
 * calls and ended by one FinishHex, which releases the OpenSSL state. The one-shot functions wrap
 * that sequence, and ChecksumMatches builds on the SHA-256 one. OpenSSL failures throw, whereas a
 * missing key or checksum is simply a mismatch.
 */
#include "contract/records/checksum.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

#include "contract/text/hex.h"

namespace contract {

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    // A view, not a copy: the text must outlive the returned span.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

[[noreturn]] void FailCrypto(const char* what) {
    throw std::runtime_error(std::string("HMAC failed: ") + what);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Owns both OpenSSL handles. Because state_ is already built when the Hmac constructor's body
// runs, a throw there still frees whatever was obtained; both free functions accept null.
struct Hmac::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;

    ~State() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

Hmac::Hmac(HmacAlgorithm algorithm, std::span<const std::uint8_t> key)
    : state_(std::make_unique<State>()) {
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!state_->mac) FailCrypto("no HMAC implementation");
    state_->context = EVP_MAC_CTX_new(state_->mac);
    if (!state_->context) FailCrypto("cannot create a context");
    // The parameter takes a non-const char pointer, hence the local copy. Its length is passed as
    // 0, which makes OpenSSL measure the string, so the terminator is required.
    char digest[16];
    std::string_view name = algorithm == HmacAlgorithm::kSha256 ? "SHA256" : "SHA1";
    name.copy(digest, name.size());
    digest[name.size()] = '\0';
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char kEmpty = 0;
    const unsigned char* keyData = key.empty() ? &kEmpty : key.data();
    if (EVP_MAC_init(state_->context, keyData, key.size(), params) != 1) {
        FailCrypto("cannot set the key");
    }
}

// Defined here because unique_ptr can delete State only where the type is complete.
Hmac::~Hmac() = default;

void Hmac::Update(std::span<const std::uint8_t> data) {
    if (!state_) FailCrypto("the digest was already taken");
    // Empty pieces are skipped, so a null data pointer from an empty span is not passed on; they
    // do not change the digest.
    if (!data.empty() && EVP_MAC_update(state_->context, data.data(), data.size()) != 1) {
        FailCrypto("cannot hash the data");
    }
}

void Hmac::Update(std::string_view data) {
    Update(AsBytes(data));
}

std::string Hmac::FinishHex() {
    if (!state_) FailCrypto("the digest was already taken");
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_final(state_->context, digest, &length, sizeof digest) != 1) {
        FailCrypto("cannot finish the digest");
    }
    // The null state marks the object as spent: a later Update or FinishHex throws instead of
    // using a finished context.
    state_.reset();
    return ToLowerHex({digest, length});
}

std::string HmacSha256Hex(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Hmac hmac(HmacAlgorithm::kSha256, key);
    hmac.Update(data);
    return hmac.FinishHex();
}

std::string HmacSha256Hex(std::span<const std::uint8_t> key, std::string_view data) {
    return HmacSha256Hex(key, AsBytes(data));
}

std::string HmacSha1Hex(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Hmac hmac(HmacAlgorithm::kSha1, key);
    hmac.Update(data);
    return hmac.FinishHex();
}

std::string HmacSha1Hex(std::span<const std::uint8_t> key, std::string_view data) {
    return HmacSha1Hex(key, AsBytes(data));
}

bool ChecksumTextMatches(std::string_view computedHex, const ChecksumDTO& checksum,
                         ChecksumCase rule) {
    if (!checksum.checksum) return false;
    const std::string& expected = *checksum.checksum;
    // Computed digests are lower case, so under kExact an expected "AB" does not match a computed
    // "ab".
    if (rule == ChecksumCase::kExact) return computedHex == expected;
    // Equal lengths keep the index valid in both texts and stop a mere prefix from matching.
    if (computedHex.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (LowerAscii(computedHex[i]) != LowerAscii(expected[i])) return false;
    }
    return true;
}

bool ChecksumMatches(const ChecksumDTO& checksum, std::span<const std::uint8_t> file,
                     ChecksumCase rule) {
    // Both are tested before the file is hashed: the key is dereferenced below, and without a
    // checksum the hashing would be wasted. A key that is present but empty still counts as a key.
    if (!checksum.key || !checksum.checksum) return false;
    return ChecksumTextMatches(HmacSha256Hex(*checksum.key, file), checksum, rule);
}

bool ChecksumMatches(const ChecksumDTO& checksum, std::string_view file, ChecksumCase rule) {
    return ChecksumMatches(checksum, AsBytes(file), rule);
}

}  // namespace contract
