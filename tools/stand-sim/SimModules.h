#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// One contactor switched by an output command, in the order the commands arrived.
struct ContactorChange_T {
    int contactor = 0;  // 1..15
    bool on = false;
};

// A module whose host watchdog ran out: when, and the outputs it fell to.
struct Trip_T {
    int module = 0;
    std::chrono::steady_clock::time_point at;
};

// The stand's three DCON digital I/O modules (addresses 01..03) on channel 2, with what the
// I-7000 manual gives them for a host that goes away: a host watchdog fed by "~**", a safe
// value taken on a trip, a status that keeps the trip (and refuses output commands with "!")
// until "~AA1" clears it.
class SimModules {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes from the program; returns the replies to write.
    std::vector<std::vector<uint8_t>> OnBytes(const uint8_t* data, size_t size, Clock::time_point now = Clock::now());
    // Trips every module whose watchdog ran out by `now`.
    void Expire(Clock::time_point now);
    // When the next watchdog runs out, if one is on.
    std::optional<Clock::time_point> NextDeadline() const;

    void SetInputs(uint8_t nibble) { inputs_ = nibble & 0x0F; }
    // Modules that know nothing of the watchdog: they leave every "~AA..." command unanswered.
    void SetWithoutWatchdog(const std::set<int>& modules) { withoutWatchdog_ = modules; }
    // Outputs that stay on whatever the module is told (a test's fault: a welded contact, a
    // hand on the module's override switch); 0 frees them.
    void StickOutputs(int module, uint8_t bits);

    uint8_t Outputs(int module) const { return modules_.at(module - 1).outputs; }
    bool ContactorOn(int k) const;
    bool Tripped(int module) const { return modules_.at(module - 1).tripped; }
    bool WatchdogOn(int module) const { return modules_.at(module - 1).watchdogOn; }
    uint8_t SafeValue(int module) const { return modules_.at(module - 1).safe; }
    const std::vector<ContactorChange_T>& Changes() const { return changes_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::vector<Trip_T>& Trips() const { return trips_; }

private:
    struct Module {
        uint8_t outputs = 0;
        uint8_t safe = 0;
        uint8_t powerOn = 0;
        uint8_t stuck = 0;
        bool watchdogOn = false;
        int tenths = 0x64;  // 10 s, as the modules leave the factory
        bool tripped = false;
        Clock::time_point deadline{};
    };
    std::vector<uint8_t> Handle(const std::string& command, Clock::time_point now);
    std::vector<uint8_t> Watchdog(int address, const std::string& c, Clock::time_point now);
    void SetOutputs(int module, uint8_t value);

    std::string pending_;
    std::array<Module, 3> modules_{};
    std::set<int> withoutWatchdog_;
    uint8_t inputs_ = 0;
    std::vector<ContactorChange_T> changes_;
    std::vector<std::string> commands_;
    std::vector<Trip_T> trips_;
};

}  // namespace sim
