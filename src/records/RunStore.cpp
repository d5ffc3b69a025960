/*
 * Keeps run records in an SQLite file and reads them back for reports, exports and the forwarder
 * that sends them to the plant. Open checks the file and refuses a schema newer than it knows; a
 * writer brings an older file up to date step by step through kMigrations. Every change goes
 * through Write in one transaction, and each change to a stored run raises its revision. A run is
 * due for sending while sent_revision is below revision, and MarkSent records what has been sent.
 * Readers return what they read before an SQLite error, and Describe turns the error into a
 * message for the operator.
 */
#include "records/RunStore.h"
#include "platform/Host.h"
#include "platform/Paths.h"

#include <map>

namespace {

// The first schema, as the first program that kept records made it.
constexpr const char* kSchema1 = R"(
CREATE TABLE runs(id TEXT PRIMARY KEY, stand TEXT, serial TEXT, device TEXT, operator TEXT, cause TEXT,
                  script TEXT, script_sha256 TEXT, started_at TEXT, ended_at TEXT,
                  outcome TEXT NOT NULL DEFAULT 'incomplete', protocol_file TEXT);
CREATE TABLE checks(run_id TEXT NOT NULL REFERENCES runs(id), position INTEGER NOT NULL, title TEXT,
                    outcome TEXT NOT NULL DEFAULT 'incomplete', PRIMARY KEY(run_id, position));
CREATE TABLE measurements(run_id TEXT NOT NULL REFERENCES runs(id), check_position INTEGER NOT NULL,
                          row INTEGER NOT NULL, parameter TEXT, low TEXT, high TEXT, control TEXT,
                          measured TEXT, result TEXT, passed INTEGER,
                          PRIMARY KEY(run_id, check_position, row));
)";

// Existing rows take the defaults: revision 1 over sent_revision 0 makes every run already in the
// file due for sending, and their measurements count as in the protocol.
constexpr const char* kSchema2 = R"(
ALTER TABLE runs ADD COLUMN session TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN program_version TEXT;
ALTER TABLE runs ADD COLUMN device_kind TEXT;
ALTER TABLE runs ADD COLUMN remarks TEXT;
ALTER TABLE runs ADD COLUMN script_version TEXT;
ALTER TABLE runs ADD COLUMN archive_file TEXT;
ALTER TABLE runs ADD COLUMN logical_number INTEGER;
ALTER TABLE runs ADD COLUMN v_cp INTEGER;
ALTER TABLE runs ADD COLUMN v_kk INTEGER;
ALTER TABLE runs ADD COLUMN v_rg INTEGER;
ALTER TABLE runs ADD COLUMN v_izm INTEGER;
ALTER TABLE runs ADD COLUMN v_pzu INTEGER;
ALTER TABLE runs ADD COLUMN firmware_date TEXT;
ALTER TABLE runs ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
ALTER TABLE runs ADD COLUMN sent_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE checks ADD COLUMN number INTEGER;
ALTER TABLE checks ADD COLUMN started_at TEXT;
ALTER TABLE checks ADD COLUMN ended_at TEXT;
ALTER TABLE measurements ADD COLUMN attempts INTEGER NOT NULL DEFAULT 1;
ALTER TABLE measurements ADD COLUMN in_protocol INTEGER NOT NULL DEFAULT 1;
CREATE TABLE eeprom_sessions(id TEXT PRIMARY KEY, run_id TEXT REFERENCES runs(id), stand TEXT, kind TEXT,
                             file TEXT, blocks INTEGER, mismatches INTEGER, outcome TEXT,
                             started_at TEXT, ended_at TEXT);
CREATE INDEX runs_serial ON runs(serial);
CREATE INDEX runs_started ON runs(started_at);
CREATE INDEX runs_outbox ON runs(sent_revision, revision);
)";

// EEPROM sessions made with no run open go to the plant on their own.
constexpr const char* kSchema3 = R"(
ALTER TABLE eeprom_sessions ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;
CREATE INDEX eeprom_outbox ON eeprom_sessions(sent) WHERE run_id IS NULL;
)";

// The traffic journal of a run that went wrong, saved beside its protocol.
constexpr const char* kSchema4 = R"(
ALTER TABLE runs ADD COLUMN journal_file TEXT;
)";

