// The test window's side of a run: the controls the run sequencer and the step interpreter
// drive, the shutdown sequence and the window's actions.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>

#include "execution/Globals.h"
#include "eeprom/TFPzu.h"
#include "platform/IniFile.h"
#include "platform/Termination.h"
#include "link/CommandCatalogue.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "records/ProtocolHeader.h"
#include "records/TFLog.h"
#include "records/TProt.h"
#include "records/TestTag.h"
#include "execution/StatePages.h"
#include "execution/TFPrPch.h"
#include "link/JournalText.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- TStepHost ----------------------------------------------------------------------------

void TFPrPch::LogLine(const std::string& line) { AppendLog(Q(line), QTextCharFormat()); }

void TFPrPch::AppendLog(const QString& line, const QTextCharFormat& format) {
    // Each line carries its own format: a line after a red one is not red (an appended line
    // would take the format of the text before the edit's cursor).
    QTextCursor c(MemoLog->document());
    c.movePosition(QTextCursor::End);
    // The break goes before the new line, not after it, so the document never ends in an empty
    // block. The first line of an empty log needs no break at all.
    if (!MemoLog->document()->isEmpty()) c.insertBlock(QTextBlockFormat(), format);
    c.insertText(line, format);
    // A hidden log does not scroll by itself; it is brought to its end whenever it is shown.
    if (logFollows_) MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());
}

std::vector<std::string> TFPrPch::LastLogLines(int count) const {
    const QStringList lines = MemoLog->toPlainText().split('\n');
    std::vector<std::string> out;
    for (int i = std::max(0, static_cast<int>(lines.size()) - count); i < lines.size(); ++i)
        out.push_back(lines[i].toStdString());
    return out;
}

void TFPrPch::ShowStatus(const std::string& text) { STPan3->setText(Q(text)); }

// setInterval alone leaves a stopped autopilot stopped. Only a clicker that was running is started
// again, counting the new interval from now.
void TFPrPch::SetAutopilotInterval(int ms) {
    const bool running = TimerClicker.isActive();
    TimerClicker.setInterval(ms);
    if (running) TimerClicker.start();
}

// While the question is open, the start button reads as a pause and is disabled, automatOff_ is
// set and the autopilot clicker is stopped. The clicker is started again after either answer, and
// only Yes returns true.
bool TFPrPch::AskOperator(const std::string& caption, const std::string& text) {
    BitBtn1->setText(QString::fromUtf8("Пауза..."));
    BitBtn1->setEnabled(false);
    automatOff_ = true;
    TimerClicker.stop();
    platform::DialogResult answer;
    {
        // The hold ends with this block, so the timers it stopped run again before automatOff_ is
        // cleared and the clicker restarts.
        const TPacingHold hold(*this);
        answer = platform::Dialogs::Current().Ask(text, caption, platform::DialogButtons::YesNo,
                                                  platform::DialogIcon::Question);
    }
    automatOff_ = false;
    TimerClicker.start();
    return answer == platform::DialogResult::Yes;
}

// A file that does not load returns false and leaves the log in place. Otherwise the picture is
// scaled into the label's size, at least 320×240, keeping its proportions, and stands where the
// log was until HidePicture.
bool TFPrPch::ShowPicture(const std::string& path) {
    QPixmap p(Q(platform::NormalizePath(path)));
    if (p.isNull()) return false;
    ImagePicture->setPixmap(p.scaled(ImagePicture->size().expandedTo(QSize(320, 240)), Qt::KeepAspectRatio));
    MemoLog->hide();
    ImagePicture->show();
    return true;
}

void TFPrPch::HidePicture() {
    ImagePicture->clear();
    ImagePicture->hide();
    // The log comes back only if the monitor is on. The picture is hidden first, so
    // ShowLogIfMonitored no longer finds it in the way.
    ShowLogIfMonitored();
}

void TFPrPch::SetAbortCaption(const std::string& caption) { bbtAbort->setText(Q(caption)); }

void TFPrPch::SetErrorButtonEnabled(bool enabled) { BitBtn3->setEnabled(enabled); }

void TFPrPch::ScrollToRow(int row) {
    // row counts from 1. Row 0, a negative row or one past the table's last row scrolls nothing.
    if (row >= 1 && row - 1 < Tabl1->rowCount()) Tabl1->scrollToItem(Tabl1->item(row - 1, 0));
}

