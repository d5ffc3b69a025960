/*
 * Turns the window's run events into records for the sink. A run is open while runId_ is not
 * empty, and at most one check is open at a time. A check is built up in check_ and reaches the
 * sink only when it ends, together with its rows read from the results table. Ending a run clears
 * runId_ but keeps lastRunId_, so archive and journal names that arrive afterwards still find
 * their run. With no sink, ids, positions and the open flags are still kept.
 */
#include "records/RunRecorder.h"

#include "execution/ResultsTable.h"
#include "platform/Paths.h"
#include "records/Sha256.h"

// The clock defaults to local ISO time and can be replaced through SetClock. The session id is
// made once per recorder and stamped on every run it begins.
TRunRecorder::TRunRecorder() : clock_(NowIso8601), session_(NewUuid()) {}

void TRunRecorder::BeginRun(const RunStart_T& start) {
    // The open run is ended here, before last_ is replaced, because EndRun hands
    // last_.protocolFile to the sink. If BeginRunAgain ended it instead, the old run would get the
    // new run's protocol file.
    if (RunOpen()) EndRun(RunOutcome::Incomplete);
    last_ = start;
    haveLast_ = true;
    BeginRunAgain();
}

void TRunRecorder::BeginRunAgain() {
    if (!haveLast_) return;
    if (RunOpen()) EndRun(RunOutcome::Incomplete);
    // Every run gets a fresh id, even a repeat of the same device; position_ restarts so that its
    // checks number from 1.
    runId_ = NewUuid();
    lastRunId_ = runId_;
    position_ = 0;
    checkOpen_ = false;
    // Without a sink the run is still open, so RunOpen and CheckStarted behave as they would with
    // one.
    if (!sink_) return;
    RunRecord_T r;
    r.id = runId_;
    r.session = session_;
    r.stand = stand_;
    r.programVersion = programVersion_;
    r.device = last_.device;
    r.deviceKind = last_.deviceKind;
    r.serial = last_.serial;
    r.operatorName = last_.operatorName;
    r.cause = last_.cause;
    r.remarks = last_.remarks;
    r.script = last_.script;
    r.scriptVersion = last_.scriptVersion;
    std::string bytes;
    // A script that cannot be read now was read a moment ago by the tag; the run is kept
    // without its checksum rather than not at all.
    if (platform::ReadFileBytes(last_.scriptPath, bytes)) r.scriptSha256 = Sha256Hex(bytes);
    r.startedAt = clock_();
    r.protocolFile = last_.protocolFile;
    sink_->BeginRun(r);
}

void TRunRecorder::Passport(const RunPassport_T& passport) {
    if (sink_ && RunOpen()) sink_->SetPassport(runId_, passport);
}

void TRunRecorder::CheckStarted(int number, const std::string& title) {
    if (!RunOpen()) return;
    check_ = CheckRecord_T{};
    // Positions count the checks within the run in the order they started: 1, 2, 3.
    check_.position = ++position_;
    check_.number = number;
    check_.title = title;
    check_.startedAt = clock_();
    checkOpen_ = true;
}

std::vector<MeasurementRecord_T> TRunRecorder::Rows(const TResultsTable& table, int firstRow, bool inProtocol) {
    std::vector<MeasurementRecord_T> rows;
    // Row 0 is never read. Rows run from firstRow (or from 1) up to, but not including, both the
    // next free row and the row count: firstRow 0 with next free row 5 reads rows 1 to 4.
    for (int r = std::max(1, firstRow); r < table.NextFreeRow() && r < table.RowCount(); ++r) {
        if (table.Cell(0, r).empty()) continue;
        MeasurementRecord_T m;
        m.row = r;
        m.parameter = table.Cell(0, r);
        m.low = table.Cell(1, r);
        m.high = table.Cell(2, r);
        m.control = table.Cell(3, r);
        m.measured = table.Cell(4, r);
        m.result = table.Cell(5, r);
        // The verdicts the judge writes on a parameter's row; an attempt row's "OK" says only that
        // tries remain.
        if (table.IsParameterRow(r)) {
            // Only an exact "OK" or "OK." counts as a pass, and only text starting with ОШИБКА
            // (rfind at 0 is a prefix test) as a fail. Any other text leaves passed empty.
            if (m.result == "OK" || m.result == "OK.")
                m.passed = true;
            else if (m.result.rfind("ОШИБКА", 0) == 0)
                m.passed = false;
        }
        // attempts is the number of times the table wrote this row.
        m.attempts = table.Writes(r);
        m.inProtocol = inProtocol;
        rows.push_back(std::move(m));
    }
    return rows;
}

void TRunRecorder::CheckEnded(RunOutcome outcome, const TResultsTable& table, int firstRow, bool inProtocol) {
    EndCheck(outcome, &table, firstRow, inProtocol);
}

void TRunRecorder::EndCheck(RunOutcome outcome, const TResultsTable* table, int firstRow, bool inProtocol) {
    if (!checkOpen_) return;
    // The flag drops before any sink call, so ending the same check a second time does nothing.
    checkOpen_ = false;
    check_.outcome = outcome;
    check_.endedAt = clock_();
    // Without a sink the rows are never read from the table.
    if (!sink_) return;
    if (table) check_.rows = Rows(*table, firstRow, inProtocol);
    sink_->AddCheck(runId_, check_);
}

void TRunRecorder::EndRun(RunOutcome outcome, const TResultsTable* table, int firstRow, bool inProtocol) {
    if (!RunOpen()) return;
    // An open check ends with the run's outcome; EndCheck does nothing when no check is open.
    EndCheck(outcome, table, firstRow, inProtocol);
    // The run's end time is read after the check's end time, so it is never earlier.
    if (sink_) sink_->EndRun(runId_, outcome, clock_(), last_.protocolFile);
    runId_.clear();
}

void TRunRecorder::ArchiveSaved(const std::string& archiveFile) {
    if (sink_ && !lastRunId_.empty()) sink_->SetArchiveFile(lastRunId_, archiveFile);
}

void TRunRecorder::JournalSaved(const std::string& journalFile) {
    if (sink_ && !lastRunId_.empty()) sink_->SetJournalFile(lastRunId_, journalFile);
}

void TRunRecorder::StandFinding(const std::string& finding) {
    // The open run comes first. lastRunId_ stays empty until the first run begins, so findings
    // before that are dropped.
    const std::string& run = RunOpen() ? runId_ : lastRunId_;
    if (sink_ && !run.empty()) sink_->AddStandFinding(run, finding);
}

void TRunRecorder::EepromSession(EepromSessionRecord_T session) {
    if (!sink_) return;
    if (session.id.empty()) session.id = NewUuid();
    // runId_ is empty when no run is open, and the store then keeps the session on its own. Any
    // run id or stand set by the caller is overwritten.
    session.runId = runId_;
    session.stand = stand_;
    sink_->AddEepromSession(session);
}
