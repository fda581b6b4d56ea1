// The daylight-saving flags and rule of the maker's servers, on virtual time: the LT flag, the
// state of cbDST and the time-zone rule installed through the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "common/format.h"
#include "ini/ini_file.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Rule = std::array<uint8_t, 4>;

// The European rule: last Sunday of March at 2, back on the last Sunday of October at 3.
constexpr Rule kEuropean{0x19, 0x62, 0x79, 0x43};
constexpr Rule kNone{0, 0, 0, 0};
constexpr const char* kBothChecked = "BRHM=1\nLOCAL=1\n";

// The machine's rule before any reply: every member distinct, so that a member written by
// mistake shows.
TimeZoneRule MachineZone() {
  TimeZoneRule zone;
  zone.bias = -60;
  zone.standardName = u"Machine Standard Time";
  zone.standardDate = {0, 11, 1, 2, 4, 30, 15, 500};
  zone.standardBias = 5;
  zone.daylightName = u"Machine Daylight Time";
  zone.daylightDate = {0, 4, 2, 3, 1, 45, 20, 250};
  zone.daylightBias = -30;
  return zone;
}

// The machine's rule with the recurring dates and the daylight bias a server's rule sets.
TimeZoneRule Installed(ZoneDate daylight, ZoneDate standard) {
  TimeZoneRule zone = MachineZone();
  const auto take = [](ZoneDate& into, const ZoneDate& from) {
    into.month = from.month;
    into.dayOfWeek = from.dayOfWeek;
    into.day = from.day;
    into.hour = from.hour;
  };
  take(zone.daylightDate, daylight);
  take(zone.standardDate, standard);
  zone.daylightBias = -60;
  return zone;
}

// Every member of a rule, readable in a failure message.
std::string Describe(const TimeZoneRule& zone) {
  const auto name = [](const std::u16string& text) {
    return std::string(text.begin(), text.end());
  };
  const auto date = [](const ZoneDate& d) {
    return Format("%d-%d weekday %d occurrence %d %d:%d:%d.%d", d.year, d.month, d.dayOfWeek, d.day,
                  d.hour, d.minute, d.second, d.millisecond);
  };
  return Format("bias %d; ", zone.bias) + name(zone.standardName) + " " + date(zone.standardDate) +
         Format(" bias %d; ", zone.standardBias) + name(zone.daylightName) + " " +
         date(zone.daylightDate) + Format(" bias %d", zone.daylightBias);
}

// Recurring date: month, weekday, occurrence, hour.
ZoneDate On(int month, int weekday, int occurrence, int hour) {
  return {0, month, weekday, occurrence, hour, 0, 0, 0};
}

class DstTest : public ::testing::Test {
 protected:
  // A maker's server whose fourth reference byte is `flags`, with cbBrhm and cbDST offered and
  // checked as `general` (lines of [GENERAL]) says.
  TimeServer& maker(uint8_t flags, Rule rule, const std::string& general = kBothChecked) {
    sim.settings("[GENERAL]\nBRHM_ON=1\nDST_ON=1\n" + general);
    sim.setRows({{"Maker", "10.0.0.5", true}});
    TimeServer& server = sim.serve("10.0.0.5");
    server.referenceId = {'B', 'R', 'H', flags};
    server.ruleWord = rule;
    sim.clock.setTimeZone(MachineZone());
    return server;
  }
  // The rules replies installed (the first set is the machine's own, made before the start).
  std::vector<std::string> installed() const {
    std::vector<std::string> rules;
    const auto& sets = sim.clock.zoneSets();
    for (size_t i = 1; i < sets.size(); ++i) rules.push_back(Describe(sets[i].rule));
    return rules;
  }
  std::optional<std::string> stored(const char* key) const {
    return IniFile(sim.files.read(sim.files.settingsPath())).read("GENERAL", key);
  }

  Simulation sim;
};

struct DstCase {
  const char* name;
  uint8_t flags;
  Rule rule;
  bool local;                            // cbDST checked before the reply
  std::optional<TimeZoneRule> expected;  // the rule installed
  bool localTime;
  bool dstEnabled;
  bool dstChecked;
  friend std::ostream& operator<<(std::ostream& os, const DstCase& c) { return os << c.name; }
};

class DstCaseTest : public DstTest, public ::testing::WithParamInterface<DstCase> {};

TEST_P(DstCaseTest, OneMatchingReply) {
  const auto& c = GetParam();
  maker(c.flags, c.rule, c.local ? kBothChecked : "BRHM=1\nLOCAL=0\n");
  sim.start();
  sim.run(200);
  ASSERT_EQ(sim.form->ReplyCount, 1);
  EXPECT_TRUE(sim.form->ReferenceMatch);

  if (c.expected) {
    EXPECT_THAT(installed(), ElementsAre(Describe(*c.expected)));
  } else {
    EXPECT_THAT(installed(), IsEmpty());
  }
  EXPECT_EQ(sim.form->LT, c.localTime);
  EXPECT_EQ(sim.w.cbDST.enabled(), c.dstEnabled);
  EXPECT_EQ(sim.w.cbDST.checked(), c.dstChecked);
  // Unchecking stores LOCAL at once, as the operator's click would.
  EXPECT_EQ(stored("LOCAL"), c.dstChecked ? "1" : "0");
  EXPECT_EQ(sim.countLines("T5="), 1);
}