void TFPrPch::SendSetpointCommand() {
    const std::string text = SetpointCommand();
    // An empty text means the setpoint fields made no command. SetpointCommand has already shown
    // the reason, so nothing is sent.
    if (text.empty()) return;
    Send = text;
    SendStationCommand();
}

void TFPrPch::SendStepCommand(const std::string& text, const std::function<void(uint8_t&)>& rewrite) {
    Send = text;
    SendStationCommand(rewrite);
}

// Pacing 0 lets the step timer drive the steps and takes the start and error buttons away. Any
// other pacing stops the step timer and waits for the operator's OK, which stays disabled while
// the contactor power timer runs.
void TFPrPch::ApplyPacing(int pacing) {
    if (pacing == 0) {
        Enable(Timer1);
        BitBtn1->setEnabled(false);
        BitBtn3->setEnabled(false);
    } else {
        Timer1.stop();
        BitBtn1->setText("OK");
        BitBtn1->setEnabled(!TimerContactorPower.isActive());
    }
    // On a non-master station the state poll runs only while the step timer does not, so its
    // request never falls between a step's command and answer.
    if (!IsMaster) {
        if (Timer1.isActive())
            TimerZaxvat.stop();
        else
            Enable(TimerZaxvat);
    }
}

// ---- TRunHost -----------------------------------------------------------------------------

void TFPrPch::SetStepTimer(bool on) {
    if (on)
        Enable(Timer1);
    else
        Timer1.stop();
}

void TFPrPch::SetListTimer(bool on) {
    if (on)
        Enable(TmrBeg);
    else
        TmrBeg.stop();
}

void TFPrPch::SetStatePoll(bool on) {
    if (on)
        Enable(TimerZaxvat);
    else
        TimerZaxvat.stop();
}

void TFPrPch::TimerZaxvatTimer() {
    // Each tick sets the interval back to 2000 ms, whatever the poll was started with. The state
    // request goes out only when no step timer runs and this is not the master.
    TimerZaxvat.setInterval(2000);
    if (Timer1.isActive() || IsMaster) return;
    Send = cmd::kState;
    SendStationCommand();
}

void TFPrPch::StartAutopilot(int ms) {
    TimerClicker.setInterval(ms);
    TimerClicker.start();
}

bool TFPrPch::AutopilotSelected() const { return rbAutopilotOn->isChecked(); }

void TFPrPch::SwitchAutopilotOff() {
    rbAutopilotOff->setChecked(true);
    TimerClicker.stop();
}

void TFPrPch::StopCyclicRequest() {
    Timer4.stop();
    sbtCyclic->setToolTip(QString::fromUtf8("Циклический запрос параметров"));
}

void TFPrPch::SetStartCaption(const std::string& caption) { BitBtn1->setText(Q(caption)); }
std::string TFPrPch::StartCaption() const { return BitBtn1->text().toStdString(); }
void TFPrPch::SetStartEnabled(bool on) {
    BitBtn1->setEnabled(on);
    // The start button is the operator's next step: Space or Enter presses it, unless he is
    // typing into a field.
    const QWidget* focus = QApplication::focusWidget();
    const auto* edit = qobject_cast<const QLineEdit*>(focus);
    // typing is true when an enabled, editable line edit or any combo box holds the focus. In that
    // case the focus stays where the operator left it.
    const bool typing = focus && focus->isEnabled() &&
                        ((edit && !edit->isReadOnly()) || qobject_cast<const QComboBox*>(focus));
    if (on && !typing) BitBtn1->setFocus();
}
bool TFPrPch::StartEnabled() const { return BitBtn1->isEnabled(); }
void TFPrPch::SetErrorEnabled(bool on) { BitBtn3->setEnabled(on); }
void TFPrPch::SetAbortEnabled(bool on) { bbtAbort->setEnabled(on); }
void TFPrPch::SetAutomatEnabled(bool on) { sbtAutomatOff->setEnabled(on); }

void TFPrPch::SetSelectionEnabled(bool on) {
    BtOK->setEnabled(on);
    aSelectComplite->setEnabled(on);
    ListProv->setEnabled(on);
    btSelectAll->setEnabled(on);
    btDeselectAll->setEnabled(on);
    // Choosing the checks is what comes next: the list takes the keys (arrows, Space).
    if (on) ListProv->setFocus();
}

void TFPrPch::SetCheckListEnabled(bool on) { ListProv->setEnabled(on); }

