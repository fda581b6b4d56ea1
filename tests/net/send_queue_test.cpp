/*
 * Checks that SendQueue cuts each appended send into blocks of at most 1460 bytes, never joins two
 * sends into one block, and keeps the rest of a partly consumed front block in front.
 */
#include "net/send_queue.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tikla {
namespace {

std::vector<uint8_t> Counting(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  // Byte i holds i, so after consuming 30 bytes the front block must start with 30.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Takes the queue by value, so draining the copy leaves the caller's queue as it was.
std::vector<std::size_t> BlockSizes(SendQueue queue) {
  std::vector<std::size_t> sizes;
  while (!queue.Empty()) {
    sizes.push_back(queue.Front().size());
    queue.Consume(queue.Front().size());
  }
  return sizes;
}

TEST(SendQueue, SplitsIntoBlocksOf1460AndKeepsSendsApart) {
  struct Case {
    std::vector<std::size_t> sends;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {
      {{48}, {48}},
      {{1460}, {1460}},
      {{1461}, {1460, 1}},
      {{3000}, {1460, 1460, 80}},
      {{48, 68}, {48, 68}},  // two datagrams, never glued into one
      {{0}, {}},
  };
  for (const auto& c : cases) {
    SendQueue queue;
    std::size_t total = 0;
    for (std::size_t n : c.sends) {
      const auto bytes = Counting(n);
      queue.Append(bytes.data(), n);
      total += n;
    }
    EXPECT_EQ(queue.Bytes(), total);
    EXPECT_EQ(BlockSizes(queue), c.blocks);
  }
}

TEST(SendQueue, PartlyConsumedBlockKeepsItsRest) {
  SendQueue queue;
  const auto bytes = Counting(100);
  queue.Append(bytes.data(), bytes.size());
  queue.Consume(30);
  EXPECT_EQ(queue.Bytes(), 70u);
  ASSERT_EQ(queue.Front().size(), 70u);
  EXPECT_EQ(queue.Front()[0], 30);
  queue.Consume(70);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Bytes(), 0u);
}

}  // namespace
}  // namespace tikla
