// The test window with both channels open on the simulator: stand switching and answers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "StandSim.h"
#include "execution/Globals.h"
#include "app/TStartWindow.h"
#include "platform/Termination.h"
#include "link/ChannelWindow.h"
#include "link/CommandCatalogue.h"
#include "platform/Cp1251.h"
#include "records/TProt.h"
#include "support/QtWait.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "execution/TFPrPch.h"
#include "StandRig.h"

using namespace std::chrono_literals;

namespace {

// A shown window with a one-step script, the tests sending what they need themselves.
struct Stand : StandRig {
    // The input-poll timer is stopped so that no periodic polls mix into the traffic the tests
    // count. The input test starts its poll by hand instead. The script has only [step1].
    explicit Stand(const sim::Scenario_T& scenario) : StandRig(scenario) {
        Show();
        main->TimerStatusICP.stop();
        main->OpenScript(dir.Write("scn/s.ini", "[step1]\nSend=00 01 88\n"));
    }
};

}  // namespace

TEST(StandAtWork, ACombinationSwitchesTheContactorsInItsOrder) {
    Stand s({});
    // Commands are counted from here, so the all-off commands sent at start are left out.
    const size_t before = s.Outputs().size();  // the all-off at start
    s.main->SetCombination(7, 50);
    // The switching is paced by TimerContactor, so the commands are complete only once it stops.
    ASSERT_TRUE(WaitUntil([&] { return !s.main->TimerContactor.isActive(); }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ContactorChanges().size() == 2; }));
    const auto changes = s.sim.ContactorChanges();
    EXPECT_EQ(changes[0].contactor, 5);
    EXPECT_TRUE(changes[0].on);
    EXPECT_EQ(changes[1].contactor, 6);
    EXPECT_TRUE(s.sim.ContactorOn(5));
    const auto all = s.Outputs();
    const std::vector<std::string> commands(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(commands.size(), 12u);  // one command per pair of the combination
    EXPECT_EQ(commands.front(), "@0100");
    EXPECT_EQ(commands[10], "@0110");  // contactor 5 on: module 01, bit value 16
    EXPECT_EQ(commands[11], "@0201");  // contactor 6 on: module 02, bit value 1
}

TEST(StandAtWork, TheInputPollReadsTheInvertedInputs) {
    sim::Scenario_T scenario;
    scenario.inputs = 0x1;
    Stand s(scenario);
    // With the timer stopped, one poll is made by calling the timer's handler directly.
    s.main->TimerStatusICPTimer();
    ASSERT_TRUE(WaitUntil([&] { return s.main->StandIo().InputNibble() == 1; }));
    EXPECT_TRUE(s.main->MemoLog->toPlainText().contains("ICP in: 3E 30 30 30 45 0D"));
}

TEST(StandAtWork, AnAnswerIsDecodedIntoTheParameterBuffer) {
    sim::Scenario_T scenario;
    // Only the first two bytes are set: 0x01 * 256 + 0x2C = 300, which comes out as BuffPar()[4]
    // and as the speed shown in panel 3.
    scenario.answers[0x73] = std::vector<uint8_t>(29, 0);
    scenario.answers[0x73][0] = 0x01;
    scenario.answers[0x73][1] = 0x2C;
    Stand s(scenario);
    s.main->Send = cmd::kState;
    s.main->SendStationCommand();
    // The buffer is read only after the reader reports the reply complete.
    ASSERT_TRUE(WaitUntil([&] { return s.main->Sender().Reader().ReplyDone(); }));
    EXPECT_FLOAT_EQ(s.main->Interpreter().BuffPar()[4], 300);
    EXPECT_EQ(s.main->StatusPanel(2)->text().toStdString(), "Ответ получен");
    EXPECT_EQ(s.main->StatusPanel(3)->text().toStdString(), "Двигатель вращается. Обороты: 300");
}

TEST(StandAtWork, PowerOffSendsA3AndSwitchesEverythingOff) {
    Stand s({});
    s.main->SetCombination(17, 30);  // contactor 14 on
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ContactorOn(14); }));
    s.main->aAllContactorsOffExecute();
    ASSERT_TRUE(WaitUntil([&] { return !s.sim.ContactorOn(14); }, 10s));
    bool sawA3 = false;
    // Byte 3 of a station request holds its command code, as in StandRig::Requests.
    for (const auto& r : s.sim.StationRequests()) sawA3 = sawA3 || (r.size() > 3 && r[3] == 0xA3);
    EXPECT_TRUE(sawA3);
    EXPECT_EQ(s.main->sbtAutomatOff->text().toStdString(), "Включить АВТОМАТ");
    EXPECT_TRUE(s.main->AutomatOff());
}
