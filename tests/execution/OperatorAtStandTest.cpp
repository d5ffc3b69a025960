// The operator at the simulated stand, through the window's controls: a value typed into the
// results table is what the repeated step judges and the protocol holds; a script error's box
// holds the stand still while it is open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "SimScenario.h"
#include "EepromRig.h"
#include "StandRig.h"
#include "app/QtDialogs.h"
#include "rsmanager/PackageJoin.h"

namespace {

// One check, one operator row: its control value 5 fails the limits 10..20, so the step
// repeats (up to three times) and judges what the operator typed meanwhile.
const char* kOperatorScript =
    "[title1]\r\nTitl=Ввод\r\nOneStep=1\r\nProt=1\r\n"
    "[step1]\r\nPrOffTimer=1\r\nControl=1\r\nParameter1=Uop,10,20,5,0\r\nRepeat=step1\r\nMaxRepeat=3\r\n"
    "Send=00 01 88\r\nNext=endprov\r\n";

// The same check paced by the step timer instead of the operator.
void WriteTimerPacedOperatorScript(StandRig& s) {
    std::string script = kOperatorScript;
    script.replace(script.find("PrOffTimer=1"), 12, "PrOffTimer=0");
    s.dir.Write("scn/op.ini", platform::Utf8ToCp1251(script));
}

void ClickStart(StandRig& s) {
    ASSERT_TRUE(WaitUntil([&] { return s.main->BitBtn1->isEnabled() && s.main->Sender().Reader().ReplyDone(); }, 5s));
    QTest::mouseClick(s.main->BitBtn1, Qt::LeftButton);
}

// Double-click on the cell, select what it holds, type, Enter: as the operator answers a row.
// Without Enter the text stays in the cell's editor.
void TypeIntoCell(QTableWidget* table, int viewRow, int column, const QString& text, bool enter = true) {
    const QRect cell = table->visualRect(table->model()->index(viewRow, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the cell did not open for editing";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    if (enter) QTest::keyClick(editor, Qt::Key_Return);
}

// A real box, found when it opens, held open for `hold` while the stand is watched, then
// answered with its button as the operator clicks it.
struct HeldBox {
    std::string caption, text;
    size_t requests = 0, commands = 0;          // what the stand had seen when the box opened
    size_t requestsAfter = 0, commandsAfter = 0;  // and when it was answered
    bool answered = false;
};

void HoldAndAnswer(StandRig& s, HeldBox& seen, QMessageBox::StandardButton button,
                   std::chrono::milliseconds hold = 3000ms) {
    auto* look = new QTimer;
    look->setInterval(50);
    QObject::connect(look, &QTimer::timeout, [&s, &seen, button, hold, look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        look->stop();
        look->deleteLater();
        seen.caption = box->windowTitle().toStdString();
        seen.text = box->text().toStdString();
        // What was on its way when the box opened has arrived 300 ms later.
        QTimer::singleShot(300, [&s, &seen] {
            seen.requests = s.sim.StationRequests().size();
            seen.commands = s.StandCommands().size();
        });
        QTimer::singleShot(hold + 300ms, [&s, &seen, box, button] {
            seen.requestsAfter = s.sim.StationRequests().size();
            seen.commandsAfter = s.StandCommands().size();
            QAbstractButton* b = box->button(button);
            if (!b) {
                ADD_FAILURE() << "a box without that button: " << seen.caption << ": " << seen.text;
                b = box->buttons().value(0);
            }
            QTest::mouseClick(b, Qt::LeftButton);
            seen.answered = true;
        });
    });
    look->start();
}

}  // namespace

TEST(OperatorAtStand, AValueTypedIntoTheTableIsJudgedOnTheRepeatAndWritten) {
    for (const auto& [typed, verdict] : {std::pair{"15", "OK"}, std::pair{"25", "ОШИБКА"}}) {
        StandRig s(sim::Scenario_T{}, "op.ini");
        s.dir.Write("scn/op.ini", platform::Utf8ToCp1251(kOperatorScript));
        ASSERT_TRUE(s.PrepareAndSelect());
        QTableWidget* t = s.main->Tabl1;
        ClickStart(s);  // the first judgement: the empty cell takes the control value
        EXPECT_EQ(t->item(0, 4)->text().toStdString(), "5");
        EXPECT_EQ(t->item(0, 5)->text().toStdString(), "ОШИБКА");
        EXPECT_EQ(t->currentRow(), 0);
        EXPECT_EQ(t->currentColumn(), 4);
        // Only that cell takes the operator's keys: the attempt row and the other columns do not.
        EXPECT_FALSE(t->item(0, 3)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(t->item(1, 4)->flags() & Qt::ItemIsEditable);

        TypeIntoCell(t, 0, 4, typed);
        s.dialogs.Answer(platform::DialogResult::No);  // outside: go on after the last attempt
        for (int press = 0; press < 4 && s.main->Run().RunActive() && s.main->BitBtn1->text() != "Продолжить?";
             ++press)
            ClickStart(s);
        ASSERT_EQ(s.main->BitBtn1->text().toStdString(), "Продолжить?") << typed;
        EXPECT_EQ(t->item(0, 4)->text().toStdString(), typed);
        ClickStart(s);  // the run's end
        s.dialogs.Answer(platform::DialogResult::No);  // no next device
        ClickStart(s);
        const std::string row = "|Uop         |10         |20         |5          |" + std::string(typed) + "         |" +
                                std::string(verdict) + (std::string(verdict) == "OK" ? "         " : "     ") + "|\r\n";
        EXPECT_NE(s.Protocol().find(row), std::string::npos) << s.Protocol();
        // The attempt row beyond the check's rows is not in the protocol.
        EXPECT_EQ(s.Protocol().find("Время_ож"), std::string::npos);
    }
}

// Paced by the step timer: the operator types into the cell and has not pressed Enter when the
// next tick repeats the step; what is in the editor is what that step judges.
TEST(OperatorAtStand, AValueStillInTheEditorIsJudgedByTheTimersStep) {
    StandRig s(sim::Scenario_T{}, "op.ini");
    WriteTimerPacedOperatorScript(s);
    ASSERT_TRUE(s.PrepareAndSelect());
    QTableWidget* t = s.main->Tabl1;
    s.dialogs.Answer(platform::DialogResult::No);  // the failed step's question: go on
    ClickStart(s);  // the first judgement; the step timer takes the repeats
    EXPECT_EQ(t->item(0, 5)->text().toStdString(), "ОШИБКА");
    ASSERT_TRUE(s.main->Timer1.isActive());
    TypeIntoCell(t, 0, 4, "15", false);
    ASSERT_NE(t->viewport()->findChild<QLineEdit*>(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return t->item(0, 5)->text() == "OK"; }, 10s)) << t->item(0, 5)->text().toStdString();
    EXPECT_EQ(t->item(0, 4)->text().toStdString(), "15");
}

// Under the box the station's last answer comes once more, as a second delivery of one frame
// would bring it: an answer nobody asked for, which must not wake the state poll either.
TEST(OperatorAtStand, AScriptErrorsBoxHoldsTheStandStillAndLeavesTheRunPaused) {
    StandRig s(sim::Scenario_T{}, "err.ini");
    // The step switches combination 1 (15 changes at 150 ms) and then finds its picture missing.
    s.dir.Write("scn/err.ini", platform::Utf8ToCp1251("[title1]\r\nTitl=Рисунок\r\nOneStep=1\r\n"
                                                      "[step1]\r\nNumCombin=1\r\nShowPicture=\\nowhere.bmp\r\n"
                                                      "Next=endprov\r\n"));
    ASSERT_TRUE(s.PrepareAndSelect());
    QtDialogs real;
    platform::ScopedDialogs useReal(real);
    size_t requests = 0, commands = 0;
    bool boxSeen = false;
    QTimer::singleShot(200, [&] {
        boxSeen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        requests = s.sim.StationRequests().size();
        commands = s.StandCommands().size();
        TPackageJoin frames("VOLTAR");
        const std::vector<uint8_t> written = s.sim.StationOutput();
        frames.AddDataAll(written.data(), written.size());
        std::vector<uint8_t> last;
        while (frames.Count() > 0) last = frames.PopMessage().data;
        QTimer::singleShot(300, [&, last] { s.sim.WriteStation(last); });
    });
    QTimer::singleShot(3200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->windowTitle().toStdString(), "Ошибка сценария");
            EXPECT_EQ(s.sim.StationRequests().size(), requests);  // nothing sent for 3 s
            EXPECT_EQ(s.StandCommands().size(), commands);        // no contactor switched, no poll
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    ClickStart(s);
    EXPECT_TRUE(boxSeen);
    // Paused: no step timer, the button waits for the operator, the run still active.
    EXPECT_TRUE(s.main->Run().RunActive());
    EXPECT_FALSE(s.main->Timer1.isActive());
    EXPECT_TRUE(s.main->BitBtn1->isEnabled());
    EXPECT_FALSE(s.main->Run().StationFailed());
    // The held switching goes on after the box: all 15 changes of combination 1 reach the stand.
    EXPECT_TRUE(WaitUntil([&] { return s.Outputs().size() >= 15; }, 5s)) << s.Outputs().size();
}

// The passport's version error in the initial exchange: while its box is open nothing goes to
// the stand's lines; closed, the exchange ends as before.
TEST(OperatorAtStand, TheVersionErrorBoxHoldsTheExchangeAndThePollWhileItIsOpen) {
    sim::Scenario_T scenario = DemoScenario();
    scenario.versions = {2, 1, 1, 1};
    StandRig s(scenario);
    QtDialogs real;
    platform::ScopedDialogs useReal(real);
    HeldBox box;
    HoldAndAnswer(s, box, QMessageBox::Ok);
    s.prepareAtStart = true;
    s.Show();
    ASSERT_TRUE(WaitUntil([&] { return box.answered && !s.main->Run().ListRunning(); }, 40s));
    EXPECT_EQ(box.caption, "Проверка станции");
    EXPECT_EQ(box.text, "Ошибка номера версии ПО процессора платы ПУ-ПЧ.");
    EXPECT_EQ(box.requestsAfter, box.requests) << "sent to the station under the box";
    EXPECT_EQ(box.commandsAfter, box.commands);
    EXPECT_TRUE(s.main->Run().StationFailed());
}

TEST(OperatorAtStand, ContactorActionOneSendsEveryChangeOfBothItsCombinations) {
    StandRig s(sim::Scenario_T{}, "act.ini");
    s.dir.Write("scn/act.ini", platform::Utf8ToCp1251("[title1]\r\nTitl=Отключение\r\nOneStep=1\r\n"
                                                      "[step1]\r\nAction=1\r\nPrOffTimer=1\r\nNext=endprov\r\n"));
    ASSERT_TRUE(s.PrepareAndSelect());
    const size_t before = s.Outputs().size();
    ClickStart(s);
    // Five stages of 3000 ms; combination 1 (15 pairs at 200 ms) must not be cut by the next.
    ASSERT_TRUE(WaitUntil([&] { return s.main->TimerContactorPower.isActive(); }, 2s));
    ASSERT_TRUE(WaitUntil([&] { return !s.main->TimerContactorPower.isActive(); }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return !s.main->TimerContactor.isActive(); }, 5s));
    const std::vector<std::string> out = s.Outputs();
    EXPECT_EQ(out.size() - before, 30u);
    EXPECT_TRUE(s.sim.ContactorOn(1));  // combination 3's "1 on", after all of combination 1
}

TEST(OperatorAtStand, TheEepromByteOfTheInitialExchangeIsKeptInPzuIni) {
    StandRig s(sim::Scenario_T{});
    s.sim.SetEepromByte(0, 0x0000, 0x5A);
    ASSERT_TRUE(s.PrepareAndSelect());
    // The initial list's read of page A0 at 0000 answered; its first byte is in the file itself.
    const std::string pzu = s.dir.Read("data/pzu.ini");
    const size_t section = pzu.find("[Pzu0]");
    ASSERT_NE(section, std::string::npos) << pzu;
    EXPECT_NE(pzu.find("Data=90", section), std::string::npos) << pzu;
}

// The failed step's question, a real box: while it is open the stand hears nothing (no step,
// no poll, no contactor); "Нет" and the run goes on.
TEST(OperatorAtStand, TheFailedStepsQuestionHoldsTheStandStillWhileItIsOpen) {
    StandRig s(sim::Scenario_T{}, "op.ini");
    WriteTimerPacedOperatorScript(s);
    ASSERT_TRUE(s.PrepareAndSelect());
    QtDialogs real;
    platform::ScopedDialogs useReal(real);
    HeldBox box;
    HoldAndAnswer(s, box, QMessageBox::No);
    ClickStart(s);
    ASSERT_TRUE(WaitUntil([&] { return box.answered; }, 10s));
    EXPECT_EQ(box.caption, "Ошибка");
    EXPECT_EQ(box.text, "Ошибка!!!! Прекращаю проверку?");
    EXPECT_EQ(box.requestsAfter, box.requests);
    EXPECT_EQ(box.commandsAfter, box.commands);
    // "Нет": the run goes on, the step timer as it was.
    EXPECT_TRUE(s.main->Run().RunActive());
    EXPECT_TRUE(s.main->Timer1.isActive());
}

// A setpoint field out of range, typed and sent by its button, and the whole set sent with a
// bad transformer voltage: each box holds the stand still while it is open, and nothing of
// the refused command goes.
TEST(OperatorAtStand, ASetpointFieldsBoxHoldsTheStandStillAndSendsNothing) {
    StandRig s(DemoScenario());
    ASSERT_TRUE(s.PrepareAndSelect());
    ASSERT_TRUE(s.main->TimerZaxvat.isActive());  // the state poll runs while the operator waits
    QtDialogs real;
    platform::ScopedDialogs useReal(real);
    // The rig's window is not on a screen: keys go to the fields, buttons are clicked.
    auto type = [](QLineEdit* field, const char* text) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(text));
    };
    auto button = [&](const char* name) {
        auto* b = s.main->findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    };
    type(s.main->edRotationSpeed, "70000");
    HeldBox speed;
    HoldAndAnswer(s, speed, QMessageBox::Ok);
    button("btRotationSpeed")->click();
    ASSERT_TRUE(WaitUntil([&] { return speed.answered; }, 10s));
    EXPECT_EQ(speed.caption, "Проверка станции");
    EXPECT_EQ(speed.requestsAfter, speed.requests);
    EXPECT_EQ(speed.commandsAfter, speed.commands);

    type(s.main->edRotationSpeed, "250");
    type(s.main->edTransformerVoltage, "-1");
    HeldBox all;
    HoldAndAnswer(s, all, QMessageBox::Ok);
    button("btSendAll")->click();
    ASSERT_TRUE(WaitUntil([&] { return all.answered; }, 10s));
    EXPECT_NE(all.text.find("Напряж. трансф-ра"), std::string::npos) << all.text;
    EXPECT_EQ(all.requestsAfter, all.requests);
    for (const auto& r : s.sim.StationRequests()) EXPECT_FALSE(r.size() > 4 && r[3] == 0x0F) << "a setpoint went";
    // The poll goes on once the box is gone.
    EXPECT_TRUE(WaitUntil([&] { return s.sim.StationRequests().size() > all.requestsAfter; }, 10s));
}
