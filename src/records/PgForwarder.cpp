#include "records/PgForwarder.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>

#include "records/RunStore.h"

namespace {

constexpr const char* kSchema = R"(
BEGIN;
SELECT pg_advisory_xact_lock(727100);
CREATE TABLE IF NOT EXISTS runs(
  id text PRIMARY KEY, session text, stand text, program_version text, device text, device_kind text,
  serial text, operator text, cause text, remarks text, script text, script_version text, script_sha256 text,
  started_at timestamptz, ended_at timestamptz, outcome text NOT NULL, protocol_file text, archive_file text,
  logical_number integer, v_cp integer, v_kk integer, v_rg integer, v_izm integer, v_pzu integer,
  firmware_date text, revision bigint NOT NULL, received_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS runs_serial ON runs(serial);
CREATE INDEX IF NOT EXISTS runs_started ON runs(started_at);
CREATE TABLE IF NOT EXISTS checks(
  run_id text NOT NULL REFERENCES runs(id) ON DELETE CASCADE, position integer NOT NULL, number integer,
  title text, outcome text NOT NULL, started_at timestamptz, ended_at timestamptz, PRIMARY KEY(run_id, position));
CREATE TABLE IF NOT EXISTS measurements(
  run_id text NOT NULL, check_position integer NOT NULL, row integer NOT NULL, parameter text, low text,
  high text, control text, measured text, result text, passed boolean, attempts integer, in_protocol boolean,
  PRIMARY KEY(run_id, check_position, row),
  FOREIGN KEY(run_id, check_position) REFERENCES checks(run_id, position) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS forwarders(session text PRIMARY KEY, flushed_at timestamptz NOT NULL);
CREATE TABLE IF NOT EXISTS eeprom_sessions(
  id text PRIMARY KEY, run_id text REFERENCES runs(id) ON DELETE CASCADE, stand text, kind text, file text,
  blocks integer, mismatches integer, outcome text, started_at timestamptz, ended_at timestamptz);
ALTER TABLE runs ADD COLUMN IF NOT EXISTS journal_file text;
ALTER TABLE runs ADD COLUMN IF NOT EXISTS stand_findings text;
CREATE INDEX IF NOT EXISTS measurements_parameter ON measurements(parameter, run_id) INCLUDE (measured, low, high);
CREATE INDEX IF NOT EXISTS measurements_failed ON measurements(run_id, check_position) WHERE passed = false;
COMMIT;
)";

// A text as an SQL literal of the connection's encoding rules.
std::string Lit(pg_conn* c, const std::string& s) {
    char* e = PQescapeLiteral(c, s.data(), s.size());
    if (!e) return "NULL";
    std::string out(e);
    PQfreemem(e);
    return out;
}

// Our own "2026-12-09T05:41:07.123+03:00"; anything else would stop the run at the server for
// good, so it goes as no time.
std::string TimeLit(pg_conn* c, const std::string& s) {
    const bool shaped = s.size() >= 19 && std::isdigit(static_cast<unsigned char>(s[0])) && s[4] == '-' &&
                        s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':';
    return shaped ? Lit(c, s) + "::timestamptz" : "NULL::timestamptz";
}

std::string Int(int64_t v) { return std::to_string(v) + "::bigint"; }

// The columns and a SELECT of the sessions' rows, each with `runId` (an SQL expression).
std::string EepromValues(pg_conn* c, const std::vector<EepromSessionRecord_T>& sessions, const std::string& runId) {
    std::string sql = "(id, run_id, stand, kind, file, blocks, mismatches, outcome, started_at, ended_at) "
                      "SELECT * FROM (VALUES ";
    for (size_t i = 0; i < sessions.size(); ++i) {
        const EepromSessionRecord_T& e = sessions[i];
        sql += std::string(i ? ", " : "") + "(" + Lit(c, e.id) + ", " + runId + ", " + Lit(c, e.stand) + ", " +
               Lit(c, e.kind) + ", " + Lit(c, e.file) + ", " + std::to_string(e.blocks) + ", " +
               std::to_string(e.mismatches) + ", " + Lit(c, e.outcome) + ", " + TimeLit(c, e.startedAt) + ", " +
               TimeLit(c, e.endedAt) + ")";
    }
    return sql + ") v";
}

bool Exec(pg_conn* c, const std::string& sql, std::string& error) {
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok) error = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok && PQtransactionStatus(c) == PQTRANS_INERROR) PQclear(PQexec(c, "ROLLBACK"));
    return ok;
}

}  // namespace

