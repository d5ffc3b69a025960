#pragma once

#ifdef _WIN32
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

// Under Wine the tests cannot start a server of this machine: tests/windows/run.sh starts a
// real PostgreSQL 15 on loopback and names it in STAND_TEST_PG ("host=127.0.0.1 port=N
// user=postgres"). Each PgServer is a database of its own there; stopped, it turns every
// connection away, as a stopped server does, until it is started again.
class PgServer {
public:
    static bool Installed() { return std::getenv("STAND_TEST_PG") != nullptr; }

    PgServer() {
        static std::atomic<int> serial{0};
        name_ = "stand_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000) +
                "_" + std::to_string(serial++);
        ok_ = Installed() && Admin("CREATE DATABASE " + name_);
    }
    ~PgServer() {
        if (!ok_) return;
        Start();
        Admin("DROP DATABASE " + name_ + " WITH (FORCE)");
    }
    bool Ok() const { return ok_; }
    bool Start() { return Admin("ALTER DATABASE " + name_ + " ALLOW_CONNECTIONS true"); }
    bool Stop() {
        return Admin("ALTER DATABASE " + name_ + " ALLOW_CONNECTIONS false") &&
               Admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" + name_ + "'");
    }
    std::string ConnInfo() const { return Base() + " dbname=" + name_; }
    // One value of a query, as psql -A -t gives it: columns joined by '|', rows by new lines.
    std::string Query(const std::string& sql) const { return Run(ConnInfo(), sql); }

private:
    static std::string Base() { return std::getenv("STAND_TEST_PG") ? std::getenv("STAND_TEST_PG") : ""; }
    bool Admin(const std::string& sql) const {
        std::string error;
        Run(Base() + " dbname=postgres", sql, &error);
        return error.empty();
    }
    static std::string Run(const std::string& conninfo, const std::string& sql, std::string* error = nullptr) {
        std::string out;
        PGconn* c = PQconnectdb(conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            out = PQerrorMessage(c);
            if (error) *error = out;
        } else if (PGresult* r = PQexec(c, sql.c_str())) {
            const ExecStatusType st = PQresultStatus(r);
            if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
                out = PQresultErrorMessage(r);
                if (error) *error = out;
            }
            for (int row = 0; st == PGRES_TUPLES_OK && row < PQntuples(r); ++row) {
                if (row) out += '\n';
                for (int col = 0; col < PQnfields(r); ++col) {
                    if (col) out += '|';
                    out += PQgetvalue(r, row, col);
                }
            }
            PQclear(r);
        }
        PQfinish(c);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    std::string name_;
    bool ok_ = false;
};

#else
// A real PostgreSQL 15 server for the tests, in a temporary folder of its own and reachable only
// through a Unix socket there. The server refuses to run as root, so as root it runs as `nobody`.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class PgServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    static bool Installed() { return std::filesystem::exists(std::string(kBin) + "/initdb"); }

    PgServer() {
        char tmpl[] = "/tmp/stand_pg_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
        as_ = getuid() == 0 ? "runuser -u nobody -- " : "";
        if (getuid() == 0) Shell("chown nobody " + dir_);
        ok_ = Shell(as_ + kBin + "/initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --locale=C.UTF-8 >" + dir_ +
                    "/initdb.log 2>&1") &&
              Start();
    }
    ~PgServer() {
        Stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    bool Ok() const { return ok_; }
    bool Start() {
        return Shell(as_ + kBin + "/pg_ctl -D " + dir_ + "/data -w -t 30 -l " + dir_ +
                     "/server.log -o \"-c listen_addresses='' -k " + dir_ + " -p 5432 -c fsync=on\" start >/dev/null");
    }
    bool Stop() {
        if (dir_.empty()) return false;
        return Shell(as_ + kBin + "/pg_ctl -D " + dir_ + "/data -w -m fast stop >/dev/null 2>&1");
    }
    std::string ConnInfo() const { return "host=" + dir_ + " port=5432 dbname=postgres user=postgres"; }
    // One value of a query, through psql.
    std::string Query(const std::string& sql) const {
        std::string out;
        const std::string cmd = std::string(kBin) + "/psql -X -A -t -q -h " + dir_ + " -p 5432 -U postgres -d postgres -c \"" +
                                sql + "\" 2>&1";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

private:
    static bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
    std::string dir_, as_;
    bool ok_ = false;
};
#endif
