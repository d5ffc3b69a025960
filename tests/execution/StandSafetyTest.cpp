// The stand safe when the program is not there: the simulated modules' host watchdog armed at
// start, a trip found and cleared, outputs read back, a busy window, channel 2 lost and back,
// and the stand's own traffic on the wire unchanged by all of it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <thread>

#include "EepromRig.h"
#include "StandRig.h"
#include "app/QtDialogs.h"
#include "platform/SerialPort.h"
#include "records/RunStore.h"
#include "records/RunStoreWriter.h"

namespace {

constexpr const char* kTripped = "Стенд был обесточен сторожевым таймером модулей: программа была прервана";

// The modules' commands since `from`, without the host's broadcasts.
std::vector<std::string> ModuleTraffic(StandRig& s, size_t from = 0) {
    std::vector<std::string> out;
    const auto all = s.sim.ModuleCommands();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i] != "~**") out.push_back(all[i]);
    return out;
}

int Count(const QString& text, const std::string& what) { return static_cast<int>(text.count(QString::fromStdString(what))); }

// A program that armed the watchdogs with contactor 5 on and then died: the modules trip.
void LeaveTheStandLikeAKilledProgram(StandRig& s) {
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(s.sim.ModulesPort())) << platform::SerialPort::ErrorText(port.LastError());
    ASSERT_TRUE(port.Configure({9600, 8, 0, 0}));
    const std::string last = "~015S\r~025S\r~035S\r@0110\r~013101\r~023101\r~033101\r";
    ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>(last.data()), last.size(), 500), static_cast<long>(last.size()));
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ModuleTripped(1) && s.sim.ModuleTripped(2) && s.sim.ModuleTripped(3); }));
    port.Close();
    EXPECT_FALSE(s.sim.ContactorOn(5));  // the safe value
}

const char* kTwoSteps =
    "[title1]\r\nTitl=Нагрузка\r\nOneStep=1\r\n"
    "[step1]\r\nPrOffTimer=1\r\nNumCombin=7\r\nSend=00 01 88\r\nNext=step2\r\n"
    "[step2]\r\nPrOffTimer=1\r\n%s\r\nSend=00 01 88\r\nNext=endprov\r\n";

std::string TwoSteps(const std::string& second) {
    std::string s = kTwoSteps;
    s.replace(s.find("%s"), 2, second);
    return platform::Utf8ToCp1251(s);
}

// Through the first step: contactors 5 and 6 are on.
void LoadTheStand(StandRig& s) {
    ASSERT_TRUE(s.PrepareAndSelect());
    ASSERT_TRUE(WaitUntil([&] { return s.main->BitBtn1->isEnabled() && s.main->Sender().Reader().ReplyDone(); }));
    s.main->BitBtn1Click();
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ContactorOn(5) && s.sim.ContactorOn(6) && !s.main->TimerContactor.isActive(); }, 10s));
}

QMessageBox* OpenBox(const char* title) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->windowTitle() == QString::fromUtf8(title) ? box : nullptr;
}

}  // namespace

TEST(StandSafety, TheStartFindsATripClearsItTellsOnceAndArmsTheWatchdogOverAnAllOffStand) {
    StandRig s(sim::Scenario_T{});
    ASSERT_NO_FATAL_FAILURE(LeaveTheStandLikeAKilledProgram(s));
    const size_t before = s.sim.ModuleCommands().size();
    s.Show();

    int told = 0;
    for (const auto& q : s.dialogs.Questions()) told += q.text == kTripped;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(Count(s.main->MemoLog->toPlainText(), kTripped), 1);
    // Status and outputs of each module, its trip cleared, combination 1, read back, then the
    // safe value (all off) and the watchdog at 1.5 s: exactly these bytes, in this order.
    const std::vector<std::string> expected = {
        "~010", "$016", "~020", "$026", "~030", "$036", "~01300F", "~011", "~02300F", "~021", "~03300F", "~031",
        "@0200", "@0100", "@0300", "@0200", "@0300", "@0100", "@0200", "@0200", "@0200", "@0100", "@0100", "@0100",
        "@0300", "@0300", "@0300", "$016", "$026", "$036",
        "~015S", "~01310F", "~025S", "~02310F", "~035S", "~03310F"};
    std::vector<std::string> traffic = ModuleTraffic(s, before);
    ASSERT_GE(traffic.size(), expected.size());
    traffic.resize(expected.size());
    EXPECT_EQ(traffic, expected);
    for (int m = 1; m <= 3; ++m) {
        EXPECT_FALSE(s.sim.ModuleTripped(m)) << m;
        EXPECT_TRUE(s.sim.ModuleWatchdogOn(m)) << m;
        EXPECT_EQ(s.sim.ModuleSafeValue(m), 0) << m;
        EXPECT_EQ(s.sim.ModuleOutputs(m), 0) << m;
    }
    EXPECT_TRUE(s.main->StandFindings().empty());
    // The broadcast keeps them from tripping while the program lives.
    RunEventsFor(2500ms);
    EXPECT_FALSE(s.sim.ModuleTripped(1));
}

