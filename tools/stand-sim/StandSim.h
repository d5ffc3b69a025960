#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SimModules.h"
#include "SimStation.h"
#include "platform/TcpSocket.h"

namespace sim {

// The simulator at work: a station and the modules behind two pseudo-terminals or two TCP
// ports, each served by a thread of its own. Usable inside tests (Start, use the ports, Stop)
// and by the program.
class StandSim {
public:
    explicit StandSim(const Scenario_T& scenario = {});
    ~StandSim();
    StandSim(const StandSim&) = delete;
    StandSim& operator=(const StandSim&) = delete;

    // Both sides on pseudo-terminals; on Windows, which has none, on loopback TCP ports.
    bool Start(std::string& error);
    // Each side on a pseudo-terminal (an empty address) or listening on a TCP address
    // "tcp:HOST:PORT" (port 0: any free one), as a serial device server offers a line: one
    // connection at a time, the next one taken when it ends.
    bool Start(const std::string& stationAddress, const std::string& modulesAddress, std::string& error);
    void Stop();

    // Port names the program opens as its two ports: device paths, or "tcp:HOST:PORT".
    const std::string& StationPort() const { return station_.path; }
    const std::string& ModulesPort() const { return modules_.path; }

    // Snapshots and changes; safe while running.
    std::vector<std::vector<uint8_t>> StationRequests();
    std::vector<ContactorChange_T> ContactorChanges();
    std::vector<std::string> ModuleCommands();
    bool ContactorOn(int k);
    void SetScenario(const Scenario_T& scenario);
    void SetInputs(uint8_t nibble);
    uint8_t EepromByte(int page, uint16_t address);
    void SetEepromByte(int page, uint16_t address, uint8_t value);  // a fault put in by a test
    // The device server drops the station line's TCP connection, as one does when it restarts:
    // the program sees a hang-up, and the next connection is taken as usual.
    void DropStationConnection();
    // The same for the modules' line: a device server restarting, an adapter pulled and put back.
    void DropModulesConnection();
    // The modules' watchdog: trips so far, and the state of each module.
    std::vector<Trip_T> ModuleTrips();
    bool ModuleTripped(int module);
    bool ModuleWatchdogOn(int module);
    uint8_t ModuleSafeValue(int module);
    uint8_t ModuleOutputs(int module);
    // Outputs that stay on whatever the program sends (see SimModules::StickOutputs).
    void StickModuleOutputs(int module, uint8_t bits);
    // Bytes the station side writes now, between its answers: a frame nobody asked for.
    void WriteStation(const std::vector<uint8_t>& bytes);
    // Bytes written to the program by the station side, all of them, in order.
    std::vector<uint8_t> StationOutput();

private:
    struct Side {
        int master = -1;
        int slave = -1;  // held open so that the line never hangs up between program runs
        std::unique_ptr<platform::TcpSocket> listener;
        std::unique_ptr<platform::TcpSocket> client;  // replaced only by the side's thread
        std::mutex clientMutex;                       // its replacement against Stop's wake-up
        std::mutex writeMutex;                        // a whole answer against a test's own bytes
        std::atomic<bool> dropClient{false};          // asked by DropStationConnection
        std::string path;
        std::thread thread;
        // When the simulated line is free again: in, after the request's last byte could have
        // arrived; out, after the answer's last byte has gone.
        std::chrono::steady_clock::time_point inFreeAt, outFreeAt;
        // The line's noise: drawn by the side's thread only.
        std::mt19937 rng;
        uint32_t seededWith = 0;
        std::chrono::steady_clock::time_point nextNoise;
    };
    bool OpenSide(Side& side, std::string& error);
    bool ListenSide(Side& side, const std::string& address, std::string& error);
    void Serve(Side& side, bool station);
    // The next bytes of a request: their count, 0 when none came (a connection ended, say),
    // -1 once the simulator stops.
    // Waits at most timeoutMs (-1: no limit).
    long Receive(Side& side, uint8_t* buffer, size_t size, int timeoutMs);
    // Noise of the side's line: `count` bytes, and when the next quiet byte is due.
    std::vector<uint8_t> Noise(Side& side, const Noise_T& noise, bool station, size_t count);
    // Writes the quiet line's noise that is due; the wait until the next, -1 for none.
    int QuietNoise(Side& side, const Noise_T& noise, bool station, const LineTime_T& line);
    // Part of an answer: what went, -1 when the line is gone.
    long Send(Side& side, const uint8_t* data, size_t size);
    void CloseSide(Side& side);
    // False when the simulator is stopped meanwhile.
    bool SleepUntil(std::chrono::steady_clock::time_point t);
    bool WriteAtLineSpeed(Side& side, const std::vector<uint8_t>& out, const LineTime_T& line);
    void DropConnection(Side& side);
    void KeepStationOutput(const std::vector<uint8_t>& bytes);
    // Trips the modules whose watchdog runs out, at the moment it does.
    void WatchModules();
    void NudgeWatch();

    std::mutex mutex_;
    SimStation stationLogic_;
    SimModules modulesLogic_;
    LineTime_T modulesLine_;
    Noise_T stationNoise_, modulesNoise_;
    std::vector<uint8_t> stationOutput_;
    Side station_;
    Side modules_;
    int wake_ = -1;  // ends the waits on pseudo-terminals
    std::mutex stopMutex_;
    std::condition_variable stopped_;  // ends the sleeps on the line's time
    std::atomic<bool> running_{false};
    std::thread watch_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchNudged_ = false;
};

}  // namespace sim