// The statistics find a parameter's rows, with the values they need, and the failed rows
// without reading every row.
constexpr const char* kSchema5 = R"(
CREATE INDEX measurements_parameter ON measurements(parameter, run_id, measured, low, high);
CREATE INDEX measurements_failed ON measurements(run_id) WHERE passed = 0;
CREATE INDEX runs_statistics ON runs(started_at, outcome, script, id);
)";

// What the stand did other than the program wanted, kept with the run.
constexpr const char* kSchema6 = R"(
ALTER TABLE runs ADD COLUMN stand_findings TEXT;
)";

// kMigrations[v] takes a file from user_version v to v + 1. A new schema is appended here and
// kSchemaVersion raised, and the assertion below keeps the two counts equal.
constexpr const char* kMigrations[] = {kSchema1, kSchema2, kSchema3, kSchema4, kSchema5, kSchema6};
static_assert(sizeof kMigrations / sizeof *kMigrations == TRunStore::kSchemaVersion);

// The columns row, parameter, low, high, control, measured, result, passed, attempts,
// in_protocol from `first` on.
MeasurementRecord_T ReadMeasurement(const TSqliteStatement& s, int first) {
    MeasurementRecord_T m;
    // This column order must match the SELECT lists in LoadRun and Measurements, where the block
    // starts at column 1 and column 6.
    m.row = static_cast<int>(s.Int(first));
    m.parameter = s.Text(first + 1);
    m.low = s.Text(first + 2);
    m.high = s.Text(first + 3);
    m.control = s.Text(first + 4);
    m.measured = s.Text(first + 5);
    m.result = s.Text(first + 6);
    // A NULL passed stays an empty optional; 0 reads as a fail and any other number as a pass.
    if (!s.IsNull(first + 7)) m.passed = s.Int(first + 7) != 0;
    m.attempts = static_cast<int>(s.Int(first + 8));
    m.inProtocol = s.Int(first + 9) != 0;
    return m;
}

RunPassport_T ReadPassport(const TSqliteStatement& s, int first) {
    RunPassport_T p;
    // Seven columns: the logical number, the five version columns in the order of versions, then
    // the firmware date.
    p.logicalNumber = static_cast<int>(s.Int(first));
    for (int i = 0; i < 5; ++i) p.versions[i] = static_cast<int>(s.Int(first + 1 + i));
    p.firmwareDate = s.Text(first + 6);
    return p;
}

EepromSessionRecord_T ReadEepromSession(const TSqliteStatement& s) {
    EepromSessionRecord_T e;
    // The column order is that of the SELECT lists in EepromSessions and PendingEepromSessions.
    e.id = s.Text(0);
    e.runId = s.Text(1);
    e.stand = s.Text(2);
    e.kind = s.Text(3);
    e.file = s.Text(4);
    e.blocks = static_cast<int>(s.Int(5));
    e.mismatches = static_cast<int>(s.Int(6));
    e.outcome = s.Text(7);
    e.startedAt = s.Text(8);
    e.endedAt = s.Text(9);
    return e;
}


}  // namespace

std::string TRunStore::Describe(const TSqliteError& e) const {
    const std::string file = "Файл записей испытаний " + platform::DisplayPath(path_);
    const std::string after = ". Испытания продолжаются, протоколы пишутся как всегда.";
    const int code = e.Code();
    // A write-protected medium is recognised first, since SQLite reports it with any of three
    // codes.
    if ((code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_READONLY) && platform::IsWriteProtected(path_))
        return file + " открыт только для чтения (носитель или файл защищён от записи); записи в него не ведутся" +
               after;
    // Every message ends with `after`, which tells the operator that testing goes on without
    // records.
    switch (code) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return file + " не является базой SQLite или повреждён; записи в него не ведутся" + after;
        case SQLITE_READONLY: return file + " открыт только для чтения; записи в него не ведутся" + after;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: return file + " не открывается (нет папки или прав доступа)" + after;
        case SQLITE_FULL: return "Нет места на диске для записей испытаний (" + platform::DisplayPath(path_) + "); последняя запись не сохранена" + after;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return file + " занят другой программой; последняя запись не сохранена" + after;
        // I/O errors and unknown errors carry SQLite's own text.
        case SQLITE_IOERR: return "Ошибка ввода-вывода при записи в " + platform::DisplayPath(path_) + ": " + e.what() + after;
        default: return "Ошибка базы записей испытаний " + platform::DisplayPath(path_) + ": " + e.what() + after;
    }
}

