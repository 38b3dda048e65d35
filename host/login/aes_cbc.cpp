/*
 * Encrypts and decrypts whole buffers with OpenSSL's EVP interface. Both public functions go
 * through Run, which checks the sizes first and reports failures as AesError.
 */
#include "host/login/aes_cbc.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace host {

namespace {

// Lets the context be freed on every way out of Run, including the throws.
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const EVP_CIPHER* CipherForKey(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            throw AesError("AES key must be 16, 24 or 32 bytes long");
    }
}

std::vector<std::uint8_t> Run(bool encrypt, std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> iv,
                              std::span<const std::uint8_t> input) {
    const EVP_CIPHER* cipher = CipherForKey(key.size());
    // OpenSSL gets bare pointers for key and vector, so a short one would be read past its end;
    // the lengths have to be checked here.
    if (iv.size() != kAesBlockSize)
        throw AesError("AES initialisation vector must be 16 bytes long");
    // EVP counts bytes in int. The two spare blocks keep the input length and the padded output's
    // total within its range.
    if (input.size() >
        static_cast<std::size_t>(std::numeric_limits<int>::max() - 2 * kAesBlockSize)) {
        throw AesError("AES input is too long");
    }
    // Padding adds at least one byte, so even an empty plaintext encrypts to one block and valid
    // ciphertext is never empty.
    if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) {
        throw AesError("AES ciphertext is not a whole number of blocks");
    }

    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context) throw AesError("cannot create an AES context");
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) !=
        1) {
        throw AesError("cannot set up AES");
    }
    // PKCS#7 padding is OpenSSL's default.
    std::vector<std::uint8_t> output(input.size() + kAesBlockSize);
    // Encrypting 20 bytes, the update writes 16 and the final step 16 more, 32 in a buffer of 36.
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1) {
        throw AesError("AES failed");
    }
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) {
        // A wrong key usually shows up here, but can by chance leave valid padding, so success
        // does not prove the key right.
        throw AesError(encrypt ? "AES failed" : "AES padding is invalid");
    }
    output.resize(static_cast<std::size_t>(written + last));
    return output;
}

}  // namespace

std::vector<std::uint8_t> DecryptAesCbc(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> ciphertext) {
    return Run(false, key, iv, ciphertext);
}

// The result is longer than the input: 16 bytes become 32.
std::vector<std::uint8_t> EncryptAesCbc(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> plaintext) {
    return Run(true, key, iv, plaintext);
}

}  // namespace host
