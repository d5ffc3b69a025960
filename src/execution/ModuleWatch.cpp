/*
 * Polls up to kModules modules on a shared line with short ASCII commands: the dcon helpers build
 * commands and parse replies, and TModuleWatch queues exchanges that each Request method replaces
 * under mutex_. The line's owner calls Turn to learn what to write next or to hold while a reply
 * is awaited, and Answer with every received frame. Only one exchange is pending at a time; one
 * without a reply is retried once, then recorded as unanswered in the per-module state. With a
 * watchdog time above zero a host-OK broadcast is mixed in periodically, and the free functions at
 * the end judge a Modules() snapshot against expected output masks.
 */
#include "execution/ModuleWatch.h"

#include <algorithm>

#include "link/CommandCatalogue.h"
#include "link/StationCodec.h"

namespace dcon {

// Only the low 8 bits of the module number are encoded.
std::string Address(int module) { return HexParam(static_cast<unsigned>(module & 0xFF)); }
std::string HostOk() { return "~**\r"; }
std::string ReadStatus(int module) { return "~" + Address(module) + "0\r"; }
std::string ResetStatus(int module) { return "~" + Address(module) + "1\r"; }
std::string SetWatchdog(int module, bool on, int tenths) {
    return "~" + Address(module) + "3" + (on ? "1" : "0") + HexParam(static_cast<unsigned>(std::clamp(tenths, 1, 255))) + "\r";
}
std::string SafeValueFromOutputs(int module) { return "~" + Address(module) + "5S\r"; }
std::string ReadIo(int module) { return "$" + Address(module) + "6\r"; }
// Rounds milliseconds up to tenths of a second within 1..255: 1050 ms gives 11, 0 ms gives 1,
// 30000 ms gives 255.
int WatchdogTenths(int ms) { return std::clamp((ms + 99) / 100, 1, 255); }

namespace {

// The frame without its carriage return.
std::string Body(const std::vector<uint8_t>& frame) {
    std::string s(frame.begin(), frame.end());
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// An empty tail counts as all hex.
bool AllHex(const std::string& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (HexDigitValue(s[i]) < 0) return false;
    return true;
}

}  // namespace

// Accepts '!' and six hex digits and returns the first two as the byte, so "!3F0000" gives 0x3F.
// The module address is not checked here.
std::optional<uint8_t> IoOutputs(const std::vector<uint8_t>& frame) {
    const std::string s = Body(frame);
    if (s.size() != 7 || s[0] != '!' || !AllHex(s, 1)) return std::nullopt;
    return static_cast<uint8_t>(HexDigitValue(s[1]) * 16 + HexDigitValue(s[2]));
}

// Accepts only '!', this module's address and two hex digits, five characters in all.
std::optional<uint8_t> StatusByte(const std::vector<uint8_t>& frame, int module) {
    const std::string s = Body(frame);
    if (s.size() != 5 || s[0] != '!' || s.compare(1, 2, Address(module)) != 0 || !AllHex(s, 3)) return std::nullopt;
    return static_cast<uint8_t>(HexDigitValue(s[3]) * 16 + HexDigitValue(s[4]));
}

// Only a three-character reply counts: '!' gives true, '?' gives false, and anything else, longer
// replies included, gives nullopt.
std::optional<bool> Acknowledged(const std::vector<uint8_t>& frame, int module) {
    const std::string s = Body(frame);
    if (s.size() != 3 || (s[0] != '!' && s[0] != '?') || s.compare(1, 2, Address(module)) != 0) return std::nullopt;
    return s[0] == '!';
}

}  // namespace dcon

TModuleWatch::TModuleWatch(int watchdogMs) : watchdogMs_(std::max(0, watchdogMs)) {
    // The modules count at most 25.5 s: a longer wish is that, and the broadcast keeps to it.
    hostOkPeriod_ = std::chrono::milliseconds(std::max(100, std::min(watchdogMs_, 25500) / 3));
}

void TModuleWatch::SetBaud(uint32_t baud) {
    std::lock_guard lock(mutex_);
    // A baud of 0 falls back to 9600, so AnswerTimeout never divides by zero.
    baud_ = baud > 0 ? baud : 9600;
}

std::chrono::milliseconds TModuleWatch::AnswerTimeout() const {
    // A module answers within a few character times; the rest is room for a loaded PC and a
    // device server's network. A longer wait would hold back the stand's own commands.
    const long lineMs = static_cast<long>(30 * 10 * 1000 / baud_);
    return std::chrono::milliseconds(std::max(100L, lineMs + 50));
}

// Callers hold mutex_; every new exchange starts at attempt 0.
void TModuleWatch::Queue(int module, Kind kind, std::string text) { work_.push_back({module, kind, std::move(text), 0}); }

void TModuleWatch::RequestSurvey() {
    std::lock_guard lock(mutex_);
    // Queued work is dropped, but an exchange already pending still completes or times out.
    work_.clear();
    for (int m = 1; m <= kModules; ++m) {
        Module_T& s = modules_[m - 1];
        // Results are cleared first so a module that stops answering does not keep values from an
        // earlier survey.
        s.answered = false;
        s.outputs.reset();
        if (watchdogMs_ > 0) {
            s.watchdog.reset();
            s.tripped = false;
            Queue(m, Kind::Status, dcon::ReadStatus(m));
        }
        Queue(m, Kind::ReadIo, dcon::ReadIo(m));
    }
    workOpen_ = true;
}

void TModuleWatch::RequestReset(const std::vector<int>& modules) {
    std::lock_guard lock(mutex_);
    work_.clear();
    for (int m : modules) {
        if (m < 1 || m > kModules) continue;
        // Disarm goes before the status reset; the 100 ms floor gives the command a valid time
        // even when the watchdog is off.
        Queue(m, Kind::Disarm, dcon::SetWatchdog(m, false, dcon::WatchdogTenths(std::max(watchdogMs_, 100))));
        Queue(m, Kind::Reset, dcon::ResetStatus(m));
    }
    workOpen_ = true;
}

void TModuleWatch::RequestReadBack() {
    std::lock_guard lock(mutex_);
    work_.clear();
    for (int m = 1; m <= kModules; ++m) {
        modules_[m - 1].outputs.reset();
        Queue(m, Kind::ReadIo, dcon::ReadIo(m));
    }
    workOpen_ = true;
}

void TModuleWatch::RequestArm(const std::vector<int>& modules, bool takeSafeValue) {
    std::lock_guard lock(mutex_);
    work_.clear();
    // With the watchdog off nothing is queued, but workOpen_ is still set, so the next Turn
    // reports finished.
    if (watchdogMs_ > 0)
        for (int m : modules) {
            if (m < 1 || m > kModules) continue;
            // SafeValue is queued before Arm so that Record can drop this module's Arm when
            // SafeValue is not acknowledged.
            if (takeSafeValue) Queue(m, Kind::SafeValue, dcon::SafeValueFromOutputs(m));
            Queue(m, Kind::Arm, dcon::SetWatchdog(m, true, dcon::WatchdogTenths(watchdogMs_)));
        }
    workOpen_ = true;
}

void TModuleWatch::RequestDisarm(const std::vector<int>& modules) {
    std::lock_guard lock(mutex_);
    work_.clear();
    if (watchdogMs_ > 0)
        for (int m : modules)
            if (m >= 1 && m <= kModules)
                Queue(m, Kind::Disarm, dcon::SetWatchdog(m, false, dcon::WatchdogTenths(watchdogMs_)));
    workOpen_ = true;
}

void TModuleWatch::Abandon() {
    std::lock_guard lock(mutex_);
    work_.clear();
    // Dropping the pending exchange means a late reply no longer matches and is left untaken.
    pending_.reset();
    workOpen_ = false;
}

bool TModuleWatch::Busy() const {
    std::lock_guard lock(mutex_);
    return workOpen_;
}

// Returns a copy taken under the lock, so the caller can read it without holding mutex_.
std::array<TModuleWatch::Module_T, TModuleWatch::kModules> TModuleWatch::Modules() const {
    std::lock_guard lock(mutex_);
    return modules_;
}

TModuleWatch::Load_T TModuleWatch::Load() const {
    std::lock_guard lock(mutex_);
    return load_;
}

TLineSide::Turn_T TModuleWatch::Write(const std::string& text, Turn_T turn) {
    turn.action = TurnAction::Write;
    turn.bytes.assign(text.begin(), text.end());
    // Kept so Answer can take the line's echo of these exact bytes; callers hold mutex_.
    lastWritten_ = turn.bytes;
    ++load_.writes;
    load_.bytesOut += turn.bytes.size();
    return turn;
}

// Order: an expired exchange is either pushed back to the front for its one retry or recorded as
// unanswered; then a due broadcast; then the next queued exchange when queued is false; else
// finished is reported once. With a 1000 ms period due at t, a queued line puts the broadcast off
// until t + 500 ms.
TLineSide::Turn_T TModuleWatch::Turn(Clock::time_point now, bool queued) {
    std::lock_guard lock(mutex_);
    Turn_T turn;
    if (pending_) {
        if (now < deadline_) {
            turn.action = TurnAction::Hold;
            return turn;
        }
        Exchange_T e = std::move(*pending_);
        pending_.reset();
        if (e.attempt == 0) {
            // One more try, in the next quiet period: a reply may have been lost to noise.
            e.attempt = 1;
            work_.push_front(std::move(e));
        } else {
            ++load_.unanswered;
            Record(e, nullptr);
        }
    }
    // The broadcast may wait for a queued message, but never past half a period more.
    if (watchdogMs_ > 0 && now >= nextHostOk_ && (!queued || now >= nextHostOk_ + hostOkPeriod_ / 2)) {
        nextHostOk_ = now + hostOkPeriod_;
        return Write(dcon::HostOk(), turn);
    }
    // Work waits while queued is true; only the broadcast may go then.
    if (!queued && !work_.empty()) {
        pending_ = std::move(work_.front());
        work_.pop_front();
        deadline_ = now + AnswerTimeout();
        return Write(pending_->text, turn);
    }
    if (workOpen_ && work_.empty()) {
        workOpen_ = false;
        turn.finished = true;
    }
    return turn;
}

// A frame equal to the last bytes written is taken as echo and ignored. Frames that do not match
// the pending exchange are returned untaken, and an answer also reports finished when no work
// remains.
TLineSide::Answer_T TModuleWatch::Answer(const std::vector<uint8_t>& frame, Clock::time_point) {
    std::lock_guard lock(mutex_);
    Answer_T a;
    if (!lastWritten_.empty() && frame == lastWritten_) {
        a.taken = true;  // our own bytes, back from a line that echoes
        return a;
    }
    if (!pending_ || !Matches(*pending_, frame)) return a;
    a.taken = true;
    ++load_.answers;
    load_.bytesIn += frame.size();
    const Exchange_T e = std::move(*pending_);
    pending_.reset();
    Record(e, &frame);
    if (workOpen_ && work_.empty()) {
        workOpen_ = false;
        a.finished = true;
    }
    return a;
}

bool TModuleWatch::Matches(const Exchange_T& e, const std::vector<uint8_t>& frame) const {
    const std::optional<bool> ack = dcon::Acknowledged(frame, e.module);
    switch (e.kind) {
        // Reads also accept a '?' reply from the module, so a refusal ends the exchange without a
        // retry.
        case Kind::ReadIo: return dcon::IoOutputs(frame).has_value() || ack == false;
        case Kind::Status: return dcon::StatusByte(frame, e.module).has_value() || ack == false;
        default: return ack.has_value();
    }
}

// A null frame means no reply: a Status then clears watchdog and tripped, a ReadIo clears outputs,
// and an Arm leaves armed false. Bit 0x04 of the status byte sets tripped.
void TModuleWatch::Record(const Exchange_T& e, const std::vector<uint8_t>* frame) {
    Module_T& m = modules_[e.module - 1];
    if (frame) m.answered = true;
    const std::optional<bool> ack = frame ? dcon::Acknowledged(*frame, e.module) : std::nullopt;
    switch (e.kind) {
        case Kind::Status: {
            const std::optional<uint8_t> status = frame ? dcon::StatusByte(*frame, e.module) : std::nullopt;
            m.watchdog = status.has_value();
            m.tripped = status && (*status & 0x04);
            break;
        }
        case Kind::ReadIo: m.outputs = frame ? dcon::IoOutputs(*frame) : std::nullopt; break;
        case Kind::Reset:
            if (ack == true) m.tripped = false;
            break;
        case Kind::SafeValue:
            // Without its safe value the watchdog would trip to whatever was stored before.
            if (ack != true) work_.erase(std::remove_if(work_.begin(), work_.end(), [&](const Exchange_T& x) {
                                             return x.module == e.module && x.kind == Kind::Arm;
                                         }),
                                         work_.end());
            break;
        case Kind::Arm: m.armed = ack == true; break;
        case Kind::Disarm:
            if (ack == true) m.armed = false;
            break;
    }
}

// One line per module that was not read or whose outputs differ from its mask; an empty result
// means every module matched.
std::vector<std::string> OutputFindings(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules,
                                        const OutputMasks_T& masks) {
    std::vector<std::string> out;
    for (int m = 1; m <= TModuleWatch::kModules; ++m) {
        const TModuleWatch::Module_T& s = modules[m - 1];
        const std::string name = "Модуль " + dcon::Address(m) + ": ";
        if (!s.outputs)
            out.push_back(name + "выходы не прочитаны (модуль не ответил)");
        else if (*s.outputs != masks[m - 1])
            out.push_back(name + "прочитаны выходы " + dcon::Address(*s.outputs) + ", ожидались " +
                          dcon::Address(masks[m - 1]));
    }
    return out;
}

// Module numbers are 1-based, as in the commands.
std::vector<int> TrippedModules(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules) {
    std::vector<int> out;
    for (int m = 1; m <= TModuleWatch::kModules; ++m)
        if (modules[m - 1].tripped) out.push_back(m);
    return out;
}

std::vector<int> ModulesToArm(const std::array<TModuleWatch::Module_T, TModuleWatch::kModules>& modules,
                              const OutputMasks_T& masks) {
    // The safe value is taken from the outputs as they are: only a module that holds what the
    // program set (all off, at the moment of arming) may give it.
    std::vector<int> out;
    for (int m = 1; m <= TModuleWatch::kModules; ++m) {
        const TModuleWatch::Module_T& s = modules[m - 1];
        // Needs the watchdog seen in the last status, outputs read, and outputs equal to a mask of
        // zero.
        if (s.watchdog == true && s.outputs && *s.outputs == masks[m - 1] && masks[m - 1] == 0) out.push_back(m);
    }
    return out;
}