bool TRunStore::Open(const std::string& path, std::string& error, bool readOnly) {
    // path_ is set first so that Describe can name the file whatever fails below.
    path_ = path;
    try {
        db_.Open(path, readOnly);
        // A lock held by another connection is waited on for up to 5000 ms before SQLITE_BUSY is
        // reported.
        sqlite3_busy_timeout(db_.Handle(), 5000);
        // The first read finds out whether the file is a database at all.
        int64_t version = 0;
        try {
            version = db_.QueryInt("PRAGMA user_version");
        } catch (const TSqliteError& e) {
            // A file in WAL mode on a read-only medium cannot be read the usual way, but nothing
            // can change it there either.
            if (!readOnly || e.Code() != SQLITE_CANTOPEN || !platform::IsWriteProtected(path)) throw;
            // The file is reopened as immutable and the version read again; any error from this
            // retry goes to the outer handler.
            db_.OpenImmutable(path);
            version = db_.QueryInt("PRAGMA user_version");
        }
        // SQLite falls back to reading a file it may not write; the stand needs to know now.
        if (!readOnly && sqlite3_db_readonly(db_.Handle(), "main") == 1) throw TSqliteError(SQLITE_READONLY, "read-only");
        // A schema newer than kSchemaVersion is refused for readers and writers alike.
        if (version > kSchemaVersion) {
            db_.Close();
            error = "Файл записей испытаний " + platform::DisplayPath(path) + " создан более новой версией программы (схема " +
                    std::to_string(version) + ", эта программа знает схему " + std::to_string(kSchemaVersion) +
                    "); записи в него не ведутся. Испытания продолжаются, протоколы пишутся как всегда.";
            return false;
        }
        if (!readOnly) {
            // Only writers set these. WAL and FULL synchronous govern how commits reach the disk,
            // and foreign_keys makes SQLite check the run_id references on each insert.
            db_.Exec("PRAGMA journal_mode=WAL");
            db_.Exec("PRAGMA synchronous=FULL");
            db_.Exec("PRAGMA foreign_keys=ON");
            // Migration runs only for writers, and only after foreign keys are on.
            Migrate();
        } else if (version < kSchemaVersion) {
            db_.Close();
            error = "Файл записей испытаний " + platform::DisplayPath(path) + " старой схемы (" + std::to_string(version) +
                    "); откройте его программой стенда, она его обновит.";
            return false;
        }
        // Readers go over many pages (a year's statistics): 64 MiB of them kept, not 2.
        if (readOnly) db_.Exec("PRAGMA cache_size=-65536");
        return true;
    } catch (const TSqliteError& e) {
        // Any failure, including one inside a migration step, closes the database, so Write then
        // reports the store as not open.
        error = Describe(e);
        db_.Close();
        return false;
    }
}

void TRunStore::Migrate() {
    // From version 3, steps 3, 4 and 5 run and leave user_version at 6; a new file at 0 runs all
    // six steps; an up-to-date file runs none.
    const int64_t version = db_.QueryInt("PRAGMA user_version");
    for (int64_t v = version; v < kSchemaVersion; ++v) {
        // Each step and its version number in one transaction: a step is there whole or not at all.
        TSqliteDb::Transaction t(db_);
        db_.Exec(kMigrations[v]);
        db_.Exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
        t.Commit();
    }
}

template <class F>
bool TRunStore::Write(std::string& error, F&& f) {
    // A store that failed to open answers every write with this message and never touches SQLite.
    if (!db_.IsOpen()) {
        error = "Файл записей испытаний " + platform::DisplayPath(path_) + " не открыт.";
        return false;
    }
    try {
        TSqliteDb::Transaction t(db_);
        // Commit is reached only when f returns. A TSqliteError thrown inside skips it and becomes
        // the message; other exceptions pass to the caller.
        f();
        t.Commit();
        return true;
    } catch (const TSqliteError& e) {
        error = Describe(e);
        return false;
    }
}

void TRunStore::Bump(const std::string& runId) {
    // Each change to a run raises its revision by one, which makes PendingRuns return the run
    // again even after it was sent.
    TSqliteStatement(db_.Handle(), "UPDATE runs SET revision = revision + 1 WHERE id = ?").Bind(1, runId).Run();
}