void TFPrPch::UntickCheck(int line) {
    // line counts from 0. An index outside the list gives no item and is ignored.
    if (QListWidgetItem* item = ListProv->item(line)) item->setCheckState(Qt::Unchecked);
}

std::vector<bool> TFPrPch::TickedChecks() const {
    std::vector<bool> ticked;
    // One entry per list line, in list order. Only Checked counts as ticked, so a partly checked
    // item reads as false.
    for (int i = 0; i < ListProv->count(); ++i) ticked.push_back(ListProv->item(i)->checkState() == Qt::Checked);
    return ticked;
}

void TFPrPch::aFullChekitExecute() {
    for (int i = 0; i < ListProv->count(); ++i) ListProv->item(i)->setCheckState(Qt::Checked);
}

void TFPrPch::aMenuDeselectExecute() {
    for (int i = 0; i < ListProv->count(); ++i) ListProv->item(i)->setCheckState(Qt::Unchecked);
}

void TFPrPch::SetCurrentTest(const std::string& title) { lbCurrentTest->setText(Q(title)); }

void TFPrPch::SetStatus(const std::string& text, StatusColour colour) {
    STPan3->setText(Q(text));
    SetStatusColour(colour);
}

void TFPrPch::SetStatusColour(StatusColour colour) {
    statusColour_ = colour;
    // Light text on a dark panel: the operator reads it across the stand.
    static const char* const kColours[] = {"#40d040", "#ffe040", "#ff4040", "#d02020"};
    STPan3->setStyleSheet(QString("QLabel { background: #202020; padding: 4px; color: %1; }")
                              .arg(kColours[static_cast<int>(colour)]));
}

void TFPrPch::ShowNoAnswer() { panels_[2]->setText(QString::fromUtf8("Нет ответа")); }

// Each call sets a new range and starts the bar again from zero.
void TFPrPch::ShowProgress(int maximum) {
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    ProgressBar->show();
}

void TFPrPch::SetProgress(int value) { ProgressBar->setValue(value); }
void TFPrPch::HideProgress() { ProgressBar->hide(); }
void TFPrPch::ClearExchangeLog() { MemoLog->clear(); }

void TFPrPch::ShowExchangeLog() { SetMonitor(true); }

// The button's caption follows the state. Turning the monitor on shows the log only when no step
// picture holds its place.
void TFPrPch::SetMonitor(bool on) {
    monitorOn_ = on;
    btMonitor->setText(QString::fromUtf8(on ? "Выкл.монитор" : "Монитор COM-порта"));
    if (on)
        ShowLogIfMonitored();
    else
        MemoLog->hide();
}

void TFPrPch::ShowLogIfMonitored() {
    // The picture of a step takes the log's place until the script clears it.
    if (!monitorOn_ || !ImagePicture->isHidden()) return;
    MemoLog->show();
}

// A new device drops the previous one's passport check and version message. It hands the tag's
// three coefficients to the decoder, so answers from here on are scaled with them.
void TFPrPch::NewDevice(const RunTag_T& tag) {
    passportChecked_ = false;
    versionMessage_.clear();
    coefficients_.kUin = tag.kUin;
    coefficients_.kIout = tag.kIout;
    coefficients_.kUout = tag.kUout;
    decoder_.SetCoefficients(coefficients_);
}

void TFPrPch::ShowDevice(const RunTag_T& tag) {
    edDevice->setText(Q(tag.deviceName));
    edSerial->setText(Q(tag.serialNumber));
    RefreshCoefficients();
}

void TFPrPch::RefreshCoefficients() {
    edKUin->setText(Q(FormatFixed(coefficients_.kUin, 3, 5)));
    edKIout->setText(Q(FormatFixed(coefficients_.kIout, 3, 5)));
    edKUout->setText(Q(FormatFixed(coefficients_.kUout, 3, 5)));
}

void TFPrPch::ScrollTableToTop() { Tabl1->scrollToTop(); }

void TFPrPch::SendStation(const std::string& text) {
    Send = text;
    SendStationCommand();
}

void TFPrPch::ReopenStationChannel() {
    // The reply reader is reset even when there is no station window, so a half-read answer from
    // before is dropped. A failed reopen is only logged.
    sender_.Reader() = TReplyReader();
    if (!windows_.CustomComm1) return;
    windows_.CustomComm1->CloseChannel();
    if (windows_.CustomComm1->OpenChannel() != 0)
        LogLine(windows_.CustomComm1->NotOpenText());
}

