// Kiss-o'-death codes: a server that sends RATE is asked less often, one that sends DENY or RSTR
// is left alone, and the other checked servers are asked as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/server_holds.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;

std::array<uint8_t, 4> Code(const char* code) {
  return {static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]),
          static_cast<uint8_t>(code[2]), static_cast<uint8_t>(code[3])};
}

std::vector<int64_t> TimesTo(const Simulation& sim, uint32_t address) {
  std::vector<int64_t> times;
  for (const Datagram& d : sim.requests()) {
    if (d.to.address == address) times.push_back(d.timeMs);
  }
  return times;
}

constexpr uint32_t kA = 0x0A000005;  // 10.0.0.5
constexpr uint32_t kB = 0x0A000006;  // 10.0.0.6

class KissCodeTest : public ::testing::Test {
 protected:
  // A and B checked, the interval 60 s; A answers with a kiss code.
  void start(const char* codeOfA, bool withB = true) {
    sim.settings("[GENERAL]\r\nINTERVAL=60\r\n");
    sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", withB}});
    a.stratum = 0;
    a.referenceId = Code(codeOfA);
    sim.start();
  }
  Simulation sim;
  TimeServer& a = sim.serve("10.0.0.5");
  TimeServer& b = sim.serve("10.0.0.6");
};

TEST_F(KissCodeTest, RateMakesThatServerWaitWhileTheOtherIsAskedAsUsual) {
  start("RATE");
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Stratum error (0>16)"));
  EXPECT_TRUE(sim.logHas("Kiss code RATE from A[10.0.0.5]: not asked again for 64 s"));
  sim.run(10 * 60000);
  EXPECT_EQ(TimesTo(sim, kA).size(), 1u);
  EXPECT_GE(TimesTo(sim, kB).size(), 9u);  // B at every interval
  // When B falls silent, A's wait is long over: it is asked again.
  b.answers = false;
  sim.run(60000 + 3200);
  EXPECT_EQ(TimesTo(sim, kA).size(), 2u);
}

TEST_F(KissCodeTest, RateAloneDoublesTheWaitUpToAnHour) {
  start("RATE", false);
  sim.run(3 * 3600000);
  const auto toA = TimesTo(sim, kA);
  ASSERT_GE(toA.size(), 7u);
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < toA.size(); ++i) gaps.push_back(toA[i] - toA[i - 1]);
  // 64 s, then at least twice the spacing that drew it (the wait and the opening's pause), never
  // more than an hour and the pause.
  EXPECT_EQ(gaps[0] / 1000, 64);
  for (size_t i = 1; i < gaps.size(); ++i) {
    EXPECT_GE(gaps[i], std::min<int64_t>(2 * gaps[i - 1], 3600000)) << i;
    EXPECT_LE(gaps[i], std::min<int64_t>(2 * gaps[i - 1], 3600000) + 1000) << i;
  }
  EXPECT_EQ(gaps.back() / 1000, 3600);
}

class DenyTest : public KissCodeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DenyTest, TheServerIsNotAskedAgainUntilTheOperatorClicksItsRow) {
  start(GetParam());
  sim.run(200);
  EXPECT_TRUE(
      sim.logHas(std::string("Kiss code ") + GetParam() +
                 " from A[10.0.0.5]: not asked again until a restart or a click on its row"));
  sim.run(10 * 60000);
  EXPECT_EQ(TimesTo(sim, kA).size(), 1u);
  EXPECT_GE(TimesTo(sim, kB).size(), 9u);

  a.stratum = 1;
  sim.w.clbLocation.clickRow(0);
  sim.run(60000 + 200);
  EXPECT_EQ(TimesTo(sim, kA).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Codes, DenyTest, ::testing::Values("DENY", "RSTR"));

TEST_F(KissCodeTest, WhenEveryCheckedServerDeniesTheCycleStopsAndSaysWhy) {
  start("DENY", false);
  sim.run(3200);
  EXPECT_TRUE(sim.logHas("**NO MORE REQUESTS**"));
  EXPECT_EQ(sim.form->Record().stopReason(), "every checked server refuses service");
  EXPECT_EQ(sim.requests().size(), 1u);
}

TEST_F(KissCodeTest, AnyOtherCodeIsAStratumErrorAsBefore) {
  start("INIT", false);
  sim.run(31000);
  EXPECT_EQ(sim.countLines("Kiss code"), 0);
  EXPECT_EQ(TimesTo(sim, kA).size(), 2u);  // asked again after the retry period
}

// The waits themselves, without the cycle.
TEST(ServerHolds, ARateWaitIsTwiceTheSpacingThatDrewItAtLeast64sAtMostAnHour) {
  ServerHolds holds;
  holds.sent("A", 0);
  EXPECT_EQ(holds.rate("A", 0), 64000);  // no spacing yet
  holds.sent("A", 100000);
  EXPECT_EQ(holds.rate("A", 100000), 200000);  // twice the 100 s spacing
  EXPECT_EQ(holds.heldForMs("A", 150000), 150000);
  EXPECT_EQ(holds.heldForMs("A", 300000), 0);
  holds.sent("A", 300000);
  EXPECT_EQ(holds.rate("A", 300000), 400000);  // twice the last wait
  holds.sent("A", 4000000);
  EXPECT_EQ(holds.rate("A", 4000000), 3600000);
  holds.accepted("A");
  holds.sent("A", 4000001);
  EXPECT_EQ(holds.rate("A", 4000001), 64000);  // a server that answered starts again
  EXPECT_EQ(holds.heldForMs("B", 0), 0);
}

TEST(ServerHolds, ClassifiesTheCodesAsTheReferenceTextCarriesThem) {
  EXPECT_EQ(ServerHolds::Classify("RATE"), ServerHolds::Kind::kRate);
  EXPECT_EQ(ServerHolds::Classify("DENY"), ServerHolds::Kind::kDeny);
  EXPECT_EQ(ServerHolds::Classify("RSTR"), ServerHolds::Kind::kDeny);
  EXPECT_EQ(ServerHolds::Classify("rate"), ServerHolds::Kind::kOther);
  EXPECT_EQ(ServerHolds::Classify("RAT "), ServerHolds::Kind::kOther);
}

}  // namespace
}  // namespace tikla::sim
