/*
 * Wraps libcrypto's digest, MAC, random and erasure calls so that failure surfaces as a flag or a
 * false result. A SealHash owns one digest context: Add feeds it, Peek reads it through a copy,
 * and a failed step leaves the hash unsound until Reset. SealMac instead builds and frees a
 * context for each call, sharing only the fetched algorithm.
 */
#include "services/seal_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace tarvo {

namespace {

EVP_MD_CTX* Context(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

SealHash::SealHash() : context_(EVP_MD_CTX_new()) {
    Reset();
}

SealHash::~SealHash() {
    EVP_MD_CTX_free(Context(context_));
}

void SealHash::Reset() {
    // Assigning the flag afresh clears an earlier failure; a null context keeps it false, so Add
    // never touches that context.
    sound_ =
        context_ != nullptr && EVP_DigestInit_ex(Context(context_), EVP_sha256(), nullptr) == 1;
}

void SealHash::Add(const void* data, size_t size) {
    if (sound_ && size > 0) {
        sound_ = EVP_DigestUpdate(Context(context_), data, size) == 1;
    }
}

// Finalizing ends a context, so only the copy is finalized and Add may continue afterwards. A
// failure still returns a digest, so check Ready after Peek, not just before.
SealDigest SealHash::Peek() {
    SealDigest digest;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned int size = 0;
    if (copy == nullptr || !sound_ || EVP_MD_CTX_copy_ex(copy, Context(context_)) != 1 ||
        EVP_DigestFinal_ex(copy, digest.bytes, &size) != 1 || size != kSealDigestSize) {
        sound_ = false;
    }
    EVP_MD_CTX_free(copy);
    return digest;
}

bool SealMac(const unsigned char key[kSealDigestSize], const SealPiece* pieces, size_t count,
             SealDigest* mac) {
    // Fetched once for the process: the fetch costs more than the MAC of a label.
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = algorithm != nullptr ? EVP_MAC_CTX_new(algorithm) : nullptr;
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0),
                                     OSSL_PARAM_construct_end()};
    size_t size = 0;
    // Once a step fails, the later ones are skipped, yet the context is still freed below. With a
    // count of 0 the MAC covers the empty message.
    bool sound = context != nullptr && EVP_MAC_init(context, key, kSealDigestSize, parameters) == 1;
    for (size_t i = 0; sound && i < count; ++i) {
        sound = EVP_MAC_update(context, static_cast<const unsigned char*>(pieces[i].data),
                               pieces[i].size) == 1;
    }
    sound = sound && EVP_MAC_final(context, mac->bytes, &size, sizeof mac->bytes) == 1 &&
            size == kSealDigestSize;
    EVP_MAC_CTX_free(context);
    return sound;
}

bool SealDigestsEqual(const SealDigest& a, const SealDigest& b) {
    return CRYPTO_memcmp(a.bytes, b.bytes, kSealDigestSize) == 0;
}

bool SealRandomBytes(unsigned char* buffer, size_t size) {
    // RAND_bytes can also report failure as -1, so only 1 counts as success.
    return RAND_bytes(buffer, static_cast<int>(size)) == 1;
}

void SealErase(void* secret, size_t size) {
    OPENSSL_cleanse(secret, size);
}

}  // namespace tarvo