void TFPrPch::ClearStationReceive() {
    // Unlike ReopenStationChannel, this keeps the reader's reply-done flag across the reset, so a
    // wait that already finished stays finished. It also purges what the port has buffered.
    const bool done = sender_.Reader().ReplyDone();
    sender_.Reader() = TReplyReader();
    sender_.Reader().SetReplyDone(done);
    if (windows_.CustomComm1) windows_.CustomComm1->PurgeReceive();
}

std::string TFPrPch::SetpointCommand() {
    // The max calls clamp an empty combo's index of −1. Construction becomes 0, and the packet
    // becomes max(1, −1 + 1) = 1; packet index 0 also gives 1.
    const ServiceCommand_T c = SetpointBlockCommand(
        edRotationSpeed->text().toStdString(), cbInstantTrip->currentIndex(),
        static_cast<unsigned>(std::max(0, cbConstruction->currentIndex())), edTransformerVoltage->text().toStdString(),
        static_cast<unsigned>(std::max(1, cbPacket->currentIndex() + 1)));
    // A rejected entry is shown with pacing held, so no timer ticks under the dialog. It then
    // yields an empty text, which callers treat as nothing to send.
    if (!c.ok) {
        const TPacingHold hold(*this);
        platform::Dialogs::Current().Show(c.error, "Проверка станции", platform::DialogIcon::Warning);
        return "";
    }
    return c.text;
}

void TFPrPch::ShowProtocolViewer(const std::string& path) {
    // A fresh viewer for every run's protocol; the archive browser keeps the one made at start.
    TProt viewer(this);
    viewer.Reset();
    viewer.ProtMask = "ProtTest.txt";
    // The viewer browses the folder the protocol lies in. The path is normalised first so that its
    // parent is taken from the platform's form of the path.
    viewer.ProtDir = platform::ParentDirectory(platform::NormalizePath(path));
    viewer.ProtFile = path;
    viewer.AskFile = false;
    viewer.Temporary = true;
    viewer.ArchiveSerialSource = [this] {
        return ArchiveSerial(run_.Tag().serialNumber, StatePages->Edit3->text().toStdString());
    };
    viewer.ShowModal();
    // A saved protocol is the archive file; the run's record names it.
    if (viewer.ProtFile != path) recorder_.ArchiveSaved(viewer.ProtFile);
}

// With no tag dialog set, this returns false and leaves tag untouched.
bool TFPrPch::ShowTagDialog(RunTag_T& tag) { return tagDialog_ && tagDialog_(tag); }

// Holds nest. Only the first hold stops the running timers and remembers them, and only the
// release that brings the depth back to 0 starts them again. For example, hold, hold, release
// leaves depth 1 with the timers still stopped. A release at depth 0 does nothing.
void TFPrPch::HoldPacing(bool hold) {
    if (hold) {
        if (holdDepth_++ > 0) return;
        held_.clear();
        for (QTimer* t : {&Timer1, &TmrBeg, &TimerZaxvat, &TimerClicker, &TimerContactorPower, &TimerContactor,
                          &TimerStatusICP, &Timer3, &Timer4})
            if (t->isActive()) {
                held_.push_back(t);
                t->stop();
            }
        return;
    }
    if (holdDepth_ == 0 || --holdDepth_ > 0) return;
    // A timer that the answer's own handling stops again right after is restarted here only
    // for that moment: no tick falls in between, as the event loop does not run.
    for (QTimer* t : held_) t->start();
    held_.clear();
}

void TFPrPch::EnableUnlessHeld(QTimer& t) {
    if (holdDepth_ == 0) {
        Enable(t);
        return;
    }
    // During a hold, a timer asked to run is only added to held_, at most once. The last release
    // starts it, rather than it ticking while the hold lasts.
    if (std::find(held_.begin(), held_.end(), &t) == held_.end()) held_.push_back(&t);
}

// ---- shutdown and the window's actions ----------------------------------------------------

