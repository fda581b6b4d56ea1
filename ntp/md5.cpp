/*
 * Computes MD5 incrementally. update buffers input until a 64-byte block is full, transform mixes
 * each block into the four-word state_, and finish feeds the padding and bit length through update
 * before reading the digest out. length_ counts every byte given, so the buffer's fill is always
 * length_ % 64. finish resets the object, so the next update starts a new message.
 */
#include "ntp/md5.h"

#include <cstring>

namespace tikla {
namespace {

// floor(abs(sin(i + 1)) * 2^32), the additive constant of step i.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n is always between 4 and 23 here, so neither shift reaches 32.
constexpr uint32_t RotateLeft(uint32_t x, int n) {
  return x << n | x >> (32 - n);
}

uint32_t ReadLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

void Md5::transform(const uint8_t* block) {
  uint32_t x[16];
  // The block's 16 words are read little-endian.
  for (int i = 0; i < 16; ++i) x[i] = ReadLittleEndian32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int word;
    // Each round of 16 steps has its own mixing function and its own order of visiting the 16
    // words.
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        word = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * i) % 16;
        break;
    }
    const uint32_t rotated = RotateLeft(a + f + x[word] + kSine[i], kShift[round][i % 4]);
    // The four registers rotate one place per step; only b takes the new value.
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // The block's result is added to the running state, not stored in place of it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::update(const uint8_t* data, size_t count) {
  if (count == 0) return;  // data may then be null, which memcpy must not see
  size_t used = static_cast<size_t>(length_ % 64);
  length_ += count;
  if (used > 0) {
    // This first tops up a partly filled buffer. If the input runs out before 64 bytes, it simply
    // stays buffered.
    const size_t take = count < 64 - used ? count : 64 - used;
    std::memcpy(buffer_.data() + used, data, take);
    data += take;
    count -= take;
    used += take;
    if (used < 64) return;
    transform(buffer_.data());
  }
  // Whole blocks are transformed straight from the input, without copying.
  for (; count >= 64; data += 64, count -= 64) transform(data);
  if (count > 0) std::memcpy(buffer_.data(), data, count);
}

Md5Hash Md5::finish() {
  // The bit count is taken before the padding's own update call raises length_.
  const uint64_t bits = length_ * 8;
  // 0x80, zeros up to 56 bytes modulo 64, then the bit count little-endian.
  uint8_t padding[72] = {0x80};
  const size_t used = static_cast<size_t>(length_ % 64);
  // The padding ends 8 bytes short of a block boundary: used 0 pads 56 bytes, and used 60 pads 60,
  // which makes 128 with the count. padCount reaches at most 64, which with the 8 count bytes
  // fills the 72-byte array.
  const size_t padCount = used < 56 ? 56 - used : 120 - used;
  for (int i = 0; i < 8; ++i) padding[padCount + i] = static_cast<uint8_t>(bits >> (8 * i));
  update(padding, padCount + 8);
  Md5Hash digest;
  // Each state word is written out little-endian, state_[0] first.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  *this = Md5();
  return digest;
}

Md5Hash Md5Digest(const uint8_t* data, size_t count) {
  Md5 md5;
  md5.update(data, count);
  return md5.finish();
}

}  // namespace tikla
