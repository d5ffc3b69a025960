// The stand's outbox forwarded to a real PostgreSQL 15 server that the test starts itself: runs
// arrive once, survive a server that goes away in the middle, and two stands share one database.
#include <gtest/gtest.h>

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <thread>

#include "PgServer.h"
#include "records/PgForwarder.h"
#include "records/RunStore.h"
#include "support/Shell.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

RunRecord_T MakeRun(const std::string& stand, int i) {
    RunRecord_T r;
    r.id = NewUuid();
    r.session = "an earlier start";
    r.stand = stand;
    r.serial = "S-" + std::to_string(i % 17);
    r.operatorName = "Иванов";
    r.startedAt = NowIso8601();
    r.endedAt = NowIso8601();
    r.outcome = i % 5 == 0 ? RunOutcome::Failed : RunOutcome::Passed;
    r.passport = RunPassport_T{i, {1, 2, 3, 4, 5}, "15.03.2016 10:30"};
    for (int c = 1; c <= 2; ++c) {
        CheckRecord_T k;
        k.position = c;
        k.number = c;
        k.title = c == 1 ? "Изоляция" : "Связь";
        k.outcome = RunOutcome::Passed;
        k.startedAt = r.startedAt;
        k.endedAt = r.endedAt;
        for (int row = 1; row <= 4; ++row) {
            MeasurementRecord_T m;
            m.row = row;
            m.parameter = "R'" + std::to_string(row);  // a quote the escaping must carry
            m.low = "10", m.high = "20", m.control = "15", m.measured = "15.5", m.result = "OK";
            m.passed = row != 4 ? std::optional<bool>(true) : std::nullopt;
            m.inProtocol = true;
            k.rows.push_back(m);
        }
        r.checks.push_back(k);
    }
    return r;
}

std::string FillStore(const std::string& path, const std::string& stand, int runs) {
    TRunStore store;
    std::string error;
    if (!store.Open(path, error)) return error;
    std::vector<RunRecord_T> all;
    for (int i = 0; i < runs; ++i) all.push_back(MakeRun(stand, i));
    store.AddRuns(all, error);
    return error;
}

#define SKIP_WITHOUT_SERVER(pg)                                                                          \
    if (!PgServer::Installed()) GTEST_SKIP() << "postgresql-15 is needed (scripts/deps.sh installs it)"; \
    ASSERT_TRUE((pg).Ok()) << "the test's PostgreSQL server did not start"

}  // namespace

TEST(PgForwarder, RunsArriveOnceAndAChangeReplacesTheRunAtTheServer) {
    PgServer pg;
    SKIP_WITHOUT_SERVER(pg);
    TempDir dir;
    const std::string path = dir.File("runs.sqlite");
    ASSERT_EQ(FillStore(path, "Стенд 1", 3), "");
    TPgForwarder forwarder(path, pg.ConnInfo(), "now");
    std::string error;
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(forwarder.Pending(), 0);
    EXPECT_EQ(pg.Query("SELECT count(*) FROM runs"), "3");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM checks"), "6");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements"), "24");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements WHERE passed IS NULL"), "6");
    EXPECT_EQ(pg.Query("SELECT DISTINCT parameter FROM measurements WHERE row = 1"), "R'1");
    EXPECT_EQ(pg.Query("SELECT DISTINCT operator FROM runs"), "Иванов");

    // The outbox forgets what it sent (a crash before the mark): everything goes again and the
    // server still holds each run once.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "UPDATE runs SET sent_revision = 0", nullptr, nullptr, nullptr);
    std::string id;
    sqlite3_exec(
        db, "SELECT id FROM runs LIMIT 1",
        [](void* out, int, char** v, char**) {
            *static_cast<std::string*>(out) = v[0];
            return 0;
        },
        &id, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT count(*) FROM runs"), "3");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements"), "24");

    // The archive name that came after the run goes as a new revision of it.
    TRunStore store;
    ASSERT_TRUE(store.Open(path, error));
    ASSERT_TRUE(store.SetArchiveFile(id, "prot/S-0.000.txt", error));
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT archive_file || ' ' || revision FROM runs WHERE id = '" + id + "'"), "prot/S-0.000.txt 2");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements WHERE run_id = '" + id + "'"), "8");
    // So does the journal saved beside the protocol, and the plant's reader sees it.
    ASSERT_TRUE(store.SetJournalFile(id, "prot/S-0_journal.txt", error));
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT journal_file || ' ' || revision FROM runs WHERE id = '" + id + "'"),
              "prot/S-0_journal.txt 3");
    EXPECT_EQ(store.LoadRun(id, error)->journalFile, "prot/S-0_journal.txt");
    // And what the stand did other than the program wanted, line by line.
    ASSERT_TRUE(store.AddStandFinding(id, "Модуль 02: прочитаны выходы 02, ожидались 00", error));
    ASSERT_TRUE(store.AddStandFinding(id, "Модуль 03: выходы не прочитаны (модуль не ответил)", error));
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT replace(stand_findings, chr(10), '|') || ' ' || revision FROM runs WHERE id = '" + id + "'"),
              "Модуль 02: прочитаны выходы 02, ожидались 00|Модуль 03: выходы не прочитаны (модуль не ответил) 5");
}