TEST(StandSafety, PowerOffNamesAModuleWhoseOutputsDifferInRedAndKeepsItWithTheRun) {
    StandRig s(sim::Scenario_T{}, "two.ini");
    s.dir.Write("scn/two.ini", TwoSteps("Text=x"));
    TRunStoreWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(s.dir.File("data/runs.sqlite"), error)) << error;
    s.main->Recorder().SetSink(&writer);
    s.tag.record.serial = "12";
    s.tag.record.scriptPath = s.dir.File("scn/two.ini");
    s.tag.record.script = "./scn/two.ini";
    ASSERT_NO_FATAL_FAILURE(LoadTheStand(s));

    s.sim.StickModuleOutputs(2, 0x02);  // contactor 7 stays on, whatever it is told
    QTest::mouseClick(s.main->btAllContactorsOff, Qt::LeftButton);  // "Обесточить станцию"
    ASSERT_TRUE(WaitUntil([&] { return !s.main->StandFindings().empty(); }, 10s));
    const std::string finding = "Модуль 02: прочитаны выходы 02, ожидались 00";
    EXPECT_EQ(s.main->StandFindings(), std::vector<std::string>{finding});
    EXPECT_EQ(s.main->CurrentStatusColour(), StatusColour::Red);
    EXPECT_NE(s.Status().find(finding), std::string::npos) << s.Status();
    EXPECT_EQ(Count(s.main->MemoLog->toPlainText(), finding), 1);
    EXPECT_FALSE(s.sim.ContactorOn(5));
    // Red is the finding's line alone: the log goes on in its usual colour.
    const QTextDocument* log = s.main->MemoLog->document();
    auto colourOf = [&](const std::string& line) {
        const QTextBlock b = log->find(QString::fromStdString(line)).block();
        return b.isValid() && b.begin() != b.end() ? b.begin().fragment().charFormat().foreground().color() : QColor();
    };
    s.main->LogLine("после");
    EXPECT_EQ(colourOf(finding), QColor(0xC0, 0, 0));
    EXPECT_NE(colourOf("после"), QColor(0xC0, 0, 0));

    s.main->Recorder().SetSink(nullptr);
    writer.Flush();
    TRunStore store;
    ASSERT_TRUE(store.Open(s.dir.File("data/runs.sqlite"), error)) << error;
    const auto runs = store.LastRuns(1, error);
    ASSERT_EQ(runs.size(), 1u) << error;
    EXPECT_EQ(store.LoadRun(runs[0].id, error)->standFindings, finding);
}

TEST(StandSafety, TheEndTurnsTheWatchdogOffWhereTheOutputsAreAsSetAndLeavesItOnWhereNot) {
    StandRig s(sim::Scenario_T{});
    s.Show();
    s.sim.StickModuleOutputs(2, 0x02);
    s.main->aExitExecute();
    ASSERT_TRUE(WaitUntil([&] { return platform::TerminationRequested(); }, 15s));
    EXPECT_EQ(s.main->StandFindings(), std::vector<std::string>{"Модуль 02: прочитаны выходы 02, ожидались 00"});
    EXPECT_FALSE(s.sim.ModuleWatchdogOn(1));
    EXPECT_FALSE(s.sim.ModuleWatchdogOn(3));
    // Module 02 keeps its watchdog: without the program it trips, and the next start says so.
    ASSERT_TRUE(s.sim.ModuleWatchdogOn(2));
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ModuleTripped(2); }, 5s));
    RunEventsFor(500ms);
    EXPECT_FALSE(s.sim.ModuleTripped(1));
    EXPECT_FALSE(s.sim.ModuleTripped(3));
}