void TFPrPch::StartShutdown() {
    // The tag's "Выход" switches the stand off itself and ends the program: the window's
    // own sequence would switch it off twice more.
    if (platform::TerminationRequested() || ShuttingDown()) return;
    // The step timer and the state poll stop first, so no further station command mixes into the
    // power-off. TimerShutdown then drives the sequence in TimerShutdownTimer, counting from tick
    // 0.
    Timer1.stop();
    TimerZaxvat.stop();
    shutdownTick_ = 0;
    TimerShutdown.start();
    BitBtn1->setEnabled(false);
    bbtAbort->setEnabled(false);
    sbtAutomatOff->setEnabled(false);
    aFullChekit->setEnabled(false);
    ShowStatus("Идет подготовка к выключению стенда и программы");
}

void TFPrPch::StopContactorTimers() {
    // Sets the combination to 0 and stops all three contactor timers, so no switching queued
    // before continues into the new combination.
    combination_.Set(0);
    TimerContactor.stop();
    TimerContactorPower.stop();
    TimerContactor3.stop();
}

void TFPrPch::TimerShutdownTimer() {
    ++shutdownTick_;
    // Tick 1 stops the run, sends power-off and starts switching through SetCombination(1, 150).
    // Tick 2 repeats the contactor part. Every later tick ends the sequence.
    if (shutdownTick_ == 1) {
        automatOff_ = true;
        run_.Stop();
        Send = cmd::kPowerOff;
        SendStationCommand();
        StopContactorTimers();
        SetCombination(1, 150);
    } else if (shutdownTick_ == 2) {
        StopContactorTimers();
        SetCombination(1, 150);
    } else {
        TimerShutdown.stop();
        TimerContactor.stop();
        TimerStatusICP.stop();
        // EndModules reads back and disarms through the module port, so it has to run before RS2
        // is closed below.
        EndModules();
        if (windows_.RS2) windows_.RS2->CloseChannel();
        if (windows_.CustomComm1) windows_.CustomComm1->CloseChannel();
        platform::RequestTermination();
    }
}

void TFPrPch::aRequestParamExecute() { SendServiceCommand({true, cmd::kConverterParams, ""}); }
void TFPrPch::aResetPupchExecute() { SendServiceCommand({true, cmd::kSoftResetToolbar, ""}); }

namespace {

// The [pzu] file is named relative to the program's folder, where stand PCs have always kept it
// beside the program. An installed program lives apart from the working folder (Program Files,
// /usr/bin), so a name not found beside it is the working folder's; an absolute name is taken
// as it is.
std::string EepromSettingsPath(const std::string& name) {
    // An absolute name returns unchanged. A relative one is looked for beside the executable
    // first. If no regular file is found there, the working-folder path is returned whether it
    // exists or not.
    if (platform::IsAbsolutePath(name)) return name;
    const std::string besideProgram = platform::JoinPath(platform::ExecutableDirectory(), name);
    if (platform::IsRegularFile(besideProgram)) return besideProgram;
    return platform::JoinPath(platform::CurrentDirectory(), name);
}

}  // namespace

void TFPrPch::miPzuClick() {
    // The current run is aborted first. A missing eepromSettings link gives default settings.
    aAbortExecute();
    const ShellLinks_T::EepromSettings_T settings =
        shell_.eepromSettings ? shell_.eepromSettings() : ShellLinks_T::EepromSettings_T{};
    PzuLinks_T l;
    // These links are the EEPROM window's only way to the station port, the log, this window's
    // timers and the run's record.
    l.sendPacket = [this](const std::vector<uint8_t>& packet) {
        if (!windows_.CustomComm1) return;
        windows_.CustomComm1->PurgeReceive();
        windows_.CustomComm1->PurgeReceive();
        sender_.Reader().ResetAccumulation();
        windows_.CustomComm1->SendBytes(packet.data(), packet.size());
    };
    l.trafficShown = [this] { return hexTrace_; };
    l.logLine = [this](const std::string& line) { LogLine(line); };
    l.stopTestTimers = [this] {
        Timer1.stop();
        Timer3.stop();
        Timer4.stop();
    };
    l.stopCapture = [this] { TimerZaxvat.stop(); };
    l.sendStation = [this](const std::string& text) { SendStation(text); };
    l.shown = [this](bool on) { pzuShown_ = on; };
    l.recordSession = [this](EepromSessionRecord_T s) { recorder_.EepromSession(std::move(s)); };
    l.closed = [this] {
        // release() before deleteLater takes the window out of the unique_ptr's ownership. Qt's
        // event loop then deletes it after its own close handling has returned, not inside it.
        if (pzuWindow_) pzuWindow_.release()->deleteLater();
    };
    l.password = windows_.PSW;
    auto window = std::make_unique<TFPzu>(l, this);
    window->SetPacedByAnswer(settings.pacedByAnswer);
    // Shown only when the opening succeeded; otherwise it goes at once.
    if (!window->Open(EepromSettingsPath(settings.file), settings.sectionPresent)) return;
    pzuWindow_ = std::move(window);
    pzuWindow_->show();
}

