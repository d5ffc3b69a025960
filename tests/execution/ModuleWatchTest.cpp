#include <gtest/gtest.h>

#include <map>

#include "execution/ModuleWatch.h"

using namespace std::chrono_literals;
using Clock = TLineSide::Clock;
using Action = TLineSide::TurnAction;

namespace {

std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The sender's periods of 30 ms on a line whose modules answer from a table (no entry: silence).
struct Line {
    TModuleWatch watch;
    Clock::time_point now = Clock::now();
    std::map<std::string, std::string> answers;
    std::vector<std::string> written;
    int finished = 0;

    explicit Line(int watchdogMs = 1500) : watch(watchdogMs) {}
    // One period; what went on the line in it ("" when nothing of the side's).
    std::string Period(bool queued = false) {
        now += 30ms;
        const TLineSide::Turn_T t = watch.Turn(now, queued);
        finished += t.finished;
        if (t.action != Action::Write) return t.action == Action::Hold ? "hold" : "";
        const std::string out = Text(t.bytes);
        written.push_back(out);
        if (auto a = answers.find(out); a != answers.end()) {
            const TLineSide::Answer_T r = watch.Answer(Bytes(a->second), now);
            EXPECT_TRUE(r.taken) << a->second;
            finished += r.finished;
        }
        return out;
    }
    // Periods until the work ends; the side's writes other than "~**".
    std::vector<std::string> RunWork(int periods = 100) {
        std::vector<std::string> out;
        const int before = finished;
        for (int i = 0; i < periods && finished == before; ++i)
            if (const std::string w = Period(); !w.empty() && w != "hold" && w != "~**\r") out.push_back(w);
        return out;
    }
};

}  // namespace

TEST(ModuleWatch, CommandsAreTheManualsBytes) {
    EXPECT_EQ(dcon::HostOk(), "~**\r");
    EXPECT_EQ(dcon::ReadStatus(2), "~020\r");
    EXPECT_EQ(dcon::ResetStatus(3), "~031\r");
    EXPECT_EQ(dcon::SetWatchdog(1, true, dcon::WatchdogTenths(1500)), "~01310F\r");
    EXPECT_EQ(dcon::SetWatchdog(2, false, dcon::WatchdogTenths(99999)), "~0230FF\r");
    EXPECT_EQ(dcon::SafeValueFromOutputs(1), "~015S\r");
    EXPECT_EQ(dcon::ReadIo(3), "$036\r");
    EXPECT_EQ(dcon::WatchdogTenths(1), 1);   // rounded up, never 0
    EXPECT_EQ(dcon::WatchdogTenths(150), 2);

    EXPECT_EQ(dcon::IoOutputs(Bytes("!1F0E00\r")), 0x1F);
    EXPECT_EQ(dcon::IoOutputs(Bytes("!0100\r")), std::nullopt);  // a status answer is not a read-back
    EXPECT_EQ(dcon::StatusByte(Bytes("!0284\r"), 2), 0x84);
    EXPECT_EQ(dcon::StatusByte(Bytes("!0284\r"), 1), std::nullopt);  // another module's
    EXPECT_EQ(dcon::Acknowledged(Bytes("!03\r"), 3), true);
    EXPECT_EQ(dcon::Acknowledged(Bytes("?03\r"), 3), false);
    EXPECT_EQ(dcon::Acknowledged(Bytes(">\r"), 3), std::nullopt);
    EXPECT_EQ(dcon::Acknowledged(Bytes("!\r"), 3), std::nullopt);
}

