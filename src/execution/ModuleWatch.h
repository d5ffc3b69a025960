#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rsmanager/LineSide.h"

// The DCON texts of the modules' safety commands (ICP DAS I-7000 digital I/O manual).
namespace dcon {
std::string Address(int module);  // "01"
// "~**": the host is alive; broadcast, unanswered.
std::string HostOk();
// "~AA0": the module's status; bit 04 of the answer "!AASS" is set once its watchdog tripped.
std::string ReadStatus(int module);
// "~AA1": clears that status; until then the module refuses output commands with "!".
std::string ResetStatus(int module);
// "~AA3ETT": the host watchdog on (E=1) or off, its time-out in tenths of a second (01..FF).
std::string SetWatchdog(int module, bool on, int tenths);
// "~AA5S": the outputs as they are now become the module's safe value.
std::string SafeValueFromOutputs(int module);
// "$AA6": the digital I/O state, answered "!OOII00" (outputs first).
std::string ReadIo(int module);
// The watchdog's time-out in tenths of a second for a time-out in milliseconds (rounded up,
// 1..255).
int WatchdogTenths(int ms);

// Answers: the outputs of a "$AA6" answer; the status byte of a "~AA0" answer of `module`.
std::optional<uint8_t> IoOutputs(const std::vector<uint8_t>& frame);
std::optional<uint8_t> StatusByte(const std::vector<uint8_t>& frame, int module);
// "!AA" or "?AA" (any tail): the module answered a "~AA..." command, and whether it took it.
std::optional<bool> Acknowledged(const std::vector<uint8_t>& frame, int module);
}  // namespace dcon

// Keeps the stand safe when the program is gone, with what the I/O modules offer: the host
// watchdog (the modules fall to their safe value, all off, when "~**" stops coming), its status
// after a trip, and the outputs read back. It rides on channel 2's sender and receiver threads,
// so a window thread that is busy (a modal box, a long save) does not starve the watchdog,
// while a dead process does. The window asks for pieces of work and reads their results when
// the channel tells it that one ended.
class TModuleWatch final : public TLineSide {
public:
    static constexpr int kModules = 3;

    struct Module_T {
        bool answered = false;               // answered anything of the last piece of work
        std::optional<bool> watchdog;        // answers the watchdog's commands; empty: not asked
        bool tripped = false;                // its watchdog had tripped (status 04)
        std::optional<uint8_t> outputs;      // the last read-back; empty: no answer to it
        bool armed = false;                  // its watchdog is on with our time-out and safe value
    };

    // `watchdogMs` 0 leaves the modules' watchdog alone: no "~**", no arming, no status.
    explicit TModuleWatch(int watchdogMs = 1500);

    int WatchdogMs() const { return watchdogMs_; }
    // The line's speed, for how long an answer may take.
    void SetBaud(uint32_t baud);
    // "~**" goes once per period, a third of the time-out (but at least 100 ms).
    std::chrono::milliseconds HostOkPeriod() const { return hostOkPeriod_; }
    std::chrono::milliseconds AnswerTimeout() const;

    // Pieces of work; each replaces what is still to come of the last one.
    // Status (when the watchdog is kept) and outputs of every module.
    void RequestSurvey();
    // The watchdog off first: one left with a time-out shorter than our broadcast's period would
    // trip again before it is armed anew.
    void RequestReset(const std::vector<int>& modules);
    void RequestReadBack();
    // The watchdog on with our time-out for these modules; first, with `takeSafeValue`, the
    // outputs as they are now become their safe value.
    void RequestArm(const std::vector<int>& modules, bool takeSafeValue = true);
    void RequestDisarm(const std::vector<int>& modules);
    // Drops the work (the line closed, the window stopped waiting).
    void Abandon();
    bool Busy() const;

    std::array<Module_T, kModules> Modules() const;
    // Bytes the side wrote and frames it took, for the figures of the channel's load.
    struct Load_T {
        size_t writes = 0, bytesOut = 0, answers = 0, bytesIn = 0, unanswered = 0;
    };
    Load_T Load() const;

    // TLineSide
    Turn_T Turn(Clock::time_point now, bool queued) override;
    Answer_T Answer(const std::vector<uint8_t>& frame, Clock::time_point now) override;

private:
    enum class Kind { Status, Reset, ReadIo, SafeValue, Arm, Disarm };
    struct Exchange_T {
        int module = 1;
        Kind kind = Kind::Status;
        std::string text;
        int attempt = 0;
    };
    void Queue(int module, Kind kind, std::string text);
    // Takes the answer (nullopt: none came) into the module's state.
    void Record(const Exchange_T& e, const std::vector<uint8_t>* frame);
    bool Matches(const Exchange_T& e, const std::vector<uint8_t>& frame) const;
    Turn_T Write(const std::string& text, Turn_T turn);

    const int watchdogMs_;
    std::chrono::milliseconds hostOkPeriod_{500};
    uint32_t baud_ = 9600;

    mutable std::mutex mutex_;
    std::array<Module_T, kModules> modules_{};
    std::deque<Exchange_T> work_;
    std::optional<Exchange_T> pending_;
    Clock::time_point deadline_{};
    bool workOpen_ = false;  // a piece of work is under way; its end is reported once
    Clock::time_point nextHostOk_{};
    std::vector<uint8_t> lastWritten_;  // a line that echoes gives it back: taken quietly
    Load_T load_;
};

// What the window makes of the modules' answers. Masks are the program's, modules 01..03.
using OutputMasks_T = std::array<uint16_t, TModuleWatch::kModules>;
// A line for every module whose outputs read back differ from its mask or did not come:
// "Модуль 02: выходы 02 вместо 00".
std::vector<std::string> OutputFindings(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules,
                                        const OutputMasks_T& masks);
// Modules whose watchdog tripped; modules to arm (they answer its commands and hold their masks).
std::vector<int> TrippedModules(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules);
std::vector<int> ModulesToArm(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules,
                              const OutputMasks_T& masks);