TEST(StandSafety, AModuleWithoutTheWatchdogIsReportedOnceAndTheStandWorksAsBefore) {
    sim::Scenario_T scenario;
    scenario.withoutWatchdog = {3};
    StandRig s(scenario);
    s.Show();
    const QString log = s.main->MemoLog->toPlainText();
    EXPECT_EQ(Count(log, "Модуль 03 без сторожевого таймера"), 1) << log.toStdString();
    EXPECT_TRUE(s.sim.ModuleWatchdogOn(1));
    EXPECT_TRUE(s.sim.ModuleWatchdogOn(2));
    EXPECT_FALSE(s.sim.ModuleWatchdogOn(3));
    s.main->SetCombination(17, 50);  // contactor 14: module 03
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ContactorOn(14); }));
    s.main->aAllContactorsOffExecute();
    ASSERT_TRUE(WaitUntil([&] { return !s.sim.ContactorOn(14) && !s.main->TimerContactor.isActive(); }, 10s));
    RunEventsFor(300ms);
    EXPECT_TRUE(s.main->StandFindings().empty());
    EXPECT_EQ(Count(s.main->MemoLog->toPlainText(), "без сторожевого таймера"), 1);
}

TEST(StandSafety, AModalBoxHeldTenSecondsAndABusyWindowThreadDoNotTripTheWatchdog) {
    StandRig s(sim::Scenario_T{}, "two.ini");
    s.dir.Write("scn/two.ini", TwoSteps("ShowMessage=1\r\nMessageText1=Вопрос\r\nMessageText2=Контакторы включены?"));
    ASSERT_NO_FATAL_FAILURE(LoadTheStand(s));
    QtDialogs real;
    platform::ScopedDialogs useReal(real);
    bool boxSeen = false, answered = false;
    QTimer::singleShot(500, [&] { boxSeen = OpenBox("Вопрос") != nullptr; });
    // A long save on the window's thread: not even the box's own loop runs for 3 s.
    QTimer::singleShot(3000, [] { std::this_thread::sleep_for(3s); });
    QTimer::singleShot(10500, [&] {
        if (QMessageBox* box = OpenBox("Вопрос")) {
            EXPECT_TRUE(s.sim.ModuleTrips().empty());
            EXPECT_TRUE(s.sim.ContactorOn(5));
            box->button(QMessageBox::Yes)->click();
            answered = true;
        }
    });
    s.main->BitBtn1Click();  // the second step asks, and the box holds the run
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(s.sim.ModuleTrips().empty());
    EXPECT_TRUE(s.sim.ContactorOn(5) && s.sim.ContactorOn(6));
}

TEST(StandSafety, ALostModulesLinePausesTheRunTheWatchdogSwitchesOffAndYesPutsTheStandBack) {
    StandRig s(sim::Scenario_T{}, "two.ini", StandRig::Lines::Tcp);
    s.dir.Write("scn/two.ini", TwoSteps("Text=x"));
    ASSERT_NO_FATAL_FAILURE(LoadTheStand(s));
    auto real = std::make_unique<QtDialogs>();
    auto useReal = std::make_unique<platform::ScopedDialogs>(*real);
    std::string question;
    bool offMeanwhile = false;
    QTimer operatorAtTheAdapter;
    QObject::connect(&operatorAtTheAdapter, &QTimer::timeout, [&] {
        QMessageBox* box = OpenBox("Нет связи со стендом");
        if (!box) return;
        question = box->text().toStdString();
        // The operator plugs the adapter back once the stand has gone dark.
        if (!s.sim.ModuleTripped(1) || !s.sim.ModuleTripped(2)) return;
        offMeanwhile = !s.sim.ContactorOn(5) && !s.sim.ContactorOn(6);
        operatorAtTheAdapter.stop();
        box->button(QMessageBox::Yes)->click();
    });
    operatorAtTheAdapter.start(100);
    s.sim.DropModulesConnection();
    ASSERT_TRUE(WaitUntil([&] { return !operatorAtTheAdapter.isActive(); }, 15s));
    useReal.reset();  // the rest of the run is answered by the script
    EXPECT_NE(question.find("Нет связи с модулями стенда (порт " + s.sim.ModulesPort() + ")"), std::string::npos)
        << question;
    EXPECT_TRUE(offMeanwhile);
    EXPECT_TRUE(s.main->Run().RunActive());
    ASSERT_TRUE(WaitUntil([&] { return s.sim.ContactorOn(5) && s.sim.ContactorOn(6); }, 10s));
    EXPECT_FALSE(s.sim.ModuleTripped(1));
    EXPECT_TRUE(s.sim.ModuleWatchdogOn(1));
    EXPECT_TRUE(s.main->StandFindings().empty());
    EXPECT_NE(s.main->MemoLog->toPlainText().indexOf(QString::fromUtf8("Связь с модулями стенда восстановлена")), -1);
    // The run goes on to its end.
    ASSERT_TRUE(s.Operate([&] { return !s.main->Run().RunActive(); }, 30s));
    EXPECT_EQ(s.Status(), "Проверка станции окончена.\nСтанция прошла проверку");
}

