/*
 * Runs a window that writes a settings file into the ПЗУ block by block, or reads the ПЗУ back and
 * compares it with the file, and shows progress, error count and timing. A precise 400 ms timer
 * calls TmrSendTimer, which asks TPzuSession what to do next and sends each block's packet through
 * the optional callables in links_. Replies come in through BlockAnswered, which passes them to
 * the session, marks mismatches and can send the next block at once. Open must run first: it only
 * checks that the settings and read-back files open, then closes them, so each run reopens them in
 * OpenFiles and closes them in FinishProgramming or FinishReading after recording the run.
 * TmrSendTag switches the same timer between block transfer (0) and the clearing count (1), and an
 * optional TWPzu window mirrors sent and answered bytes.
 */
#include "eeprom/TFPzu.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "eeprom/THexGrid.h"
#include "eeprom/TPSW.h"
#include "eeprom/TWPzu.h"
#include "link/StationCodec.h"
#include "platform/Dialogs.h"

namespace {

// Every caption goes through this so the Cyrillic literals are decoded as UTF-8.
QString U(const char* s) { return QString::fromUtf8(s); }

constexpr const char* kTeal = "teal";
constexpr const char* kMaroon = "maroon";
constexpr const char* kBlue = "blue";
constexpr const char* kGreen = "green";

// Replaces the label's whole style sheet with one that sets only the text colour.
void Paint(QLabel* l, const char* colour) { l->setStyleSheet(QString("color: %1").arg(colour)); }

// Rounds to whole seconds after clamping negatives to zero, then writes m:ss with the seconds
// padded: 125.4 s gives 125, shown as "2:05". Minutes are neither padded nor capped, so 3700 s
// shows "61:40".
QString MinutesSeconds(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

}  // namespace

// The window stays above others. Each link in links_ may be empty, which is why every call through
// one below is guarded.
TFPzu::TFPzu(PzuLinks_T links, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), links_(std::move(links)) {
    setObjectName("FPzu");
    setWindowTitle(U("ПЗУ"));
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(U(caption), this);
        b->setObjectName(name);
        b->setToolTip(U("Прошить ПЗУ \"Пакеты настроек\""));
        return b;
    };
    SpeedButton62 = button("SpeedButton62", "Программирование");
    SpeedButton1 = button("SpeedButton1", "Читать");
    BtProcPZU = button("BtProcPZU", "Остановить");
    // Pause/continue has nothing to act on until a run starts; the two start handlers enable it
    // and both Finish methods disable it again.
    BtProcPZU->setEnabled(false);
    SpeedButton2 = button("SpeedButton2", "Обнулить А2-АЕ");
    SpeedButton65 = button("SpeedButton65", "Больше >>");
    SBPassw = button("SBPassw", "Доступ к программированию ПЗУ ");
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(U(text), this);
        l->setObjectName(name);
        return l;
    };
    LAdrPzu = label("LAdrPzu", "0000h - 0000h");
    LProcPzu = label("LProcPzu", "Готов");
    LResPzu = label("LResPzu", "...");
    LFilePzu = label("LFilePzu", "pch.pzu ");
    STErr = label("STErr", "00");
    StaticText1 = label("StaticText1", "00");
    STSend = label("STSend", " ");
    STAnswer = label("STAnswer", " ");
    LTimePzu = label("LTimePzu", " ");
    BarProcPZU = new QProgressBar(this);
    BarProcPZU->setObjectName("BarProcPZU");
    // This is only the starting range: each run sets it to 0..kBlocks and clearing sets it to
    // 0..120.
    BarProcPZU->setRange(0, 512);
    BarProcPZU->setValue(0);

    auto* g = new QGridLayout(this);
    int c = 0;
    for (QPushButton* b : {SpeedButton62, SpeedButton1, BtProcPZU, SpeedButton2, SpeedButton65, SBPassw})
        g->addWidget(b, 0, c++);
    g->addWidget(LAdrPzu, 1, 0);
    g->addWidget(LProcPzu, 1, 1, 1, 2);
    g->addWidget(LResPzu, 1, 3);
    g->addWidget(LFilePzu, 1, 4, 1, 2);
    g->addWidget(BarProcPZU, 2, 0, 1, 6);
    // These captions are unnamed and not kept as members; only their text matters.
    g->addWidget(label("", " Счетчик ошибок"), 3, 0);
    g->addWidget(STErr, 3, 1);
    g->addWidget(label("", " Осталось блоков"), 3, 2);
    g->addWidget(StaticText1, 3, 3);
    g->addWidget(STSend, 3, 4);
    g->addWidget(STAnswer, 3, 5);
    g->addWidget(LTimePzu, 4, 0, 1, 6);
    resize(1012, 144);

    connect(SpeedButton62, &QPushButton::clicked, this, [this] { SpeedButton62Click(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BtProcPZU, &QPushButton::clicked, this, [this] { BtProcPZUClick(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton65, &QPushButton::clicked, this, [this] { SpeedButton65Click(); });
    connect(SBPassw, &QPushButton::clicked, this, [this] { SBPasswClick(); });
    // A coarse timer may run 5 % late: 512 blocks would take half a minute more.
    TmrSend.setTimerType(Qt::PreciseTimer);
    // Block mode ticks every 400 ms; SpeedButton2Click switches the interval to 1000 ms for
    // clearing.
    TmrSend.setInterval(400);
    connect(&TmrSend, &QTimer::timeout, this, [this] { TmrSendTimer(); });
}

TFPzu::~TFPzu() = default;

// Returns true only when pzuSectionPresent and both files open. Without the section it still
// stores the path and marks the window active, but returns false, creates no comparison window and
// does not call shown. Programming stays disabled here until SBPasswClick grants access.
bool TFPzu::Open(const std::string& settingsPath, bool pzuSectionPresent) {
    ClearTicks = 1;
    session_.ResetBlockCounter();
    accessGranted_ = false;
    if (links_.stopTestTimers) links_.stopTestTimers();
    session_.SetAnswered(true);
    showTraffic_ = false;
    SpeedButton62->setEnabled(false);
    bool ok = false;
    if (pzuSectionPresent) {
        std::string error;
        if (!session_.OpenSettings(settingsPath, error)) {
            platform::Dialogs::Current().Show(error, "ПЗУ", platform::DialogIcon::Error);
            TmrSend.stop();
            return false;
        }
        if (!session_.OpenReadBack(settingsPath)) {
            platform::Dialogs::Current().Show("Не могу создать файл для чтения настроек из ПЗУ", "ПЗУ",
                                              platform::DialogIcon::Error);
            TmrSend.stop();
            session_.CloseFiles();
            return false;
        }
        // Only the check that they can be opened: kept open, they would stop an editor on
        // Windows from saving the settings anew while the window waits.
        session_.CloseFiles();
        ok = true;
        // Each successful Open makes a new comparison window; assigning to the unique_ptr destroys
        // any earlier one with its marks.
        comparison_ = std::make_unique<TWPzu>();
    }
    settingsPath_ = settingsPath;
    windowActive_ = true;
    LFilePzu->setText(QString::fromStdString(settingsPath));
    if (ok && links_.shown) links_.shown(true);
    return ok;
}

void TFPzu::SetState(const QString& text, const char* colour) {
    LProcPzu->setText(text);
    Paint(LProcPzu, colour);
}

bool TFPzu::OpenFiles() {
    // The files opened when the window opened are only its check that they can be: a run reads
    // the settings as they are when it starts, also when they were replaced in between (a handle
    // kept from then would still read the replaced file).
    session_.CloseFiles();
    std::string error;
    if (!session_.OpenSettings(settingsPath_, error)) {
        platform::Dialogs::Current().Show("Нет файла с уставками", "ПЗУ", platform::DialogIcon::Error);
        return false;
    }
    if (!session_.OpenReadBack(settingsPath_)) {
        platform::Dialogs::Current().Show("Не могу создать файл для записи данных из ПЗУ", "ПЗУ",
                                          platform::DialogIcon::Error);
        return false;
    }
    return true;
}

// showTraffic_ is the value read at the start of the current tick, so toggling traffic display
// takes effect from the next block.
void TFPzu::SendBlock(const TPzuSession::TickResult_T& t) {
    STAnswer->clear();
    STSend->setText(U(session_.Programming() ? "Информация отправлена" : "Запрос отправлен"));
    if (showTraffic_ && links_.logLine) links_.logLine(BytesToHex(t.packet, " ") + " ");
    if (links_.sendPacket) links_.sendPacket(t.packet);
}

// Clearing mode (TmrSendTag 1) only counts ticks; after 120 of them it sends the station string on
// every tick until ClearingFinished switches back. Block mode reads remaining before OnTick, so
// the count shown is the blocks still to go before this one: after 10 blocks it shows kBlocks − 10
// and ShowTimes gets (10, kBlocks − 10).
void TFPzu::TmrSendTimer() {
    if (TmrSendTag == 1) {
        ++ClearTicks;
        // ClearTicks keeps rising past 120; the min holds the bar at its maximum instead.
        BarProcPZU->setValue(std::min(ClearTicks, BarProcPZU->maximum()));
        if (ClearTicks > 120 && links_.sendStation) links_.sendStation("00 01 88");
        return;
    }
    showTraffic_ = links_.trafficShown && links_.trafficShown();
    const int remaining = TPzuSession::kBlocks - session_.BlockCounter();
    const TPzuSession::TickResult_T t = session_.OnTick();
    switch (t.what) {
        // Nothing on screen changes while the session waits for an answer.
        case TPzuSession::Tick::Waiting: return;
        case TPzuSession::Tick::Finished:
            TmrSend.stop();
            // The count of blocks still to go was shown before each block; none are left now,
            // however long the file was.
            StaticText1->setText("0");
            // A negative blocksLeft makes ShowTimes show the total time taken instead of an
            // estimate.
            ShowTimes(session_.BlockCounter(), -1);
            if (session_.Programming())
                FinishProgramming();
            else
                FinishReading();
            return;
        case TPzuSession::Tick::Repeat:
            SendBlock(t);
            STSend->setText(U(session_.Programming() ? "Повторяю посылку информации" : "Повторяю посылку запроса"));
            return;
        case TPzuSession::Tick::AskGiveUp: {
            // The timer is stopped while the modal question is open so no ticks run under it. Yes
            // ends the run through the Finish method for its kind; No calls KeepWaiting and
            // restarts the timer.
            TmrSend.stop();
            const auto answer = platform::Dialogs::Current().Ask(" Прекращаю работу с ПЗУ...", "Нет связи с платой",
                                                                 platform::DialogButtons::YesNo,
                                                                 platform::DialogIcon::Question);
            if (answer == platform::DialogResult::Yes) {
                if (session_.Programming())
                    FinishProgramming();
                else
                    FinishReading();
                return;
            }
            session_.KeepWaiting();
            TmrSend.start();
            return;
        }
        case TPzuSession::Tick::Send: break;
    }
    // Only a Send result gets here; every other case returned above.
    StaticText1->setText(QString::number(remaining));
    ShowTimes(TPzuSession::kBlocks - remaining, remaining);
    BarProcPZU->setValue(std::min(BarProcPZU->value() + 1, BarProcPZU->maximum()));
    // Four hex digits, upper-cased, with the suffix turned back to lower case: address 0x1c0 shows
    // "01C0h - 0200h".
    LAdrPzu->setText(QString("%1h - %2h")
                         .arg(t.address, 4, 16, QChar('0'))
                         .arg(t.address + 64, 4, 16, QChar('0'))
                         .toUpper()
                         .replace("H", "h"));
    LResPzu->setText("...");
    Paint(LResPzu, kTeal);
    SendBlock(t);
    if (comparison_) {
        // The block as sent goes into the left grid at its own addresses.
        for (int i = 0; i < TPzuSession::kBlockSize; ++i)
            comparison_->GridIn->SetAData(t.address + i, session_.Block()[static_cast<size_t>(i)]);
        comparison_->GridIn->Refresh();
    }
}

// The two captions change even for a foreign answer, which the session rejects and which is
// otherwise dropped here.
void TFPzu::BlockAnswered(const uint8_t* data68) {
    STSend->clear();
    STAnswer->setText(U("Информация принята"));
    const TPzuSession::Answer_T a = session_.OnAnswer(data68);
    if (a.foreign) return;
    // The answer is the proof that the block is in (or read), and the line is free again: the
    // next block goes at once, once this one is compared below; the timer, started anew, only
    // bounds the wait for its answer. A paused run (timer stopped) stays paused.
    if (pacedByAnswer_ && TmrSendTag == 0 && TmrSend.isActive() && session_.Answered()) {
        // Restarting the timer puts the next timeout a full interval away. The queued call runs
        // only after this method returns, so the comparison below is done first, and it checks the
        // timer and Answered again because a pause or finish may come in between.
        TmrSend.start();
        QMetaObject::invokeMethod(
            this, [this] { if (TmrSend.isActive() && session_.Answered()) TmrSendTimer(); }, Qt::QueuedConnection);
    }
    // A non-negative firstDifference means this block differed; the counter turns maroon and stays
    // so until a new run paints it teal.
    if (a.firstDifference >= 0) {
        STErr->setText(QString::number(session_.ErrorCount()));
        Paint(STErr, kMaroon);
    }
    if (comparison_) {
        for (int i = 0; i < TPzuSession::kBlockSize; ++i) {
            // Only the first differing byte of the block gets an error mark; the rest of its range
            // is cleared. With address 0x100 and firstDifference 5, only cell 0x105 is marked.
            comparison_->GridOut->SetErrorCell(a.address + i, i == a.firstDifference ? 1 : 0);
            comparison_->GridOut->SetAData(a.address + i, a.bytes[static_cast<size_t>(i)]);
        }
        comparison_->GridOut->Refresh();
        // Keeps the difference count and navigation buttons of the comparison window current.
        comparison_->UpdateStatus();
    }
}

void TFPzu::StartClock() {
    startedClock_ = std::chrono::steady_clock::now();
    LTimePzu->setText(" ");
}

// The estimate goes by the blocks done so far: a line or a station slower than the timer shows
// in it as soon as it shows in the blocks.
void TFPzu::ShowTimes(int blocksDone, int blocksLeft) {
    // With 100 blocks done in 40 s and 412 left, the estimate is 40 / 100 × 412 = 164.8 s, shown
    // as "2:45". With no block done yet, no estimate is shown, which also avoids dividing by zero.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedClock_).count();
    if (blocksLeft < 0) {  // the run is over
        LTimePzu->setText(U("Заняло ") + MinutesSeconds(elapsed));
        return;
    }
    QString text = U("Прошло ") + MinutesSeconds(elapsed);
    if (blocksDone > 0) text += U(" · осталось около ") + MinutesSeconds(elapsed / blocksDone * blocksLeft);
    LTimePzu->setText(text);
}

void TFPzu::I2CError() {
    Paint(LProcPzu, kMaroon);
    SetState(U("Нет связи с ПЗУ по I2C"), kGreen);
}

void TFPzu::ClearingFinished() {
    // Returns the timer to block mode and stops it; nothing more is sent for clearing after this.
    TmrSendTag = 0;
    TmrSend.stop();
    LProcPzu->setText(U("Очистка закончена"));
}

// Outcome: not at the end gives "cancelled", at the end with mismatches "failed", otherwise
// "passed". Nothing is recorded once the settings file is closed, so both Finish methods call this
// before CloseFiles and before ResetBlockCounter.
void TFPzu::RecordSession(bool programming) {
    if (!links_.recordSession || !session_.SettingsOpen()) return;
    EepromSessionRecord_T r;
    r.kind = programming ? "programming" : "reading";
    r.file = settingsPath_;
    // The tick that found the end counted itself as a block.
    r.blocks = std::max(0, session_.BlockCounter() - (session_.AtEnd() ? 1 : 0));
    r.mismatches = session_.ErrorCount();
    r.outcome = !session_.AtEnd() ? "cancelled" : session_.ErrorCount() > 0 ? "failed" : "passed";
    r.startedAt = sessionStartedAt_;
    r.endedAt = NowIso8601();
    links_.recordSession(r);
}

// The status shown depends on AtEnd and ErrorCount, which must still hold the run's values here;
// the read button comes back only when the settings file was open.
void TFPzu::FinishProgramming() {
    TmrSend.stop();
    tag62_ = 0;
    RecordSession(true);
    session_.ResetBlockCounter();
    BtProcPZU->setEnabled(false);
    SpeedButton62->setText(U("Программирование"));
    if (session_.SettingsOpen()) {
        if (session_.AtEnd()) {
            if (session_.ErrorCount() > 0)
                SetState(U("Ошибки при программировании ПЗУ!."), kMaroon);
            else
                SetState(U("Программирование ВЫПОЛНЕНО."), kBlue);
        } else {
            SetState(U("Программирование прервано ..."), kMaroon);
        }
        session_.CloseFiles();
        SpeedButton1->setEnabled(true);
    }
}

// While a run is going (tag62_ 1) the same button cancels it. Files are opened and their length
// checked before Start, and tag62_ is set only once the run is sure to begin.
void TFPzu::SpeedButton62Click() {
    if (tag62_ == 1) {
        FinishProgramming();
        return;
    }
    if (!OpenFiles()) return;
    std::string error;
    if (!session_.LengthUsable(error)) {
        // Any other length would send a stale block at the file's end until cancelled.
        platform::Dialogs::Current().Show(error, "ПЗУ", platform::DialogIcon::Error);
        session_.CloseFiles();
        return;
    }
    session_.Start(true);
    sessionStartedAt_ = NowIso8601();
    StartClock();
    SpeedButton1->setEnabled(false);
    tag62_ = 1;
    STErr->setText("0");
    Paint(STErr, kTeal);
    BarProcPZU->setRange(0, TPzuSession::kBlocks);
    BarProcPZU->setValue(0);
    BtProcPZU->setEnabled(true);
    SpeedButton62->setText(U("Отменить"));
    SetState(U("Идет программирование....."), kTeal);
    // Capture is stopped before the timer starts, so no block goes out while it runs.
    if (links_.stopCapture) links_.stopCapture();
    TmrSend.start();
}

// A completed read leaves programming disabled; an interrupted read enables it again only when
// access was granted.
void TFPzu::FinishReading() {
    tag1_ = 0;
    RecordSession(false);
    session_.ResetBlockCounter();
    BtProcPZU->setEnabled(false);
    TmrSend.stop();
    SpeedButton1->setText(U("Чтение"));
    if (!session_.SettingsOpen()) return;
    if (session_.AtEnd()) {
        if (session_.ErrorCount() > 0)
            SetState(U("Настройки не совпадают с файлом!."), kMaroon);
        else
            SetState(U("Чтение ЗАВЕРШЕНО"), kBlue);
        session_.CloseFiles();
    } else {
        SetState(U("Чтение ПЗУ прервано..."), kMaroon);
        session_.CloseFiles();
        if (accessGranted_) SpeedButton62->setEnabled(true);
    }
}

// The same button toggles: with tag1_ at 1 a click ends the read through FinishReading.
void TFPzu::SpeedButton1Click() {
    if (tag1_ == 1) {
        FinishReading();
        return;
    }
    session_.Start(false);
    sessionStartedAt_ = NowIso8601();
    StartClock();
    Paint(STErr, kTeal);
    tag1_ = 1;
    STErr->setText("0");
    if (!OpenFiles()) return;
    TmrSend.start();
    if (links_.stopCapture) links_.stopCapture();
    SpeedButton62->setEnabled(false);
    BarProcPZU->setRange(0, TPzuSession::kBlocks);
    BarProcPZU->setValue(0);
    BtProcPZU->setEnabled(true);
    SpeedButton1->setText(U("Отменить"));
    SetState(U("Идет чтение ПЗУ и сравнение с файлом настроек....."), kTeal);
}

// tagProc_ flips on each click; an old value of 0 pauses by stopping the timer, 1 resumes by
// starting it. The session itself is not told.
void TFPzu::BtProcPZUClick() {
    const int t = tagProc_;
    tagProc_ = t == 0 ? 1 : 0;
    if (t == 1)
        TmrSend.start();
    else
        TmrSend.stop();
    const bool programming = session_.Programming();
    if (t == 0) {
        BtProcPZU->setText(U("Продолжить"));
        SetState(U(programming ? "Программирование приостановлено ....." : "Чтение приостановлено ....."), kMaroon);
    } else {
        BtProcPZU->setText(U("Остановить"));
        SetState(U(programming ? "Идет программирование ....." : "Идет чтение ПЗУ ....."), kTeal);
    }
}

// 120 ticks of 1000 ms fill the bar in about two minutes.
void TFPzu::SpeedButton2Click() {
    ClearTicks = 0;
    TmrSend.setInterval(1000);
    TmrSendTag = 1;
    TmrSend.start();
    LProcPzu->setText(U("Очистка ПЗУ ....."));
    BarProcPZU->setRange(0, 120);
}

// Closing only hides the comparison window; it stays owned by comparison_ and keeps its contents
// until the next Open or closeEvent.
void TFPzu::SpeedButton65Click() {
    if (tag65_ == 1) {
        tag65_ = 0;
        SpeedButton65->setText(U("Больше"));
        if (comparison_) comparison_->close();
    } else {
        tag65_ = 1;
        SpeedButton65->setText(U("Меньше"));
        if (comparison_) comparison_->show();
    }
}

void TFPzu::SBPasswClick() {
    // Each click asks again, so a failed answer takes back access granted earlier; with no
    // password link access is denied.
    accessGranted_ = links_.password && links_.password->AskAccess();
    // While programming runs the button is its "Отменить": a wrong password must not take
    // the way to stop it away.
    SpeedButton62->setEnabled(accessGranted_ || tag62_ == 1);
}

// The comparison window is destroyed here, and closed is called only after the base class has
// handled the event.
void TFPzu::closeEvent(QCloseEvent* e) {
    windowActive_ = false;
    TmrSend.stop();
    if (links_.shown) links_.shown(false);
    comparison_.reset();
    QWidget::closeEvent(e);
    if (links_.closed) links_.closed();
}
