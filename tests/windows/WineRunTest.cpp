// The Windows program under Wine as a stand's operator uses it: started as the Start menu entry
// starts it (stand-desktop.exe), driven by keys through the start window, the test tag, the
// choice of checks and the autopilot to the verdict, and "Нет" to the next device. Once over
// Wine's COM ports (pseudo-terminals of a simulator in this process) and once over loopback TCP
// to the simulator the launcher starts beside the program in a new working folder. Each ends
// with exit code 0, a protocol equal to the native program's of the same run but for its dates
// and times, and the run in its records file.
//
// Run by tests/windows/run.sh, which builds the Windows program (STAND_WIN_BUILD) and prepares
// the Wine prefix (WINEPREFIX); without them there is nothing to drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "SimScenario.h"
#include "StandSim.h"
#include "platform/Cp1251.h"
#include "platform/Paths.h"
#include "records/RunStore.h"
#include "support/DemoByKeys.h"
#include "support/Desktop.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using desktop::Program;
using desktop::VirtualDisplay;

namespace {

const std::string kDemo = STAND_DEMO_DIR;
const char* kWine = "/usr/lib/wine/wine64";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A folder of this machine as a Windows program under Wine names it.
std::string WinePath(const std::string& path) {
    std::string w = "Z:" + path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

std::string Slurp(const std::string& path) {
    std::string bytes;
    platform::ReadFileBytes(path, bytes);
    return bytes;
}

// Dates and times are the run's own.
std::string WithoutTimes(const std::string& protocol) {
    static const std::regex stamp(R"(\d{2}[.:]\d{2}[.:]\d{2,4})");
    return std::regex_replace(platform::Cp1251ToUtf8(protocol), stamp, "##");
}

// The working folder's archived protocol of the run and its records.
struct Outcome {
    std::string protocol;
    size_t runs = 0;
    bool passed = false;
};

Outcome Read(const std::string& home) {
    Outcome o;
    for (const auto& f : platform::ListFiles(home + "/prot/stanciya", "12.*"))
        if (f != "ProtTest.txt") o.protocol = Slurp(home + "/prot/stanciya/" + f);
    TRunStore store;
    std::string error;
    if (store.Open(home + "/data/runs.sqlite", error, true)) {
        const auto runs = store.LastRuns(10, error);
        o.runs = runs.size();
        o.passed = runs.size() == 1 && runs[0].outcome == RunOutcome::Passed;
    }
    return o;
}

class WineRuns : public ::testing::Test {
protected:
    void SetUp() override {
        winBuild_ = Env("STAND_WIN_BUILD");
        if (winBuild_.empty() || Env("WINEPREFIX").empty())
            GTEST_SKIP() << "tests/windows/run.sh runs these (STAND_WIN_BUILD, WINEPREFIX)";
        ASSERT_TRUE(std::filesystem::exists(winBuild_ + "/stand-desktop.exe"));
        ASSERT_FALSE(display_.Name().empty()) << dir_.Read("xvfb.log");
    }

    // The native program started by its own launcher in a new working folder, on the simulator
    // the launcher starts.
    Outcome NativeRun() {
        const std::string home = dir_.File("native");
        Program p(display_.Name(), dir_.Path(), {"/bin/sh", STAND_SOURCE_DIR "/packaging/stand-desktop"},
                  {{"STAND_HOME", home}, {"STAND_BIN", STAND_BINARY_DIR}, {"STAND_DEMO", kDemo}},
                  dir_.File("native.log"));
        desktop::OperateTheDemo(p, [] { std::this_thread::sleep_for(15s); });
        EXPECT_EQ(p.WaitExit(60s), 0) << "the native program did not end";
        return Read(home);
    }

    // stand-desktop.exe under Wine in `home`, with the demo beside the sources.
    Program WindowsRun(const std::string& home, const std::string& log) {
        return Program(display_.Name(), dir_.Path(), {kWine, winBuild_ + "/stand-desktop.exe"},
                       {{"STAND_HOME", WinePath(home)}, {"STAND_DEMO", WinePath(kDemo)},
                        {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                       dir_.File(log));
    }

    TempDir dir_;
    VirtualDisplay display_{dir_.File("xvfb.log")};
    std::string winBuild_;
};

}  // namespace

TEST_F(WineRuns, TheDemoRunsOnWineComPortsAndOverLoopbackTcpAsTheNativeProgramRunsIt) {
    const Outcome native = NativeRun();
    ASSERT_FALSE(native.protocol.empty()) << "the native run left no archived protocol";
    ASSERT_TRUE(native.passed);

    // Wine's COM ports on the pseudo-terminals of a simulator here, in a folder set up for them.
    {
        sim::Scenario_T scenario;
        std::string error;
        ASSERT_TRUE(sim::LoadScenario(kDemo + "/sim/scenario.ini", scenario, error)) << error;
        sim::StandSim stand(scenario);
        ASSERT_TRUE(stand.Start(error)) << error;
        const std::string devices = Env("WINEPREFIX") + "/dosdevices/";
        std::filesystem::remove(devices + "com21");
        std::filesystem::remove(devices + "com22");
        std::filesystem::create_symlink(stand.StationPort(), devices + "com21");
        std::filesystem::create_symlink(stand.ModulesPort(), devices + "com22");
        const std::string home = dir_.File("com");
        for (const char* folder : {"data", "scn"})
            for (const std::string& f : platform::ListFiles(kDemo + "/" + folder, "*.*"))
                dir_.Write(std::string("com/") + folder + "/" + f, Slurp(kDemo + "/" + folder + "/" + f));
        std::string ini = Slurp(home + "/data/nastr.ini");
        ini = std::regex_replace(ini, std::regex("@SIM@/station"), "COM21");
        ini = std::regex_replace(ini, std::regex("@SIM@/modules"), "COM22");
        dir_.Write("com/data/nastr.ini", ini);

        Program p = WindowsRun(home, "com.log");
        desktop::OperateTheDemo(p, [&] {
            // The exchange ends with the EEPROM read; its answer and the list's last tick follow.
            for (int i = 0; i < 600; ++i) {
                bool read = false;
                for (const auto& r : stand.StationRequests()) read = read || (r.size() > 3 && r[3] == 0x10);
                if (read) break;
                std::this_thread::sleep_for(100ms);
            }
            std::this_thread::sleep_for(3s);
        });
        EXPECT_EQ(p.WaitExit(90s), 0) << dir_.Read("com.log");
        EXPECT_FALSE(stand.ContactorOn(1));  // the shutdown switched the stand off
        const Outcome com = Read(home);
        EXPECT_TRUE(com.passed);
        EXPECT_EQ(com.runs, 1u);
        EXPECT_EQ(WithoutTimes(com.protocol), WithoutTimes(native.protocol));
    }

    // A new working folder: filled from the demo, the simulator started on loopback TCP.
    {
        const std::string home = dir_.File("tcp");
        Program p = WindowsRun(home, "tcp.log");
        desktop::OperateTheDemo(p, [] { std::this_thread::sleep_for(30s); });
        EXPECT_EQ(p.WaitExit(90s), 0) << dir_.Read("tcp.log");
        const std::string ini = platform::Cp1251ToUtf8(Slurp(home + "/data/nastr.ini"));
        EXPECT_NE(ini.find("connect_stantion=tcp:127.0.0.1:47101"), std::string::npos) << ini;
        EXPECT_NE(Slurp(home + "/sim/stand-sim.log").find("station: tcp:127.0.0.1:47101"), std::string::npos);
        // The simulator went with the program (the system reaps its process a moment later).
        bool simulatorGone = false;
        for (int i = 0; i < 50 && !simulatorGone; ++i) {
            simulatorGone = desktop::Run("pgrep -f stand-si[m].exe").empty();
            if (!simulatorGone) std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(simulatorGone);
        const Outcome tcp = Read(home);
        EXPECT_TRUE(tcp.passed);
        EXPECT_EQ(tcp.runs, 1u);
        EXPECT_EQ(WithoutTimes(tcp.protocol), WithoutTimes(native.protocol));
    }
}
