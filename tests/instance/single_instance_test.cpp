/*
 * Checks the single-instance rule through makeSingleInstance, so the same tests run against
 * whichever platform implementation the build links in. Each test gets a fresh lock folder and a
 * unique name from InstanceTest, so runs do not collide. Holding the name lasts as long as the
 * acquiring object lives, and destroying that object releases it.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/instance/instance_support.h"

namespace tikla::test {
namespace {

class SingleInstanceTest : public InstanceTest, public ::testing::Test {};

TEST_F(SingleInstanceTest, OnlyTheFirstHolderRunsUntilItEnds) {
  auto first = makeSingleInstance();
  ASSERT_TRUE(first->acquire(name(), folder()));

  auto second = makeSingleInstance();
  EXPECT_FALSE(second->acquire(name(), folder()));
  EXPECT_FALSE(second->acquire(name(), folder())) << "a refused instance never takes it later";
  EXPECT_TRUE(first->acquire(name(), folder())) << "the holder asking again keeps it";

  first.reset();
  auto next = makeSingleInstance();
  EXPECT_TRUE(next->acquire(name(), folder())) << "released when the first one ends";
  // The temporary made here is refused because next now holds the name.
  EXPECT_FALSE(makeSingleInstance()->acquire(name(), folder()));
}

TEST_F(SingleInstanceTest, ARefusedInstanceEndingLeavesTheHolderAlone) {
  auto first = makeSingleInstance();
  ASSERT_TRUE(first->acquire(name(), folder()));
  {
    // This instance is destroyed at the closing brace; a refused instance must not release a name
    // it never held.
    auto second = makeSingleInstance();
    ASSERT_FALSE(second->acquire(name(), folder()));
  }
  // The second one has ended; the first still holds the rule.
  EXPECT_FALSE(makeSingleInstance()->acquire(name(), folder()));
}

TEST_F(SingleInstanceTest, OtherNamesAreOtherPrograms) {
  auto first = makeSingleInstance();
  ASSERT_TRUE(first->acquire(name(), folder()));
  auto other = makeSingleInstance();
  // A different name is a separate rule, so both can be held at once, and the next line shows the
  // second name is really taken.
  EXPECT_TRUE(other->acquire(name() + "Other", folder()));
  EXPECT_FALSE(makeSingleInstance()->acquire(name() + "Other", folder()));
}

}  // namespace
}  // namespace tikla::test