TEST(ModuleWatch, TheHostOkGoesEveryThirdOfTheTimeOutAndYieldsToTheStandsCommandsOnlyBriefly) {
    Line line;
    EXPECT_EQ(line.watch.HostOkPeriod(), 500ms);
    EXPECT_EQ(line.Period(), "~**\r");  // at once
    int quiet = 0;
    while (line.Period().empty()) ++quiet;
    EXPECT_EQ(quiet, 16);  // the 17th period of 30 ms is the first at or past 500 ms
    // A queued message goes first while the broadcast is due...
    for (int i = 0; i < 16; ++i) EXPECT_EQ(line.Period(true), "") << i;
    // ...but not past half a period more.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(line.Period(true), "") << i;
    EXPECT_EQ(line.Period(true), "~**\r");
    // Without a watchdog nothing is broadcast at all.
    Line none(0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(none.Period(), "");
}

TEST(ModuleWatch, ASurveyAsksEachModuleInTurnWaitsForEachAnswerAndTriesASilentOneTwice) {
    Line line;
    line.Period();  // the first broadcast
    line.answers = {{"~010\r", "!0184\r"}, {"$016\r", "!000F00\r"},   // tripped, all off
                    {"~020\r", "?02\r"},   {"$026\r", "!020F00\r"},   // no watchdog; contactor 7 on
                    {"~030\r", "!0380\r"}};                           // 03 leaves its outputs unread
    line.watch.RequestSurvey();
    EXPECT_TRUE(line.watch.Busy());
    const auto work = line.RunWork();
    EXPECT_EQ(work, (std::vector<std::string>{"~010\r", "$016\r", "~020\r", "$026\r", "~030\r", "$036\r", "$036\r"}));
    EXPECT_EQ(line.finished, 1);
    EXPECT_FALSE(line.watch.Busy());
    const auto m = line.watch.Modules();
    EXPECT_TRUE(m[0].tripped);
    EXPECT_EQ(m[0].watchdog, true);
    EXPECT_EQ(m[0].outputs, 0);
    EXPECT_EQ(m[1].watchdog, false);
    EXPECT_EQ(m[1].outputs, 0x02);
    EXPECT_TRUE(m[2].answered);
    EXPECT_FALSE(m[2].outputs);
    EXPECT_EQ(line.watch.Load().unanswered, 1u);
    EXPECT_EQ(TrippedModules(m), std::vector<int>{1});
    EXPECT_EQ(OutputFindings(m, {0, 0, 0}),
              (std::vector<std::string>{"Модуль 02: прочитаны выходы 02, ожидались 00",
                                        "Модуль 03: выходы не прочитаны (модуль не ответил)"}));
    EXPECT_TRUE(OutputFindings(m, {0, 2, 0}).size() == 1);
    // Only a module with the watchdog that holds all off may take its outputs as the safe value.
    EXPECT_EQ(ModulesToArm(m, {0, 0, 0}), std::vector<int>{1});
    EXPECT_TRUE(ModulesToArm(m, {1, 0, 0}).empty());
}

TEST(ModuleWatch, AnExchangeHoldsTheQueueOnlyUntilItsAnswerAndTakesNothingThatIsNotItsAnswer) {
    Line line;
    line.Period();
    line.watch.RequestArm({2});
    EXPECT_EQ(line.Period(true), "");  // the stand's queued command goes first
    EXPECT_EQ(line.Period(), "~025S\r");
    EXPECT_EQ(line.Period(true), "hold");  // no other bytes while its answer may still come
    // The stand's own answers and our bytes echoed back are not its answer; the echo is ours.
    EXPECT_FALSE(line.watch.Answer(Bytes(">\r"), line.now).taken);
    EXPECT_FALSE(line.watch.Answer(Bytes("!01\r"), line.now).taken);
    EXPECT_TRUE(line.watch.Answer(Bytes("~025S\r"), line.now).taken);
    EXPECT_EQ(line.Period(true), "hold");
    const TLineSide::Answer_T a = line.watch.Answer(Bytes("!02\r"), line.now);
    EXPECT_TRUE(a.taken);
    EXPECT_FALSE(a.finished);
    EXPECT_EQ(line.Period(true), "");  // free again
    EXPECT_EQ(line.Period(), "~02310F\r");
    EXPECT_TRUE(line.watch.Answer(Bytes("!02\r"), line.now).finished);
    EXPECT_TRUE(line.watch.Modules()[1].armed);
    // A refused safe value leaves the watchdog off: it would trip to whatever was stored.
    line.watch.RequestArm({3});
    line.answers = {{"~035S\r", "?03\r"}};
    EXPECT_EQ(line.RunWork(), std::vector<std::string>{"~035S\r"});
    EXPECT_FALSE(line.watch.Modules()[2].armed);
}
