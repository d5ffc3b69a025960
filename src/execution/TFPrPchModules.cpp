// The test window and the stand's I/O modules when the program is not there to watch them: the
// modules' host watchdog, the all-off start, the outputs read back, channel 2 lost and back.
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include "execution/TFPrPch.h"
#include "link/CommandCatalogue.h"
#include "platform/Dialogs.h"
#include "platform/Termination.h"

namespace {

constexpr const char* kTripped = "Стенд был обесточен сторожевым таймером модулей: программа была прервана";
// Every piece of the modules' work is a few exchanges of a few milliseconds; a module that is
// silent costs two answer waits per exchange.
constexpr int kModulesWaitMs = 4000;

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

}  // namespace

bool TFPrPch::ModulesOpen() const {
    return windows_.RS2 && windows_.RS2->IsOpen() && !windows_.RS2->Manager()->LinkFailed();
}

void TFPrPch::LogAlarm(const std::string& line) {
    QTextCharFormat red;
    red.setForeground(QColor(0xC0, 0, 0));
    AppendLog(QString::fromStdString(line), red);
}

void TFPrPch::ReportStand(const std::vector<std::string>& findings, bool record) {
    if (findings.empty()) return;
    for (const std::string& f : findings) {
        LogAlarm(f);
        standFindings_.push_back(f);
        if (record) recorder_.StandFinding(f);
    }
    SetStatus("Выходы модулей стенда не совпадают с заданными. " + Join(findings, "; "), StatusColour::Red);
}

void TFPrPch::AwaitModules(const std::function<void()>& request, int ms) {
    if (!ModulesOpen() || moduleLoop_) return;
    QEventLoop loop;
    moduleLoop_ = &loop;
    request();
    TimerModules.start(ms);
    loop.exec();
    TimerModules.stop();
    moduleLoop_ = nullptr;
    // An answer that never came (the line went, the wait ran out) ends the work here.
    if (moduleWatch_->Busy()) moduleWatch_->Abandon();
}

void TFPrPch::AwaitSwitching() {
    if (!TimerContactor.isActive() || moduleLoop_) return;
    QEventLoop loop;
    moduleLoop_ = &loop;
    awaitingSwitching_ = true;
    TimerModules.start(static_cast<int>(combination_.Remaining() + 1) * TimerContactor.interval() + kModulesWaitMs);
    loop.exec();
    TimerModules.stop();
    awaitingSwitching_ = false;
    moduleLoop_ = nullptr;
}

void TFPrPch::TimerModulesTimer() {
    TimerModules.stop();
    if (moduleLoop_) {
        moduleLoop_->quit();
        return;
    }
    if (!checkingOutputs_) return;
    moduleWatch_->Abandon();
    LineSideDone(2);
}

void TFPrPch::LineSideDone(int channel) {
    if (channel != 2) return;
    if (moduleLoop_) {
        if (!awaitingSwitching_) moduleLoop_->quit();
        return;
    }
    if (!checkingOutputs_) return;
    checkingOutputs_ = false;
    TimerModules.stop();
    ReportStand(OutputFindings(moduleWatch_->Modules(), standIo_.Masks()), true);
}

void TFPrPch::CheckOutputs() {
    if (!ModulesOpen() || moduleLoop_ || checkingOutputs_) return;
    checkingOutputs_ = true;
    moduleWatch_->RequestReadBack();
    TimerModules.start(kModulesWaitMs);
}