const TimeZoneRule kEuropeanInstalled = Installed(On(3, 0, 5, 2), On(10, 0, 5, 3));

INSTANTIATE_TEST_SUITE_P(
    Replies, DstCaseTest,
    ::testing::Values(
        DstCase{"European", 0xA0, kEuropean, true, kEuropeanInstalled, false, true, true},
        DstCase{"EuropeanLocalTime", 0xA2, kEuropean, true, kEuropeanInstalled, true, true, true},
        DstCase{"LocalTimeNoRule", 0x22, kNone, true, std::nullopt, true, true, true},
        DstCase{"InformationOnly", 0x20, kEuropean, true, std::nullopt, false, true, true},
        // A fourth byte of 32 or below reads as a blank: information, nothing else.
        DstCase{"LowFourthByte", 0x00, kEuropean, true, std::nullopt, false, true, true},
        DstCase{"NoInformation", 'M', kEuropean, true, std::nullopt, false, false, false},
        DstCase{"RuleWithoutInformation", 0x82, kEuropean, true, std::nullopt, false, false, false},
        DstCase{"DstUnchecked", 0xA0, kEuropean, false, std::nullopt, false, true, false},
        DstCase{"RuleWordNotValid",
                0xA0,
                {0x19, 0x62, 0x39, 0x43},
                true,
                std::nullopt,
                false,
                true,
                true},
        DstCase{"DaylightMonthZero",
                0xA0,
                {0x19, 0x02, 0x79, 0x43},
                true,
                std::nullopt,
                false,
                true,
                true},
        DstCase{"DaylightDayZero",
                0xA2,
                {0x00, 0x62, 0x79, 0x43},
                true,
                std::nullopt,
                true,
                true,
                true},
        DstCase{"StandardMonthZero",
                0xA0,
                {0x19, 0x62, 0x59, 0x03},
                true,
                std::nullopt,
                false,
                true,
                true},
        DstCase{"StandardDayZero",
                0xA2,
                {0x19, 0x62, 0x60, 0x43},
                true,
                std::nullopt,
                true,
                true,
                true},
        // Dates and hours that don't exist are never installed.
        DstCase{"Month13", 0xA0, {0x39, 0xA2, 0x79, 0x43}, true, std::nullopt, false, true, true},
        DstCase{"StandardMonth15",
                0xA0,
                {0x19, 0x62, 0x79, 0xE3},
                true,
                std::nullopt,
                false,
                true,
                true},
        DstCase{"April31", 0xA0, {0x1F, 0x82, 0x79, 0x43}, true, std::nullopt, false, true, true},
        DstCase{"Hour24", 0xA0, {0x19, 0x78, 0x79, 0x43}, true, std::nullopt, false, true, true},
        DstCase{"StandardHour31",
                0xA0,
                {0x19, 0x62, 0x79, 0x5F},
                true,
                std::nullopt,
                false,
                true,
                true}),
    [](const auto& p) { return std::string(p.param.name); });

struct WeekdayCase {
  const char* name;
  int64_t stepMs;  // the clock moved on from the simulation's start, 2026-12-12 12:00 UTC
  int weekday;     // of 14 March and 7 November in the local year
  friend std::ostream& operator<<(std::ostream& os, const WeekdayCase& c) { return os << c.name; }
};

class WeekdayTest : public DstTest, public ::testing::WithParamInterface<WeekdayCase> {};

// With bit 0x40 of B0 the weekdays are those of the dates in the current local year.
TEST_P(WeekdayTest, WeekdaysAreTakenFromTheDatesInTheLocalYear) {
  maker(0xA0, {0x4E, 0x62, 0x67, 0x62});
  sim.clock.step(GetParam().stepMs);
  sim.start();
  sim.run(200);
  const int weekday = GetParam().weekday;
  EXPECT_THAT(installed(),
              ElementsAre(Describe(Installed(On(3, weekday, 2, 2), On(11, weekday, 1, 2)))));
}

