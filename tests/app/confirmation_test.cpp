// A large correction needs a second opinion: one server alone never moves the clock far.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntp/calendar.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two checked servers, A asked first; settings lines go into [GENERAL] (CONFIRM is 60 unless
// they say otherwise).
class ConfirmationTest : public ::testing::Test {
 protected:
  void start(int64_t aheadA, int64_t aheadB, const std::string& general = "") {
    sim.settings("[GENERAL]\r\nINTERVAL=600\r\n" + general);
    sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
    a.offsetMs = aheadA;
    b.offsetMs = aheadB;
    sim.start();
  }
  // What the clock was set to, as seconds of correction.
  std::vector<int64_t> stepsMs() const {
    std::vector<int64_t> steps;
    for (const auto& set : sim.clock.sets()) {
      steps.push_back(
          std::llround((CalendarFromDateTime(set.time) - CalendarFromDateTime(Simulation::kStart)) *
                       kMsPerDay) -
          set.atMs);
    }
    return steps;
  }
  std::vector<int> serverEvents() const {
    std::vector<int> result;
    for (const auto& r : sim.events.reports) {
      if (r.kind == Report::Kind::kServer) result.push_back(r.index);
    }
    return result;
  }

  Simulation sim;
  TimeServer& a = sim.serve("10.0.0.5");
  TimeServer& b = sim.serve("10.0.0.6");
};

TEST_F(ConfirmationTest, ASecondServerThatAgreesLetsTheCorrectionBeApplied) {
  start(3600000, 3600300);
  sim.run(200);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_TRUE(sim.logHas("Large correction (+3600.000s): asking B[10.0.0.6] to confirm"));
  sim.run(1000);
  // B's own correction is applied, at the next step after its reply.
  EXPECT_THAT(stepsMs(), ElementsAre(3600300));
  EXPECT_EQ(sim.form->Record().entries()[0].correctionFate, CorrectionFate::kConfirmed);
  EXPECT_EQ(sim.form->Record().entries()[1].correctionFate, CorrectionFate::kApplied);
  EXPECT_FALSE(sim.logHas("**Correction not confirmed**"));
}

struct DisagreementCase {
  const char* name;
  int64_t aheadB;
  std::function<void(TimeServer&)> second;  // how else B answers
  const char* secondInEvent;                // B's part of the event's text
};

void PrintTo(const DisagreementCase& c, std::ostream* os) {
  *os << c.name;
}

class NotConfirmedTest : public ConfirmationTest,
                         public ::testing::WithParamInterface<DisagreementCase> {};

TEST_P(NotConfirmedTest, NothingIsSetAndTheCycleGoesOnAtItsInterval) {
  GetParam().second(b);
  start(3600000, GetParam().aheadB);
  sim.run(5000);
  EXPECT_TRUE(sim.logHas("**Correction not confirmed**"));
  EXPECT_TRUE(sim.clock.sets().empty());
  const auto& reports = sim.events.reports;
  const auto notConfirmed = std::find_if(reports.begin(), reports.end(), [](const Report& r) {
    return r.index == kEventNotConfirmed;
  });
  ASSERT_NE(notConfirmed, reports.end());
  EXPECT_EQ(notConfirmed->label,
            std::string(" A[10.0.0.5] +3600.000s, ") + GetParam().secondInEvent);
  EXPECT_EQ(sim.form->Record().entries()[0].correctionFate, CorrectionFate::kNotConfirmed);
  // The next request comes at the interval, from the last one.
  ASSERT_TRUE(sim.form->Record().nextRequestUtc());
  const double nextInS =
      (*sim.form->Record().nextRequestUtc() - CalendarFromDateTime(sim.clock.utcNow())) *
      kSecondsPerDay;
  EXPECT_GT(nextInS, 590);
  EXPECT_LE(nextInS, 599.4);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, NotConfirmedTest,
    ::testing::Values(DisagreementCase{"Disagrees", 0, [](TimeServer&) {}, "B[10.0.0.6] +0.000s"},
                      // Apart by more than a second plus the two round trips of 20 ms.
                      DisagreementCase{"ApartBy1041Ms", 3600000 - 1041, [](TimeServer&) {},
                                       "B[10.0.0.6] +3598.959s"},
                      DisagreementCase{"Refuses", 0, [](TimeServer& s) { s.stratum = 0; },
                                       "B[10.0.0.6] refused (stratum)"},
                      DisagreementCase{"IsSilent", 0, [](TimeServer& s) { s.answers = false; },
                                       "B[10.0.0.6] gave no reply"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfirmationTest, TwoServersThatKeepDisagreeingNeverMoveTheClock) {
  start(3600000, 0);
  sim.run(1000);
  // The operator asks A again and again; B disagrees every time.
  for (int i = 0; i < 5; ++i) {
    sim.w.clbLocation.clickRow(0);
    sim.w.buSend.click();
    sim.run(60000);
  }
  EXPECT_EQ(sim.countLines("Large correction (+3600.000s): asking B[10.0.0.6] to confirm"), 6);
  EXPECT_EQ(sim.countLines("**Correction not confirmed**"), 6);
  EXPECT_TRUE(sim.clock.sets().empty());
}

TEST_F(ConfirmationTest, WithOneServerTheSameServerIsAskedAgainAfterTheRetryPeriod) {
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", false}});
  a.offsetMs = -90000;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Large correction (-90.000s): asking A[10.0.0.5] to confirm"));
  sim.run(30345);
  EXPECT_TRUE(sim.clock.sets().empty());
  sim.run(200);
  EXPECT_THAT(stepsMs(), ElementsAre(-90000));
}

struct SizeCase {
  const char* name;
  std::string general;
  int64_t aheadMs;
  bool askedToConfirm;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class CorrectionSizeTest : public ConfirmationTest,
                           public ::testing::WithParamInterface<SizeCase> {};

// Only a correction that reaches CONFIRM waits for a second opinion; the maximum correction
// refuses before any is asked for.
TEST_P(CorrectionSizeTest, DecidesWhetherASecondOpinionIsAsked) {
  start(GetParam().aheadMs, GetParam().aheadMs, GetParam().general);
  sim.run(200);
  EXPECT_EQ(sim.countLines("Large correction"), GetParam().askedToConfirm ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorrectionSizeTest,
    ::testing::Values(SizeCase{"BelowTheDefault", "", 59999, false},
                      SizeCase{"AtTheDefault", "", 60000, true},
                      SizeCase{"NegativeAtTheDefault", "", -60000, true},
                      SizeCase{"SwitchedOff", "CONFIRM=0\r\n", 3600000, false},
                      SizeCase{"ASmallerThreshold", "CONFIRM=5\r\n", 5000, true},
                      SizeCase{"AboveTheMaximumCorrection", "ERROR=100\r\n", 3600000, false},
                      SizeCase{"NeverSettingTheClock", "CORRECTION=0\r\n", 3600000, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tikla::sim