TPgForwarder::TPgForwarder(std::string sqlitePath, std::string conninfo, std::string currentSession)
    : sqlitePath_(std::move(sqlitePath)), conninfo_(std::move(conninfo)), session_(std::move(currentSession)) {}

TPgForwarder::~TPgForwarder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    Disconnect();
}

std::string TPgForwarder::Redacted(const std::string& conninfo) {
    std::string out = conninfo;
    // key=value form and the URI form (postgresql://user:secret@host/db).
    for (size_t p = 0; (p = out.find("password", p)) != std::string::npos;) {
        size_t v = out.find_first_not_of(" =", p + 8);
        if (v == std::string::npos) break;
        size_t end = v;
        if (out[v] == '\'') {
            end = v + 1;
            while (end < out.size() && out[end] != '\'') end += out[end] == '\\' ? 2 : 1;
            end = std::min(out.size(), end + 1);
        } else {
            end = out.find_first_of(" &", v);
            if (end == std::string::npos) end = out.size();
        }
        out.replace(v, end - v, "***");
        p = v + 3;
    }
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t at = out.find('@', scheme);
        const size_t colon = out.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    return out;
}

std::string TPgForwarder::Clean(const std::string& message) const {
    std::string out = message;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // A server's message never holds the password, but a connection string echoed back could.
    const size_t at = out.find(conninfo_);
    if (!conninfo_.empty() && at != std::string::npos) out.replace(at, conninfo_.size(), Redacted(conninfo_));
    return out;
}

void TPgForwarder::SetPendingHandler(std::function<void(int)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onPending_ = std::move(handler);
}

std::string TPgForwarder::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void TPgForwarder::SetPending(int n) {
    const int before = pending_.exchange(n);
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = onPending_;
    }
    if (handler && before != n) handler(n);
}

void TPgForwarder::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
}

void TPgForwarder::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

bool TPgForwarder::Connect(std::string& error) {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
    Disconnect();
    // A server that does not answer must not hold the program's end for long.
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {conninfo_.c_str(), "10", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        error = "Нет связи с базой завода (" + Redacted(conninfo_) + "): " + Clean(PQerrorMessage(conn_));
        Disconnect();
        return false;
    }
    // The server's notices ("already exists, skipping") are no news for the stand.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(conn_, "SET client_encoding TO 'UTF8'"));
    // Each run's commit does not wait for the server's disk; a batch is made durable at once
    // before the stand marks it sent (see Flush), so no run is lost to a server crash.
    PQclear(PQexec(conn_, "SET synchronous_commit TO off"));
    if (!EnsureSchema(conn_, error)) {
        error = "База завода не принимает таблицы записей: " + Clean(error);
        Disconnect();
        return false;
    }
    return true;
}

void TPgForwarder::Disconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

bool TPgForwarder::EnsureSchema(pg_conn* conn, std::string& error) { return Exec(conn, kSchema, error); }