TEST(PgForwarder, AServerThatIsAwayIsNamedWithoutThePassword) {
    TempDir dir;
    ASSERT_EQ(FillStore(dir.File("runs.sqlite"), "Стенд 1", 1), "");
    TPgForwarder forwarder(dir.File("runs.sqlite"), "host=" + dir.Path() + " port=5999 user=qa password=Секрет-42",
                           "now");
    std::string error;
    EXPECT_FALSE(forwarder.ForwardAll(error));
    EXPECT_NE(error.find("Нет связи с базой завода"), std::string::npos) << error;
    EXPECT_EQ(error.find("Секрет-42"), std::string::npos) << error;
    EXPECT_NE(error.find("password=***"), std::string::npos) << error;
    EXPECT_EQ(TPgForwarder::Redacted("postgresql://qa:hidden@db.plant/runs?sslmode=require"),
              "postgresql://qa:***@db.plant/runs?sslmode=require");
    EXPECT_EQ(TPgForwarder::Redacted("password='a b\\' c' host=x"), "password=*** host=x");
}

TEST(PgForwarder, AllRunsArriveOnceThoughTheServerStopsInTheMiddle) {
    PgServer pg;
    SKIP_WITHOUT_SERVER(pg);
    TempDir dir;
    const std::string path = dir.File("runs.sqlite");
    ASSERT_EQ(FillStore(path, "Стенд 1", 200), "");
    TPgForwarder forwarder(path, pg.ConnInfo(), "now");
    std::atomic<bool> stopped{false};
    // When the first hundred are in, the server goes away under the forwarder's feet.
    forwarder.SetPendingHandler([&](int pending) {
        if (pending < 200 && pending > 0 && !stopped.exchange(true)) pg.Stop();
    });
    forwarder.Start();
    for (int i = 0; i < 300 && !stopped; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(stopped);
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(forwarder.Pending(), 0);
    EXPECT_NE(forwarder.LastError().find("Нет связи с базой завода"), std::string::npos) << forwarder.LastError();
    ASSERT_TRUE(pg.Start());
    for (int i = 0; i < 600 && forwarder.Pending() > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(forwarder.Pending(), 0);
    EXPECT_EQ(pg.Query("SELECT count(*) FROM runs"), "200");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements"), "1600");
}

#ifndef _WIN32
// Two processes by fork: there is no fork on Windows.
TEST(PgForwarder, TwoStandsForwardIntoOneDatabaseAtOnce) {
    PgServer pg;
    SKIP_WITHOUT_SERVER(pg);
    TempDir dir;
    // Each stand is a process of its own with its own file, as on the plant's floor.
    std::vector<pid_t> stands;
    for (const char* name : {"A", "B"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string path = dir.File(std::string(name) + ".sqlite");
            if (!FillStore(path, name, 150).empty()) _exit(2);
            TPgForwarder forwarder(path, pg.ConnInfo(), "now");
            std::string error;
            for (int attempt = 0; attempt < 3; ++attempt)
                if (forwarder.ForwardAll(error)) _exit(0);
            _exit(1);
        }
        stands.push_back(pid);
    }
    for (pid_t pid : stands) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(pg.Query("SELECT stand || ':' || count(*) FROM runs GROUP BY stand ORDER BY stand"), "A:150\nB:150");
    EXPECT_EQ(pg.Query("SELECT count(*) FROM measurements"), "2400");
}
#endif

namespace {

EepromSessionRecord_T Session(const std::string& id, const std::string& runId, const std::string& outcome) {
    EepromSessionRecord_T e;
    e.id = id;
    e.runId = runId;
    e.stand = "Стенд 1";
    e.kind = "programming";
    e.file = "pzu/ВОЛТАР.pzu";
    e.blocks = 64;
    e.mismatches = outcome == "passed" ? 0 : 3;
    e.outcome = outcome;
    e.startedAt = "2026-12-08T09:00:00.250+03:00";
    e.endedAt = "2026-12-08T09:01:30.000+03:00";
    return e;
}

}  // namespace

TEST(PgForwarder, TheToolReadsThePlantsDatabaseAsItReadsTheStandsFile) {
    PgServer pg;
    SKIP_WITHOUT_SERVER(pg);
    TempDir dir;
    const std::string path = dir.File("runs.sqlite");
    std::string error;
    {
        TRunStore store;
        ASSERT_TRUE(store.Open(path, error)) << error;
        std::vector<RunRecord_T> runs;
        for (int i = 0; i < 3; ++i) {
            RunRecord_T r = MakeRun("Стенд 1", i);
            r.id = "a1b2c3d4-0000-4000-8000-00000000000" + std::to_string(i);
            r.serial = "77-1";
            r.startedAt = "2026-12-0" + std::to_string(7 + i) + "T10:0" + std::to_string(i) + ":00.125+03:00";
            r.endedAt = "2026-12-0" + std::to_string(7 + i) + "T10:1" + std::to_string(i) + ":00.000+03:00";
            for (CheckRecord_T& c : r.checks) c.startedAt = r.startedAt, c.endedAt = r.endedAt;
            r.checks[1].rows[0].passed = false;
            r.checks[1].rows[0].result = "ОШИБКА";
            runs.push_back(r);
        }
        runs[2].checks[0].startedAt.clear();  // a check the program died in has no times
        ASSERT_TRUE(store.AddRuns(runs, error)) << error;
        ASSERT_TRUE(store.AddEepromSession(Session("e-run", runs[1].id, "passed"), error)) << error;
        ASSERT_TRUE(store.AddEepromSession(Session("e-alone", "", "failed"), error)) << error;
    }
    TPgForwarder forwarder(path, pg.ConnInfo(), "now");
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT id || ' ' || coalesce(run_id, '-') FROM eeprom_sessions ORDER BY id"),
              "e-alone -\ne-run a1b2c3d4-0000-4000-8000-000000000001");

    // Times in the zone the stand wrote them in, so that both answers are the same text.
    const std::string tool = WithVariable("PGTZ", "Europe/Moscow") + STAND_RECORDS_BINARY;
    const std::string local = tool + " --db " + path + " ";
    const std::string plant = tool + " --postgres " + Quoted(pg.ConnInfo()) + " ";
    for (const std::string command : {"runs", "serial 77-1", "show a1b2c3d4-0000-4000-8000-000000000001",
                                      "show a1b2c3d4-0000-4000-8000-000000000002", "export --json a1b2c3d4-0000-4000-8000-000000000001"}) {
        int status = -1;
        const std::string fromFile = Shell(local + command + " 2>&1");
        EXPECT_EQ(Shell(plant + command + " 2>&1", &status), fromFile) << command;
        EXPECT_EQ(status, 0) << command;
        EXPECT_NE(fromFile.find("77-1"), std::string::npos) << fromFile;
    }
    EXPECT_NE(Shell(plant + "serial 77-1").find("Связь: R'1 15.5 (10..20) ОШИБКА"), std::string::npos);
    EXPECT_NE(Shell(plant + "show a1b2c3d4-0000-4000-8000-000000000001").find("pzu/ВОЛТАР.pzu"), std::string::npos);
    ASSERT_EQ(Shell(local + "export --csv " + dir.File("a.csv") + " --from 2026-12-08 --to 2026-12-09"),
              "Записано строк измерений: 16\n");
    ASSERT_EQ(Shell(plant + "export --csv " + dir.File("b.csv") + " --from 2026-12-08 --to 2026-12-09"),
              "Записано строк измерений: 16\n");
    EXPECT_EQ(dir.Read("a.csv"), dir.Read("b.csv"));
    int status = -1;
    EXPECT_EQ(Shell(plant + "show a1b2c3d4-0000-4000-8000 2>&1", &status),
              "stand-records: Начало a1b2c3d4-0000-4000-8000 подходит к нескольким испытаниям; укажите больше знаков.\n");
    EXPECT_EQ(status, 1);

    // A session made again at the stand replaces the one at the server.
    {
        TRunStore store;
        ASSERT_TRUE(store.Open(path, error)) << error;
        ASSERT_TRUE(store.AddEepromSession(Session("e-alone", "", "passed"), error)) << error;
    }
    ASSERT_TRUE(forwarder.ForwardAll(error)) << error;
    EXPECT_EQ(pg.Query("SELECT outcome || ' ' || mismatches FROM eeprom_sessions WHERE id = 'e-alone'"), "passed 0");

    // A server that is not there: named, without the password.
    pg.Stop();
    const std::string away = Shell(tool + " --postgres " + Quoted(pg.ConnInfo() + " password=Секрет") + " runs 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(away.find("Нет связи с базой завода"), std::string::npos) << away;
    EXPECT_EQ(away.find("Секрет"), std::string::npos) << away;
}