void TRunStore::WritePassport(const std::string& runId, const RunPassport_T& p) {
    TSqliteStatement s(db_.Handle(),
                       "UPDATE runs SET logical_number=?, v_cp=?, v_kk=?, v_rg=?, v_izm=?, v_pzu=?, firmware_date=? "
                       "WHERE id=?");
    s.Bind(1, p.logicalNumber);
    // The versions bind to parameters 2 to 6, in the column order v_cp to v_pzu.
    for (int k = 0; k < 5; ++k) s.Bind(2 + k, p.versions[k]);
    s.Bind(7, p.firmwareDate).Bind(8, runId).Run();
}

// Inserts a run together with its passport and checks. It does not call Bump: by the column
// defaults the new row starts at revision 1 over sent_revision 0, so it is already due.
void TRunStore::InsertRun(const RunRecord_T& r) {
    TSqliteStatement s(db_.Handle(),
                       "INSERT INTO runs(id, session, stand, program_version, device, device_kind, serial, operator, "
                       "cause, remarks, script, script_version, script_sha256, started_at, ended_at, outcome, "
                       "protocol_file, archive_file) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    int i = 1;
    // The fourteen text columns from id to started_at bind in order as parameters 1 to 14, so this
    // list must follow the column list above.
    for (const std::string* v : {&r.id, &r.session, &r.stand, &r.programVersion, &r.device, &r.deviceKind, &r.serial,
                                 &r.operatorName, &r.cause, &r.remarks, &r.script, &r.scriptVersion, &r.scriptSha256,
                                 &r.startedAt})
        s.Bind(i++, *v);
    // A run that has not ended stores NULL in ended_at, not an empty string.
    if (r.endedAt.empty())
        s.BindNull(i++);
    else
        s.Bind(i++, r.endedAt);
    s.Bind(i++, std::string(OutcomeName(r.outcome)));
    s.Bind(i++, r.protocolFile);
    s.Bind(i++, r.archiveFile);
    s.Run();
    // BeginRun and AddRuns both reach this through Write, so the passport and checks share the run
    // row's transaction.
    if (r.passport) WritePassport(r.id, *r.passport);
    for (const CheckRecord_T& c : r.checks) InsertCheck(r.id, c);
}

// INSERT OR REPLACE alone would keep rows the new version of a check no longer has: if the old
// check had rows 3, 4 and 5 and the new one only 3 and 4, the DELETE is what removes row 5.
void TRunStore::InsertCheck(const std::string& runId, const CheckRecord_T& c) {
    // A check written again (the same position) replaces the one before with its rows.
    TSqliteStatement(db_.Handle(), "DELETE FROM measurements WHERE run_id=? AND check_position=?")
        .Bind(1, runId)
        .Bind(2, c.position)
        .Run();
    TSqliteStatement(db_.Handle(),
                     "INSERT OR REPLACE INTO checks(run_id, position, number, title, outcome, started_at, ended_at) "
                     "VALUES(?,?,?,?,?,?,?)")
        .Bind(1, runId)
        .Bind(2, c.position)
        .Bind(3, c.number)
        .Bind(4, c.title)
        .Bind(5, std::string(OutcomeName(c.outcome)))
        .Bind(6, c.startedAt)
        .Bind(7, c.endedAt)
        .Run();
    TSqliteStatement m(db_.Handle(),
                       "INSERT OR REPLACE INTO measurements(run_id, check_position, row, parameter, low, high, control, "
                       "measured, result, passed, attempts, in_protocol) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const MeasurementRecord_T& r : c.rows) {
        // One prepared statement serves every row; Reset lets it run again with new bindings.
        m.Reset();
        m.Bind(1, runId).Bind(2, c.position).Bind(3, r.row).Bind(4, r.parameter).Bind(5, r.low).Bind(6, r.high);
        m.Bind(7, r.control).Bind(8, r.measured).Bind(9, r.result).Bind(10, r.passed).Bind(11, r.attempts);
        m.Bind(12, r.inProtocol ? 1 : 0).Run();
    }
}

bool TRunStore::BeginRun(const RunRecord_T& run, std::string& error) {
    // The run row is created here, and the recorder's later calls update it by its id.
    return Write(error, [&] { InsertRun(run); });
}

bool TRunStore::AddRuns(const std::vector<RunRecord_T>& runs, std::string& error) {
    // All the runs share one transaction, so if any insert fails, Commit is reached for none of
    // them.
    return Write(error, [&] {
        for (const RunRecord_T& r : runs) InsertRun(r);
    });
}

bool TRunStore::SetPassport(const std::string& runId, const RunPassport_T& p, std::string& error) {
    return Write(error, [&] {
        WritePassport(runId, p);
        Bump(runId);
    });
}

bool TRunStore::AddCheck(const std::string& runId, const CheckRecord_T& check, std::string& error) {
    return Write(error, [&] {
        InsertCheck(runId, check);
        Bump(runId);
    });
}

bool TRunStore::EndRun(const std::string& runId, RunOutcome outcome, const std::string& endedAt,
                       const std::string& protocolFile, std::string& error) {
    return Write(error, [&] {
        // protocol_file is written again at the end, together with the outcome and the end time.
        TSqliteStatement(db_.Handle(), "UPDATE runs SET outcome=?, ended_at=?, protocol_file=? WHERE id=?")
            .Bind(1, std::string(OutcomeName(outcome)))
            .Bind(2, endedAt)
            .Bind(3, protocolFile)
            .Bind(4, runId)
            .Run();
        Bump(runId);
    });
}

bool TRunStore::SetArchiveFile(const std::string& runId, const std::string& archiveFile, std::string& error) {
    return Write(error, [&] {
        TSqliteStatement(db_.Handle(), "UPDATE runs SET archive_file=? WHERE id=?").Bind(1, archiveFile).Bind(2, runId).Run();
        Bump(runId);
    });
}

bool TRunStore::SetJournalFile(const std::string& runId, const std::string& journalFile, std::string& error) {
    return Write(error, [&] {
        TSqliteStatement(db_.Handle(), "UPDATE runs SET journal_file=? WHERE id=?").Bind(1, journalFile).Bind(2, runId).Run();
        Bump(runId);
    });
}

bool TRunStore::AddStandFinding(const std::string& runId, const std::string& finding, std::string& error) {
    return Write(error, [&] {
        // The first finding is stored as it is; each later one is appended after a newline,
        // char(10), which is the separator FormatRun splits on. ?1 appears twice and is bound
        // once.
        TSqliteStatement(db_.Handle(),
                         "UPDATE runs SET stand_findings = CASE WHEN coalesce(stand_findings, '') = '' THEN ?1 "
                         "ELSE stand_findings || char(10) || ?1 END WHERE id = ?2")
            .Bind(1, finding)
            .Bind(2, runId)
            .Run();
        Bump(runId);
    });
}

bool TRunStore::AddEepromSession(const EepromSessionRecord_T& e, std::string& error) {
    return Write(error, [&] {
        TSqliteStatement s(db_.Handle(),
                           "INSERT OR REPLACE INTO eeprom_sessions(id, run_id, stand, kind, file, blocks, mismatches, "
                           "outcome, started_at, ended_at) VALUES(?,?,?,?,?,?,?,?,?,?)");
        s.Bind(1, e.id);
        // A session with no run stores NULL, so the foreign key is not checked and
        // PendingEepromSessions finds the row through run_id IS NULL.
        if (e.runId.empty())
            s.BindNull(2);
        else
            s.Bind(2, e.runId);
        s.Bind(3, e.stand).Bind(4, e.kind).Bind(5, e.file).Bind(6, e.blocks).Bind(7, e.mismatches);
        s.Bind(8, e.outcome).Bind(9, e.startedAt).Bind(10, e.endedAt).Run();
        // A session tied to a run raises that run's revision, so the run is sent again together
        // with it.
        if (!e.runId.empty()) Bump(e.runId);
    });
}

namespace {

// The tenth column counts the run's checks through a subquery, and ReadSummary reads the columns
// by these positions.
constexpr const char* kSummaryColumns =
    "r.id, r.stand, r.serial, r.device, r.operator, r.script, r.started_at, r.ended_at, r.outcome, "
    "(SELECT count(*) FROM checks c WHERE c.run_id = r.id)";

RunSummary_T ReadSummary(const TSqliteStatement& s) {
    RunSummary_T r;
    r.id = s.Text(0);
    r.stand = s.Text(1);
    r.serial = s.Text(2);
    r.device = s.Text(3);
    r.operatorName = s.Text(4);
    r.script = s.Text(5);
    r.startedAt = s.Text(6);
    r.endedAt = s.Text(7);
    // An unknown outcome text reads as incomplete.
    r.outcome = OutcomeFromName(s.Text(8));
    r.checks = static_cast<int>(s.Int(9));
    return r;
}

}  // namespace

std::vector<RunSummary_T> TRunStore::LastRuns(int count, std::string& error) {
    std::vector<RunSummary_T> out;
    try {
        // Newest first; rowid breaks ties between runs with the same start time, putting the later
        // insert first.
        TSqliteStatement s(db_.Handle(), (std::string("SELECT ") + kSummaryColumns +
                                          " FROM runs r ORDER BY r.started_at DESC, r.rowid DESC LIMIT ?")
                                             .c_str());
        s.Bind(1, count);
        while (s.Step()) out.push_back(ReadSummary(s));
    } catch (const TSqliteError& e) {
        // On an error the runs read so far are returned along with the message.
        error = Describe(e);
    }
    return out;
}

std::vector<RunSummary_T> TRunStore::SerialHistory(const std::string& serial, std::string& error) {
    std::vector<RunSummary_T> out;
    try {
        // Oldest first here, the opposite of LastRuns.
        TSqliteStatement s(db_.Handle(), (std::string("SELECT ") + kSummaryColumns +
                                          " FROM runs r WHERE r.serial = ? ORDER BY r.started_at, r.rowid")
                                             .c_str());
        s.Bind(1, serial);
        // Maps each run id to its place in out, so that the failing rows of the second query can
        // be attached to it.
        std::map<std::string, size_t> index;
        while (s.Step()) {
            index[s.Text(0)] = out.size();
            out.push_back(ReadSummary(s));
        }
        // Only rows judged failed (passed = 0) are read; unjudged rows hold NULL and never match.
        TSqliteStatement f(db_.Handle(),
                           "SELECT m.run_id, c.title, m.parameter, m.measured, m.low, m.high, m.result "
                           "FROM runs r JOIN measurements m ON m.run_id = r.id "
                           "JOIN checks c ON c.run_id = m.run_id AND c.position = m.check_position "
                           "WHERE r.serial = ? AND m.passed = 0 ORDER BY m.run_id, m.check_position, m.row");
        f.Bind(1, serial);
        while (f.Step()) {
            const auto it = index.find(f.Text(0));
            // A failing row whose run is not in the first list is skipped.
            if (it == index.end()) continue;
            // Each failing row becomes "title: parameter measured (low..high) result", for example
            // "Check: U1 12.7 (11.5..12.5) ERROR".
            out[it->second].failingRows.push_back(f.Text(1) + ": " + f.Text(2) + " " + f.Text(3) + " (" + f.Text(4) +
                                                  ".." + f.Text(5) + ") " + f.Text(6));
        }
    } catch (const TSqliteError& e) {
        error = Describe(e);
    }
    return out;
}

std::optional<RunRecord_T> TRunStore::LoadRun(const std::string& idOrPrefix, std::string& error) {
    try {
        // The first part finds the exact id. The second finds up to two other ids in the prefix
        // range, and id > ?1 keeps the exact match from being counted twice. The outer LIMIT 2 is
        // enough to tell one run from several.
        TSqliteStatement s(db_.Handle(),
                           "SELECT id, session, stand, program_version, device, device_kind, serial, operator, cause, "
                           "remarks, script, script_version, script_sha256, started_at, ended_at, outcome, "
                           "protocol_file, archive_file, logical_number, v_cp, v_kk, v_rg, v_izm, v_pzu, firmware_date, "
                           "journal_file, stand_findings FROM runs WHERE id = ?1 UNION ALL SELECT * FROM (SELECT id, session, stand, "
                           "program_version, device, device_kind, serial, operator, cause, remarks, script, "
                           "script_version, script_sha256, started_at, ended_at, outcome, protocol_file, archive_file, "
                           "logical_number, v_cp, v_kk, v_rg, v_izm, v_pzu, firmware_date, journal_file, stand_findings FROM runs "
                           "WHERE ?2 AND id > ?1 AND id < ?3 LIMIT 2) LIMIT 2");
        // The ids that begin with the text lie between it and it followed by a byte no UTF-8 text
        // holds: a range the index serves. (A pattern built in the query would read every run,
        // once for each run the forwarder sends.)
        const bool prefix = idOrPrefix.size() >= 4 && idOrPrefix.find_first_of("*?[]") == std::string::npos;
        // With prefix 0 the second part returns nothing, so texts shorter than four characters or
        // holding glob characters are looked up only as whole ids. "3fa8" searches the ids above
        // "3fa8" and below "3fa8" followed by 0xFF.
        s.Bind(1, idOrPrefix).Bind(2, prefix ? 1 : 0).Bind(3, idOrPrefix + '\xFF');
        if (!s.Step()) {
            error = "Испытание " + idOrPrefix + " не найдено.";
            return std::nullopt;
        }
        RunRecord_T r;
        std::string* fields[] = {&r.id,      &r.session,    &r.stand,         &r.programVersion, &r.device,
                                 &r.deviceKind, &r.serial,  &r.operatorName,  &r.cause,          &r.remarks,
                                 &r.script,  &r.scriptVersion, &r.scriptSha256, &r.startedAt,    &r.endedAt};
        // Columns 0 to 14 map onto these fields in order. Columns 15 to 17 and 25 to 26 are read
        // by position, and 18 to 24 hold the passport.
        for (int i = 0; i < 15; ++i) *fields[i] = s.Text(i);
        r.outcome = OutcomeFromName(s.Text(15));
        r.protocolFile = s.Text(16);
        r.archiveFile = s.Text(17);
        r.journalFile = s.Text(25);
        r.standFindings = s.Text(26);
        // A NULL logical number means no passport was written, and the passport then stays empty.
        if (!s.IsNull(18)) r.passport = ReadPassport(s, 18);
        // A second row means the text matched more than one run, and no run is returned.
        if (s.Step()) {
            error = "Начало " + idOrPrefix + " подходит к нескольким испытаниям; укажите больше знаков.";
            return std::nullopt;
        }
        TSqliteStatement c(db_.Handle(),
                           "SELECT position, number, title, outcome, started_at, ended_at FROM checks WHERE run_id = ? "
                           "ORDER BY position");
        // Checks and measurements are read by the full id from the row, not by the text the caller
        // gave.
        c.Bind(1, r.id);
        while (c.Step()) {
            CheckRecord_T k;
            k.position = static_cast<int>(c.Int(0));
            k.number = static_cast<int>(c.Int(1));
            k.title = c.Text(2);
            k.outcome = OutcomeFromName(c.Text(3));
            k.startedAt = c.Text(4);
            k.endedAt = c.Text(5);
            r.checks.push_back(std::move(k));
        }
        TSqliteStatement m(db_.Handle(),
                           "SELECT check_position, row, parameter, low, high, control, measured, result, passed, "
                           "attempts, in_protocol FROM measurements WHERE run_id = ? ORDER BY check_position, row");
        m.Bind(1, r.id);
        while (m.Step()) {
            const int position = static_cast<int>(m.Int(0));
            // Each measurement goes to the check with its position; a row with no matching check
            // is dropped.
            for (CheckRecord_T& k : r.checks) {
                if (k.position == position) k.rows.push_back(ReadMeasurement(m, 1));
            }
        }
        return r;
    } catch (const TSqliteError& e) {
        error = Describe(e);
        return std::nullopt;
    }
}

std::vector<EepromSessionRecord_T> TRunStore::EepromSessions(const std::string& runId, std::string& error) {
    std::vector<EepromSessionRecord_T> out;
    try {
        TSqliteStatement s(db_.Handle(),
                           "SELECT id, run_id, stand, kind, file, blocks, mismatches, outcome, started_at, ended_at "
                           "FROM eeprom_sessions WHERE run_id IS ? ORDER BY started_at, rowid");
        // run_id IS ? also matches NULL, so an empty runId lists the sessions made while no run
        // was open.
        if (runId.empty())
            s.BindNull(1);
        else
            s.Bind(1, runId);
        while (s.Step()) out.push_back(ReadEepromSession(s));
    } catch (const TSqliteError& e) {
        error = Describe(e);
    }
    return out;
}

std::vector<EepromSessionRecord_T> TRunStore::PendingEepromSessions(int limit, std::string& error) {
    std::vector<EepromSessionRecord_T> out;
    try {
        // Only sessions with no run are sent on their own, since those with a run travel with it.
        // Oldest first, at most limit of them.
        TSqliteStatement s(db_.Handle(),
                           "SELECT id, run_id, stand, kind, file, blocks, mismatches, outcome, started_at, ended_at "
                           "FROM eeprom_sessions WHERE run_id IS NULL AND sent = 0 ORDER BY rowid LIMIT ?");
        s.Bind(1, limit);
        while (s.Step()) out.push_back(ReadEepromSession(s));
    } catch (const TSqliteError& e) {
        error = Describe(e);
    }
    return out;
}

bool TRunStore::MarkEepromSent(const std::vector<std::string>& ids, std::string& error) {
    return Write(error, [&] {
        TSqliteStatement s(db_.Handle(), "UPDATE eeprom_sessions SET sent = 1 WHERE id = ?");
        for (const std::string& id : ids) {
            // Reset lets the prepared statement run again for the next id; an unknown id changes
            // nothing.
            s.Reset();
            s.Bind(1, id).Run();
        }
    });
}

std::vector<MeasurementExport_T> TRunStore::Measurements(const std::string& from, const std::string& to,
                                                         std::string& error) {
    std::vector<MeasurementExport_T> out;
    try {
        // started_at begins with the local date, so a day's bound compares as text.
        TSqliteStatement s(db_.Handle(),
                           "SELECT r.id, r.stand, r.serial, r.started_at, c.title, m.check_position, m.row, m.parameter, "
                           "m.low, m.high, m.control, m.measured, m.result, m.passed, m.attempts, m.in_protocol "
                           "FROM measurements m JOIN runs r ON r.id = m.run_id "
                           "JOIN checks c ON c.run_id = m.run_id AND c.position = m.check_position "
                           "WHERE (?1 = '' OR substr(r.started_at, 1, 10) >= ?1) "
                           "AND (?2 = '' OR substr(r.started_at, 1, 10) <= ?2) "
                           "ORDER BY r.started_at, r.id, m.check_position, m.row");
        // An empty bound means no bound. Otherwise the first ten characters of started_at, the
        // date, are compared, and both from and to are included as whole days.
        s.Bind(1, from).Bind(2, to);
        while (s.Step()) {
            MeasurementExport_T e;
            e.runId = s.Text(0);
            e.stand = s.Text(1);
            e.serial = s.Text(2);
            e.startedAt = s.Text(3);
            e.checkTitle = s.Text(4);
            e.checkPosition = static_cast<int>(s.Int(5));
            // Columns 6 to 15 are the measurement block that ReadMeasurement expects.
            e.m = ReadMeasurement(s, 6);
            out.push_back(std::move(e));
        }
    } catch (const TSqliteError& e) {
        error = Describe(e);
    }
    return out;
}

std::vector<TRunStore::Pending_T> TRunStore::PendingRuns(const std::string& currentSession, int limit,
                                                         std::string& error, int64_t afterRowid) {
    std::vector<Pending_T> out;
    try {
        // Incomplete runs of the current session are left out while this program may still end
        // them. An incomplete run from an earlier session will never end and is sent as it is.
        // rowid > afterRowid pages through the runs: the next call passes the last rowid returned.
        TSqliteStatement s(db_.Handle(),
                           "SELECT id, revision, rowid FROM runs WHERE rowid > ? AND sent_revision < revision "
                           "AND (outcome <> 'incomplete' OR session <> ?) ORDER BY rowid LIMIT ?");
        s.Bind(1, afterRowid).Bind(2, currentSession).Bind(3, limit);
        while (s.Step()) out.push_back({s.Text(0), s.Int(1), s.Int(2)});
    } catch (const TSqliteError& e) {
        error = Describe(e);
    }
    return out;
}

int TRunStore::PendingCount(const std::string& currentSession, std::string& error) {
    try {
        // The same condition as PendingRuns, without paging.
        TSqliteStatement s(db_.Handle(),
                           "SELECT count(*) FROM runs WHERE sent_revision < revision "
                           "AND (outcome <> 'incomplete' OR session <> ?)");
        s.Bind(1, currentSession);
        return s.Step() ? static_cast<int>(s.Int(0)) : 0;
    } catch (const TSqliteError& e) {
        error = Describe(e);
        return 0;
    }
}

bool TRunStore::MarkSent(const std::string& runId, int64_t revision, std::string& error) {
    // Wraps one run as a one-element list; the rowid is not needed for marking.
    return MarkSent(std::vector<Pending_T>{{runId, revision}}, error);
}

bool TRunStore::MarkSent(const std::vector<Pending_T>& runs, std::string& error) {
    return Write(error, [&] {
        // A revision made while it travelled stays due.
        TSqliteStatement s(db_.Handle(), "UPDATE runs SET sent_revision = max(sent_revision, ?) WHERE id = ?");
        for (const Pending_T& r : runs) {
            s.Reset();
            // max keeps sent_revision from going back: a late confirmation of revision 2 after
            // revision 3 was marked leaves 3.
            s.Bind(1, r.revision).Bind(2, r.id).Run();
        }
    });
}