void TFPrPch::StartModules(bool restore) {
    if (!ModulesOpen()) return;
    if (windows_.RS2->Manager()) moduleWatch_->SetBaud(windows_.RS2->Manager()->Settings().dcb.BaudRate);
    const QString statusBefore = STPan3->text();
    const StatusColour colourBefore = statusColour_;
    const size_t findingsBefore = standFindings_.size();
    SetStatus(restore ? "Ждите... Восстанавливается коммутация стенда" : "Ждите... Проверка модулей стенда",
              StatusColour::Green);

    AwaitModules([this] { moduleWatch_->RequestSurvey(); }, kModulesWaitMs);
    auto modules = moduleWatch_->Modules();
    if (moduleWatch_->WatchdogMs() > 0 && !noWatchdogReported_) {
        std::vector<std::string> lacking;
        for (int m = 1; m <= TModuleWatch::kModules; ++m)
            if (modules[m - 1].answered && modules[m - 1].watchdog == false) lacking.push_back(dcon::Address(m));
        if (!lacking.empty()) {
            noWatchdogReported_ = true;
            LogAlarm((lacking.size() == 1 ? "Модуль " : "Модули ") + Join(lacking, ", ") +
                     " без сторожевого таймера (не отвечает на его команды): без программы выходы не отключатся");
        }
    }
    if (const std::vector<int> tripped = TrippedModules(modules); !tripped.empty()) {
        AwaitModules([&] { moduleWatch_->RequestReset(tripped); }, kModulesWaitMs);
        if (!restore) {
            LogAlarm(kTripped);
            platform::Dialogs::Current().Show(kTripped, "Проверка станции", platform::DialogIcon::Warning);
        } else {
            LogAlarm("Пока связи не было, сторожевой таймер модулей обесточил стенд");
        }
    }

    if (restore) {
        // The modules hold what they were found with (their safe value after a trip): the masks
        // start from there, and what was on before goes on again, one contactor per tick.
        std::vector<TCombination::Pair> back;
        for (int m = 1; m <= TModuleWatch::kModules; ++m) {
            const std::optional<uint8_t> found = modules[m - 1].outputs;
            if (!found) continue;
            const uint16_t wanted = standIo_.Mask(m);
            standIo_.SetMask(m, *found);
            for (int b = 0; b < 5; ++b)
                if ((wanted >> b & 1) && !(*found >> b & 1)) back.push_back({(m - 1) * 5 + b + 1, 1});
        }
        combination_.Prepend(back);
        if (!TimerContactor.isActive() && combination_.Remaining() > 0) {
            TimerContactor.setInterval(150);
            TimerContactor.start();
        }
    } else {
        SetCombination(1, 150);
    }
    AwaitSwitching();

    AwaitModules([this] { moduleWatch_->RequestReadBack(); }, kModulesWaitMs);
    modules = moduleWatch_->Modules();
    ReportStand(OutputFindings(modules, standIo_.Masks()), restore);
    if (moduleWatch_->WatchdogMs() > 0) {
        // Back from a lost line the modules keep the safe value they were given at start.
        std::vector<int> arm;
        if (!restore) {
            arm = ModulesToArm(modules, standIo_.Masks());
        } else {
            for (int m = 1; m <= TModuleWatch::kModules; ++m)
                if (modules[m - 1].watchdog == true) arm.push_back(m);
        }
        AwaitModules([&] { moduleWatch_->RequestArm(arm, !restore); }, kModulesWaitMs);
        modules = moduleWatch_->Modules();
        std::vector<std::string> unarmed;
        for (int m : arm)
            if (!modules[m - 1].armed) unarmed.push_back(dcon::Address(m));
        if (!unarmed.empty())
            LogAlarm("Сторожевой таймер не включён в модулях " + Join(unarmed, ", ") + ": модуль не принял команду");
    }
    if (standFindings_.size() == findingsBefore) SetStatus(statusBefore.toStdString(), colourBefore);
}

void TFPrPch::EndModules() {
    if (!ModulesOpen()) return;
    AwaitModules([this] { moduleWatch_->RequestReadBack(); }, kModulesWaitMs);
    const auto modules = moduleWatch_->Modules();
    ReportStand(OutputFindings(modules, standIo_.Masks()), true);
    // A module that holds anything but what the program set keeps its watchdog: it falls to its
    // safe value by itself once the program is gone.
    std::vector<int> off;
    for (int m = 1; m <= TModuleWatch::kModules; ++m) {
        const TModuleWatch::Module_T& s = modules[m - 1];
        if (s.armed && s.outputs && *s.outputs == standIo_.Mask(m)) off.push_back(m);
    }
    if (!off.empty()) AwaitModules([&] { moduleWatch_->RequestDisarm(off); }, kModulesWaitMs);
}

void TFPrPch::ChannelLinkLost(int channel, const std::string& error) {
    if (channel != 2 || !windows_.RS2 || ShuttingDown() || platform::TerminationRequested()) return;
    const std::string port = windows_.RS2->PortName();
    LogAlarm("Связь с модулями стенда потеряна: " + error);
    std::string why = error;
    bool back = false;
    {
        // The run stands still while the operator is away at the adapter; the modules' watchdog
        // switches the stand off meanwhile.
        const TPacingHold hold(*this);
        for (;;) {
            const std::string text = "Нет связи с модулями стенда (порт " + port + "): " + why +
                                     ".\nСторожевой таймер модулей обесточивает стенд.\n\n"
                                     "Подключите порт и нажмите «Да», чтобы продолжить: контакторы будут включены, "
                                     "как были. «Нет» прерывает проверку.";
            const platform::DialogResult answer = platform::Dialogs::Current().Ask(
                text, "Нет связи со стендом", platform::DialogButtons::YesNo, platform::DialogIcon::Warning);
            if (answer != platform::DialogResult::Yes || platform::TerminationRequested()) break;
            windows_.RS2->CloseChannel();
            moduleWatch_->Abandon();  // an exchange cut off with the line is not waited for
            if (windows_.RS2->OpenChannel() == 0) {
                back = true;
                break;
            }
            why = windows_.RS2->OpenError().empty() ? "порт не открывается" : windows_.RS2->OpenError();
        }
        if (back) {
            LogLine("Связь с модулями стенда восстановлена");
            StartModules(true);
        }
    }
    if (back) return;
    SetStatus("Нет связи с модулями стенда (порт " + port + ")", StatusColour::Red);
    if (run_.RunActive()) run_.Abort();
}