bool TPgForwarder::SendRun(pg_conn* c, const RunRecord_T& r, int64_t revision,
                           const std::vector<EepromSessionRecord_T>& eeprom, std::string& error) {
    const std::string id = Lit(c, r.id);
    // Every later statement acts only when the run row now holds this revision: a newer one
    // already at the server is left alone; the same one sent again replaces itself.
    const std::string current = " WHERE (SELECT revision FROM runs WHERE id = " + id + ") = " + Int(revision);
    std::string sql = "BEGIN;\nINSERT INTO runs(id, session, stand, program_version, device, device_kind, serial, "
                      "operator, cause, remarks, script, script_version, script_sha256, started_at, ended_at, outcome, "
                      "protocol_file, archive_file, logical_number, v_cp, v_kk, v_rg, v_izm, v_pzu, firmware_date, "
                      "revision, journal_file, stand_findings) VALUES(" + id;
    for (const std::string* v : {&r.session, &r.stand, &r.programVersion, &r.device, &r.deviceKind, &r.serial,
                                 &r.operatorName, &r.cause, &r.remarks, &r.script, &r.scriptVersion, &r.scriptSha256})
        sql += ", " + Lit(c, *v);
    sql += ", " + TimeLit(c, r.startedAt) + ", " + TimeLit(c, r.endedAt) + ", " + Lit(c, OutcomeName(r.outcome)) +
           ", " + Lit(c, r.protocolFile) + ", " + Lit(c, r.archiveFile);
    if (r.passport) {
        sql += ", " + std::to_string(r.passport->logicalNumber);
        for (int v : r.passport->versions) sql += ", " + std::to_string(v);
        sql += ", " + Lit(c, r.passport->firmwareDate);
    } else {
        sql += ", NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    }
    sql += ", " + Int(revision) + ", " + Lit(c, r.journalFile) + ", " + Lit(c, r.standFindings) + ")\nON CONFLICT (id) DO UPDATE SET ";
    static const char* const kUpdated[] = {"session", "stand", "program_version", "device", "device_kind", "serial",
                                           "operator", "cause", "remarks", "script", "script_version",
                                           "script_sha256", "started_at", "ended_at", "outcome", "protocol_file",
                                           "archive_file", "logical_number", "v_cp", "v_kk", "v_rg", "v_izm", "v_pzu",
                                           "firmware_date", "revision", "journal_file", "stand_findings"};
    for (size_t i = 0; i < std::size(kUpdated); ++i)
        sql += std::string(i ? ", " : "") + kUpdated[i] + " = EXCLUDED." + kUpdated[i];
    sql += " WHERE runs.revision <= EXCLUDED.revision;\n";
    sql += "DELETE FROM checks" + current + " AND run_id = " + id + ";\n";
    sql += "DELETE FROM eeprom_sessions" + current + " AND run_id = " + id + ";\n";
    if (!r.checks.empty()) {
        sql += "INSERT INTO checks(run_id, position, number, title, outcome, started_at, ended_at) SELECT * FROM (VALUES ";
        for (size_t i = 0; i < r.checks.size(); ++i) {
            const CheckRecord_T& k = r.checks[i];
            sql += std::string(i ? ", " : "") + "(" + id + ", " + std::to_string(k.position) + ", " +
                   std::to_string(k.number) + ", " + Lit(c, k.title) + ", " + Lit(c, OutcomeName(k.outcome)) + ", " +
                   TimeLit(c, k.startedAt) + ", " + TimeLit(c, k.endedAt) + ")";
        }
        sql += ") v" + current + ";\n";
        std::string rows;
        for (const CheckRecord_T& k : r.checks)
            for (const MeasurementRecord_T& m : k.rows) {
                rows += std::string(rows.empty() ? "" : ", ") + "(" + id + ", " + std::to_string(k.position) + ", " +
                        std::to_string(m.row);
                for (const std::string* v : {&m.parameter, &m.low, &m.high, &m.control, &m.measured, &m.result})
                    rows += ", " + Lit(c, *v);
                rows += std::string(", ") + (m.passed ? (*m.passed ? "TRUE" : "FALSE") : "NULL::boolean") + ", " +
                        std::to_string(m.attempts) + ", " + (m.inProtocol ? "TRUE" : "FALSE") + ")";
            }
        if (!rows.empty())
            sql += "INSERT INTO measurements(run_id, check_position, row, parameter, low, high, control, measured, "
                   "result, passed, attempts, in_protocol) SELECT * FROM (VALUES " + rows + ") v" + current + ";\n";
    }
    if (!eeprom.empty()) sql += "INSERT INTO eeprom_sessions " + EepromValues(c, eeprom, id) + current + ";\n";
    sql += "COMMIT;";
    return Exec(c, sql, error);
}

bool TPgForwarder::SendEepromSessions(pg_conn* c, const std::vector<EepromSessionRecord_T>& sessions,
                                      std::string& error) {
    if (sessions.empty()) return true;
    // A session written again at the stand (the same id) replaces the one at the server.
    std::string sql = "INSERT INTO eeprom_sessions " + EepromValues(c, sessions, "NULL::text") +
                      " ON CONFLICT (id) DO UPDATE SET ";
    static const char* const kUpdated[] = {"stand", "kind", "file", "blocks", "mismatches", "outcome", "started_at",
                                           "ended_at"};
    for (size_t i = 0; i < std::size(kUpdated); ++i)
        sql += std::string(i ? ", " : "") + kUpdated[i] + " = EXCLUDED." + kUpdated[i];
    return Exec(c, sql, error);
}

bool TPgForwarder::ForwardDue(TRunStore& store, std::string& error) {
    // Counting what is due reads the whole file: once a pass, then counted down as runs go.
    std::string countError;
    int pending = store.PendingCount(session_, countError);
    int64_t after = 0;
    for (;;) {
        const auto due = store.PendingRuns(session_, 100, error, after);
        if (!error.empty()) return false;
        if (due.empty()) {
            SetPending(store.PendingCount(session_, countError));
            return ForwardEeprom(store, error);
        }
        std::vector<TRunStore::Pending_T> sent;
        bool ok = true;
        for (const auto& d : due) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) break;
            }
            const auto run = store.LoadRun(d.id, error);
            if (!run) {
                ok = false;
                break;
            }
            const auto eeprom = store.EepromSessions(d.id, error);
            if (!SendRun(conn_, *run, d.revision, eeprom, error)) {
                error = "База завода не приняла испытание " + d.id + ": " + Clean(error);
                ok = false;
                break;
            }
            sent.push_back(d);
        }
        // Marked after the server has them on its disk: a crash in between sends them again,
        // which the server takes as the same runs.
        std::string markError;
        if (!sent.empty() && !Flush(markError)) {
            error = "База завода не подтвердила запись: " + Clean(markError);
            return false;
        }
        if (!sent.empty() && !store.MarkSent(sent, markError)) {
            error = markError;
            return false;
        }
        pending = std::max(0, pending - static_cast<int>(sent.size()));
        SetPending(pending);
        if (!ok) return false;
        if (!sent.empty()) after = sent.back().rowid;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return true;
    }
}

