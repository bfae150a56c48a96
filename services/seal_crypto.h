// The cryptography of the seals, from the system's libcrypto: SHA-256 kept running over a
// file's bytes, HMAC-SHA-256, random bytes and the erasure of secrets. Nothing here is written
// by hand; these functions only hold libcrypto's calls behind the project's own names. Built
// into the tool and its tests, never into the library that installations load.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

inline constexpr size_t kSealDigestSize = 32;

struct SealDigest {
    unsigned char bytes[kSealDigestSize] = {};
};

// SHA-256 over bytes given piece by piece. Peek gives the digest of what was added so far and
// leaves the hash running, so that one pass over a file yields the digest of each of its
// prefixes.
class SealHash {
  public:
    SealHash();
    ~SealHash();
    SealHash(const SealHash&) = delete;
    SealHash& operator=(const SealHash&) = delete;

    // False when libcrypto could not make the hash (out of memory): nothing it gives is sound.
    bool Ready() const { return context_ != nullptr && sound_; }
    void Reset();
    void Add(const void* data, size_t size);
    SealDigest Peek();

  private:
    void* context_;
    bool sound_ = true;
};

// HMAC-SHA-256 of the pieces, one after the other, under key; false when libcrypto could not
// make it.
struct SealPiece {
    const void* data;
    size_t size;
};
bool SealMac(const unsigned char key[kSealDigestSize], const SealPiece* pieces, size_t count,
             SealDigest* mac);

// Equal digests, compared in constant time.
bool SealDigestsEqual(const SealDigest& a, const SealDigest& b);

// Fills buffer with bytes from the system's random source; false when there are none.
bool SealRandomBytes(unsigned char* buffer, size_t size);

// Overwrites a secret so that the compiler cannot leave the stores out.
void SealErase(void* secret, size_t size);

}  // namespace tarvo