INSTANTIATE_TEST_SUITE_P(
    Years, WeekdayTest,
    ::testing::Values(WeekdayCase{"In2026", 0,
                                  6},  // both Saturdays in 2026
                                       // 2026-12-31 23:30 UTC is 00:30 on New Year's Day 2027 at
                                       // the machine's bias of -60: both dates are Sundays then.
                      WeekdayCase{"LocalNewYear", (19 * 24 + 11) * 3600000LL + 1800000, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DstTest, TheRuleIsInstalledAgainAtEveryMatchingReply) {
  maker(0xA0, kEuropean);
  sim.start();
  sim.run(60000 + 200);
  ASSERT_EQ(sim.form->ReplyCount, 2);
  EXPECT_THAT(installed(), ElementsAre(Describe(kEuropeanInstalled), Describe(kEuropeanInstalled)));
}

// A server whose time is local time: the flag is stored with the next commit, and the clock is
// set as local time from then on.
TEST_F(DstTest, ALocalTimeServerSetsTheFlagAndTheClockAsLocalTime) {
  TimeServer& server = maker(0x22, kNone);
  server.offsetMs = 3600 * 1000 + 500;  // local time (bias -60) and half a second ahead
  sim.start();
  sim.run(200);

  EXPECT_TRUE(sim.form->LT);
  EXPECT_EQ(stored("LT"), std::nullopt);
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  const auto& set = sim.clock.sets()[0];
  EXPECT_EQ(set.kind, FakeClock::SetKind::kLocal);
  EXPECT_EQ(set.time.hour, 13);
  EXPECT_EQ(set.time.minute, 0);
  EXPECT_TRUE(sim.logHas("T5=12.12.2026 13:00:00.573 (0.500s) ")) << sim.log().back();

  sim.form->FormClose();
  sim.form->FormDestroy();
  EXPECT_EQ(stored("LT"), "1");
}

TEST_F(DstTest, AServerWithoutTheLocalTimeBitClearsAStoredFlag) {
  maker(0x20, kNone, std::string(kBothChecked) + "LT=1\n").offsetMs = 500;
  sim.start();
  ASSERT_TRUE(sim.form->LT);
  sim.run(200);
  EXPECT_FALSE(sim.form->LT);
  EXPECT_EQ(sim.clock.sets().at(0).kind, FakeClock::SetKind::kUtc);
  sim.w.cbMinimized.click();
  EXPECT_EQ(stored("LT"), "0");
}

TEST_F(DstTest, AfterAReplyWithoutInformationTheNextWithItEnablesButDoesNotCheck) {
  TimeServer& server = maker('M', kEuropean);
  sim.start();
  sim.run(200);
  ASSERT_FALSE(sim.w.cbDST.enabled());
  sim.w.cbDST.click();  // disabled: the operator can't check it
  EXPECT_FALSE(sim.w.cbDST.checked());

  server.referenceId[3] = 0xA0;
  sim.run(60000);
  ASSERT_EQ(sim.form->ReplyCount, 2);
  EXPECT_TRUE(sim.w.cbDST.enabled());
  EXPECT_FALSE(sim.w.cbDST.checked());
  EXPECT_THAT(installed(), IsEmpty());
  EXPECT_EQ(stored("LOCAL"), "0");
}

// The rule comes before the later checks: a reply refused for them has installed it already.
TEST_F(DstTest, AMatchingReplyRefusedLaterHasInstalledItsRule) {
  maker(0xA2, kEuropean).leapIndicator = 3;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_THAT(installed(), ElementsAre(Describe(kEuropeanInstalled)));
  EXPECT_TRUE(sim.form->LT);
  EXPECT_THAT(sim.clock.sets(), IsEmpty());
}

struct OtherServerCase {
  const char* name;
  bool filter;  // cbBrhm checked
  std::array<uint8_t, 4> reference;
  const char* line;  // the reply's result line begins so
  friend std::ostream& operator<<(std::ostream& os, const OtherServerCase& c) {
    return os << c.name;
  }
};

class OtherServerTest : public DstTest, public ::testing::WithParamInterface<OtherServerCase> {};

// A reply that doesn't match (not a maker's server, or the filter off) leaves cbDST alone and
// installs nothing, although its fourth byte would uncheck cbDST and its rule word is valid.
TEST_P(OtherServerTest, AReplyThatDoesNotMatchLeavesDaylightSavingAlone) {
  const auto& c = GetParam();
  maker(0, kEuropean, c.filter ? kBothChecked : "LOCAL=1\n").referenceId = c.reference;
  sim.start();
  sim.run(200);
  ASSERT_EQ(sim.countLines(c.line), 1);
  EXPECT_FALSE(sim.form->ReferenceMatch);
  EXPECT_THAT(installed(), IsEmpty());
  EXPECT_TRUE(sim.w.cbDST.enabled());
  EXPECT_TRUE(sim.w.cbDST.checked());
  EXPECT_FALSE(sim.form->LT);
  EXPECT_EQ(stored("LOCAL"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OtherServerTest,
    ::testing::Values(OtherServerCase{"NotAMaker", true, {'G', 'P', 'S', 0x82}, "**Server="},
                      OtherServerCase{"LowerCase", true, {'b', 'r', 'h', 0x82}, "**Server="},
                      OtherServerCase{"FilterOff", false, {'B', 'R', 'H', 0x82}, "T5="}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tikla::sim