void TFPrPch::miLogicalNumberClick() {
    // Made anew each time; it stays beside the test window without blocking it.
    logWindow_ = std::make_unique<TFLog>([this](const std::string& text) { SendStation(text); }, this);
    logWindow_->show();
}

// Toggles the state pages: shown if hidden, hidden if shown.
void TFPrPch::miInternalStateClick() { StatePages->setVisible(StatePages->isHidden()); }

void TFPrPch::btMonitorClick() {
    SetMonitor(!monitorOn_);
}

void TFPrPch::btShowExchangeClick() {
    // Only the flag and the caption change here. The EEPROM window reads the flag through its
    // trafficShown link.
    hexTrace_ = !hexTrace_;
    btShowExchange->setText(QString::fromUtf8(hexTrace_ ? "Только текст" : "Показать обмен"));
}

// ---- run progress and the run's journal ---------------------------------------------------

void TFPrPch::RunBegan() {
    // journalFrom_ marks the first journal entry of this run, so a saved journal holds only this
    // run's exchanges. A default time point means no clock yet, and the progress line shows no
    // time until RunClockStarted.
    journalFrom_ = journal_->NextSeq();
    runClockOn_ = false;
    runClockStart_ = {};
    TimerRunClock.stop();
    progressNumber_ = progressOf_ = 0;
    UpdateRunProgress();
}

void TFPrPch::RunClockStarted() {
    runClockStart_ = std::chrono::steady_clock::now();
    runClockOn_ = true;
    TimerRunClock.start();
    UpdateRunProgress();
}

void TFPrPch::ShowRunProgress(int number, int of) {
    progressNumber_ = number;
    progressOf_ = of;
    UpdateRunProgress();
}

void TFPrPch::TimerRunClockTimer() { UpdateRunProgress(); }

void TFPrPch::UpdateRunProgress() {
    using namespace std::chrono;
    QString text;
    if (progressOf_ > 0) text = QString::fromUtf8("Проверка %1 из %2").arg(progressNumber_).arg(progressOf_);
    if (runClockStart_ != steady_clock::time_point{}) {
        // A running clock measures up to now; a stopped one measures up to runClockEnd_. For
        // example, 3725 s shows 1:02:05, and 125 s shows 02:05.
        const long long s = duration_cast<seconds>((runClockOn_ ? steady_clock::now() : runClockEnd_) - runClockStart_).count();
        const QString clock = s >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60)
                                        : QString::asprintf("%02lld:%02lld", s / 60, s % 60);
        // The separator goes in only when there is a progress text in front of the clock.
        text += (text.isEmpty() ? QString() : QString::fromUtf8(" · ")) + clock;
    }
    lbRunProgress->setText(text);
}

void TFPrPch::RunEnded(RunOutcome outcome) {
    // The clock stops where the run ended; the line keeps what it showed.
    if (runClockOn_) runClockEnd_ = std::chrono::steady_clock::now();
    runClockOn_ = false;
    TimerRunClock.stop();
    UpdateRunProgress();
    // lastRunJournal_ is cleared first, so it names a file only when this run's save succeeded.
    lastRunJournal_.clear();
    // Only failed, aborted and silent runs save a journal, and only when the protocol has a path
    // to save next to.
    if (outcome != RunOutcome::Failed && outcome != RunOutcome::Aborted && outcome != RunOutcome::Silent) return;
    if (protocol_.Path().empty()) return;
    const std::string heading = "Устройство: " + edDevice->text().toStdString() + ", зав. номер " +
                                edSerial->text().toStdString() + ". Итог: " + OutcomeText(outcome) + ".";
    const JournalSaveResult_T r = SaveRunJournal(*journal_, protocol_.Path(), journalFrom_, heading);
    if (!r.ok) {
        LogLine(r.error);
        return;
    }
    lastRunJournal_ = r.path;
    LogLine("Журнал обмена сохранён: " + platform::DisplayPath(r.path));
    recorder_.JournalSaved(r.path);
}