bool TPgForwarder::ForwardEeprom(TRunStore& store, std::string& error) {
    for (;;) {
        const auto due = store.PendingEepromSessions(100, error);
        if (!error.empty()) return false;
        if (due.empty()) return true;
        if (!SendEepromSessions(conn_, due, error)) {
            error = "База завода не приняла сеансы ПЗУ: " + Clean(error);
            return false;
        }
        std::vector<std::string> ids;
        for (const auto& e : due) ids.push_back(e.id);
        std::string markError;
        if (!Flush(markError)) {
            error = "База завода не подтвердила запись: " + Clean(markError);
            return false;
        }
        if (!store.MarkEepromSent(ids, error)) return false;
    }
}

bool TPgForwarder::Flush(std::string& error) {
    // A synchronous commit waits until the server's log is on disk up to it, and so covers
    // every commit made before it on any connection.
    return Exec(conn_,
                "BEGIN; SET LOCAL synchronous_commit TO on; INSERT INTO forwarders VALUES(" + Lit(conn_, session_) +
                    ", now()) ON CONFLICT (session) DO UPDATE SET flushed_at = now(); COMMIT;",
                error);
}

bool TPgForwarder::ForwardAll(std::string& error) {
    TRunStore store;
    if (!store.Open(sqlitePath_, error)) return false;
    if (!Connect(error)) return false;
    if (!ForwardDue(store, error)) {
        Disconnect();
        return false;
    }
    return true;
}

void TPgForwarder::Loop() {
    int failures = 0;
    for (;;) {
        std::string error;
        TRunStore store;
        const bool ok = store.Open(sqlitePath_, error) && Connect(error) && ForwardDue(store, error);
        if (!ok) {
            Disconnect();
            ++failures;
            // The operator sees what waits while the server is away, not only once it is back.
            std::string countError;
            if (store.IsOpen()) SetPending(store.PendingCount(session_, countError));
        } else {
            failures = 0;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastError_ = ok ? std::string() : error;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_) return;
        if (ok) {
            // Until a run ends; now and then anyway, for runs another program put in the file.
            wake_.wait_for(lock, std::chrono::seconds(30), [this] { return stop_ || woken_; });
        } else {
            // A server that is away is asked again later and later; a run that ends meanwhile
            // waits, but is counted at once.
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(std::min(60000, 1000 << std::min(failures - 1, 6)));
            while (wake_.wait_until(lock, until, [this] { return stop_ || woken_; }) && !stop_) {
                woken_ = false;
                lock.unlock();
                std::string countError;
                if (store.IsOpen()) SetPending(store.PendingCount(session_, countError));
                lock.lock();
            }
        }
        woken_ = false;
        if (stop_) return;
    }
}
