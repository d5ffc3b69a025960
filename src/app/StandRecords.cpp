/*
 * Connects the test window's run recorder to the stand's run store and, when a connection string
 * is set, to a forwarder toward the plant database. It also builds the statistics window over the
 * same two sources. Writer and forwarder callbacks arrive on their own threads. Each one is queued
 * to the window's thread behind a QPointer, so nothing reaches a window that is already gone. The
 * destructor undoes the links in reverse before the store and the forwarder go.
 */
#include "app/StandRecords.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <filesystem>

#include "app/ProgramSettings.h"
#include "execution/TFPrPch.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Version.h"
#include "records/PgForwarder.h"
#include "records/PgRecords.h"
#include "records/RunStore.h"
#include "records/TStatisticsWindow.h"
#include "records/RunStoreWriter.h"

// A relative path is placed under workDir, so the default "data/runs.sqlite" resolves inside the
// working folder. An absolute path is kept as it is.
std::string RecordsFilePath(const ProgramSettings_T& settings, const std::string& workDir) {
    std::string path = platform::NormalizePath(settings.recordsDatabase);
    if (!path.empty() && !platform::IsAbsolutePath(path)) path = platform::JoinPath(workDir, path);
    return path;
}

void ShowStatisticsWindow(QWidget* parent, const std::string& workDir, bool modal) {
    // A modeless request raises a statistics window that is already visible. A modal one always
    // builds a new window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* open = qobject_cast<TStatisticsWindow*>(w); open && open->isVisible() && !modal) {
            open->raise();
            open->activateWindow();
            return;
        }
    platform::IniFile ini;
    // The settings are read again on every opening, so edits to the file take effect without a
    // restart.
    ini.Load(ProgramSettingsPath(workDir));
    const ProgramSettings_T settings = ReadProgramSettings(ini);
    std::vector<StatsSource_T> sources;
    const std::string path = RecordsFilePath(settings, workDir);
    // The window calls this factory later. A missing file becomes a message instead of creating an
    // empty store.
    sources.push_back({"Записи стенда", [path](std::string& error) -> std::unique_ptr<TRecordsSource> {
                           if (!std::filesystem::exists(path)) {
                               error = "Файла записей испытаний " + platform::DisplayPath(path) + " нет: на этом стенде еще не было испытаний.";
                               return nullptr;
                           }
                           auto store = std::make_unique<TRunStore>();
                           if (!store->Open(path, error, true)) return nullptr;
                           return store;
                       }});
    // The plant source is listed only when a connection string is configured.
    if (!settings.recordsPostgres.empty()) {
        const std::string conninfo = settings.recordsPostgres;
        sources.push_back({"База завода", [conninfo](std::string& error) -> std::unique_ptr<TRecordsSource> {
                               auto plant = std::make_unique<TPgRecords>();
                               if (!plant->Open(conninfo, error)) return nullptr;
                               return plant;
                           }});
    }
    auto* window = new TStatisticsWindow(std::move(sources), parent);
    // The window frees itself on close in both modes, so no pointer to it is kept here.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (modal) {
        window->setWindowModality(Qt::ApplicationModal);
        window->exec();
    } else {
        window->show();
    }
}

TStandRecords::TStandRecords(TFPrPch& window, const ProgramSettings_T& settings, const std::string& workDir)
    : window_(window), writer_(std::make_unique<TRunStoreWriter>()) {
    const std::string path = RecordsFilePath(settings, workDir);
    // Parent folders are created first so that Open can succeed in a fresh working folder.
    platform::MakeDirectories(platform::ParentDirectory(path));
    TRunRecorder& recorder = window_.Recorder();
    recorder.SetStand(settings.standName.empty() ? platform::HostName() : settings.standName, platform::VersionText());
    // On failure no sink is set: the recorder stores nothing, and Active reports false.
    if (!writer_->Open(path, startProblem_)) {
        window_.ShowRecordsProblem(startProblem_);
        return;
    }
    // Failures of the writer's thread reach the window on its own thread.
    QPointer<TFPrPch> target(&window_);
    writer_->SetErrorHandler([target](const std::string& message) {
        QMetaObject::invokeMethod(
            target.data(), [target, message] {
                // The pointer is checked again when the queued call runs, because the window can
                // be destroyed between the post and the run.
                if (target) target->ShowRecordsProblem(message);
            },
            Qt::QueuedConnection);
    });
    recorder.SetSink(writer_.get());
    if (settings.recordsPostgres.empty()) return;
    // The forwarder works from the same records file as the writer. It starts only after its
    // pending handler and the writer's commit hook are in place.
    forwarder_ = std::make_unique<TPgForwarder>(path, settings.recordsPostgres, recorder.Session());
    forwarder_->SetPendingHandler([target](int runs) {
        QMetaObject::invokeMethod(
            target.data(), [target, runs] {
                if (target) target->ShowRecordsPending(runs);
            },
            Qt::QueuedConnection);
    });
    TPgForwarder* forwarder = forwarder_.get();
    // The forwarder is captured by raw pointer, so the destructor clears this hook before it
    // releases the forwarder.
    writer_->SetCommitted([forwarder] { forwarder->Wake(); });
    forwarder_->Start();
}

// The order matters. The sink goes first, so no new runs arrive. Then the error handler goes, and
// the flush still wakes the forwarder through the commit hook. The hook and the handlers are
// cleared before the forwarder is released.
TStandRecords::~TStandRecords() {
    // The window may outlive this object by a moment: it must not reach a store that is gone.
    window_.Recorder().SetSink(nullptr);
    writer_->SetErrorHandler({});
    writer_->Flush();
    writer_->SetCommitted({});
    if (forwarder_) forwarder_->SetPendingHandler({});
    forwarder_.reset();
}

bool TStandRecords::Active() const { return writer_->IsOpen(); }