namespace {

struct Wire {
    std::vector<std::vector<uint8_t>> station;
    std::vector<std::string> stand;  // output commands and input polls
    TModuleWatch::Load_T added;
    double seconds = 0;  // from the start to the program's end
    // Gaps between one output command and the next within a switching (under 0.4 s), in ms.
    std::vector<double> gaps;
};

// The demo run from start to the program's end.
Wire RunTheDemo(int watchdogMs) {
    Wire w;
    const auto start = std::chrono::steady_clock::now();
    StandRig s(DemoScenario());
    s.AddSettings("[stand]\nwatchdog_ms=" + std::to_string(watchdogMs) + "\n");
    [&] {
        ASSERT_TRUE(s.PrepareAndSelect());
        s.dialogs.Answer(platform::DialogResult::Yes);  // the "Сеть" indicator
        ASSERT_TRUE(s.Operate([&] { return !s.main->Run().RunActive(); }, 90s)) << s.Status();
        ASSERT_TRUE(WaitUntil([&] { return !s.main->TimerContactor.isActive(); }, 10s));
        s.dialogs.Answer(platform::DialogResult::No);  // no next device
        s.main->BitBtn1Click();
        ASSERT_TRUE(WaitUntil([&] { return platform::TerminationRequested(); }, 15s));
    }();
    w.station = s.sim.StationRequests();
    w.stand = s.StandCommands();
    w.added = s.main->ModuleWatch().Load();
    int64_t last = -1;
    for (const JournalFrame_T& f : s.main->Journal().Read(0, 1000000)) {
        if (f.channel != 2 || f.dir != JournalDir::Out || f.bytes.size() != 6 || f.bytes[0] != '@') continue;
        if (last >= 0 && f.monoUs - last < 400000) w.gaps.push_back((f.monoUs - last) / 1000.0);
        last = f.monoUs;
    }
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return w;
}

}  // namespace

TEST(StandSafety, TheStandsOwnTrafficOnBothLinesIsTheSameWithTheWatchdogAsWithout) {
    const Wire with = RunTheDemo(1500);
    const Wire without = RunTheDemo(0);
    // The setpoint command carries the PC's clock: its time bytes are the run's own.
    auto timeless = [](std::vector<std::vector<uint8_t>> requests) {
        for (auto& r : requests)
            if (r.size() > 3 && r[3] == 0xA9) r.assign(r.begin(), r.begin() + 4);
        return requests;
    };
    EXPECT_EQ(timeless(with.station), timeless(without.station));
    // The input polls follow the clock, not the run: their count differs between two runs.
    auto outputs = [](const std::vector<std::string>& all) {
        std::vector<std::string> out;
        for (const std::string& c : all)
            if (c != "@03") out.push_back(c);
        return out;
    };
    EXPECT_EQ(outputs(with.stand), outputs(without.stand));
    EXPECT_GT(with.added.writes, without.added.writes);
    // How far the added traffic moves the contactor changes: their spacing, both runs.
    auto spread = [](std::vector<double> g) {
        std::sort(g.begin(), g.end());
        return g.empty() ? std::string("-")
                         : "median " + std::to_string(g[g.size() / 2]) + " ms, max " + std::to_string(g.back()) + " ms (" +
                               std::to_string(g.size()) + " gaps)";
    };
    std::cout << "output command spacing with the watchdog: " << spread(with.gaps) << "; without: " << spread(without.gaps)
              << "\n";
    // What the watchdog and the read-backs add on channel 2, as line time at 9600 baud.
    auto ms = [](const TModuleWatch::Load_T& l) { return (l.bytesOut + l.bytesIn) * 10 * 1000.0 / 9600; };
    std::cout << "channel 2 added: with the watchdog " << with.added.writes << " writes, " << with.added.bytesOut
              << " bytes out, " << with.added.bytesIn << " in, " << ms(with.added) << " ms of line time; without "
              << without.added.writes << " writes, " << ms(without.added) << " ms; runs of " << with.seconds << " and "
              << without.seconds << " s\n";
}
