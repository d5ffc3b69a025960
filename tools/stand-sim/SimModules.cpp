/*
 * Simulates three addressed digital I/O modules that speak a carriage-return-ended text protocol.
 * OnBytes gathers bytes into commands, Handle picks each command out of any leading noise and
 * dispatches on its first character, and Watchdog serves the '~' commands. Every output write
 * passes through SetOutputs, which adds the stuck bits and logs each contactor bit that changed. A
 * watchdog deadline is set by "~**", "~AA1" and "~AA3…"; the owner calls Expire with the current
 * time to trip overdue modules, and NextDeadline tells it when to call again.
 */
#include "SimModules.h"

namespace sim {
namespace {

// Value of one hex digit in either case, or -1 for any other character.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits starting at `at` as 0..255, or -1 if either is missing or not hex; for "@0207",
// position 3 gives 0x07.
int HexByte(const std::string& s, size_t at) {
    if (at + 2 > s.size()) return -1;
    const int h = Hex(s[at]), l = Hex(s[at + 1]);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// Only the low four bits pick the digit, so callers may pass a whole byte.
char HexChar(int v) { return "0123456789ABCDEF"[v & 0xF]; }

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Two uppercase digits for the low byte of v: Byte(0x1F) is "1F", Byte(0x123) is "23".
std::string Byte(int v) { return {HexChar(v >> 4), HexChar(v)}; }

}  // namespace

// Contactor k sits on module (k-1)/5 at bit (k-1)%5, so k = 7 is module 2's bit 1; numbers outside
// 1..15 read as off.
bool SimModules::ContactorOn(int k) const {
    if (k < 1 || k > 15) return false;
    return (modules_[(k - 1) / 5].outputs >> ((k - 1) % 5)) & 1;
}

// module must be 1..3 and is not checked here; callers check it. Only bits 0..4 are compared, so
// higher bits are stored but never logged. For example, module 2 bit 3 switching on logs contactor
// 9.
void SimModules::SetOutputs(int module, uint8_t value) {
    value = static_cast<uint8_t>(value | modules_[module - 1].stuck);
    uint8_t& out = modules_[module - 1].outputs;
    for (int bit = 0; bit < 5; ++bit) {
        const bool was = (out >> bit) & 1, now = (value >> bit) & 1;
        if (was != now) changes_.push_back({(module - 1) * 5 + bit + 1, now});
    }
    out = value;
}

void SimModules::StickOutputs(int module, uint8_t bits) {
    if (module < 1 || module > 3) return;
    modules_[module - 1].stuck = bits;
    // Rewriting the current outputs turns newly stuck bits on at once and logs them; bits freed
    // with 0 stay as they are until the next output command, since outputs already hold them.
    SetOutputs(module, modules_[module - 1].outputs);
}

void SimModules::Expire(Clock::time_point now) {
    for (int m = 1; m <= 3; ++m) {
        Module& s = modules_[m - 1];
        // A module trips only once: tripped stays set until "~AA1", so later calls pass it by. The
        // safe value still gets the stuck bits ORed in.
        if (!s.watchdogOn || s.tripped || now < s.deadline) continue;
        s.tripped = true;
        SetOutputs(m, s.safe);
        trips_.push_back({m, now});
    }
}

// Earliest deadline among armed, untripped modules; empty when there is none, so the caller can
// wait with no timeout.
std::optional<SimModules::Clock::time_point> SimModules::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Module& s : modules_)
        if (s.watchdogOn && !s.tripped && (!next || s.deadline < *next)) next = s.deadline;
    return next;
}

// pending_ carries a partial command across calls. Each '\r' ends a command, even an empty one;
// past 64 characters further bytes are dropped until the next '\r'. Commands without a reply add
// nothing to the result.
std::vector<std::vector<uint8_t>> SimModules::OnBytes(const uint8_t* data, size_t size, Clock::time_point now) {
    std::vector<std::vector<uint8_t>> replies;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r') {
            std::vector<uint8_t> reply = Handle(pending_, now);
            if (!reply.empty()) replies.push_back(std::move(reply));
            pending_.clear();
        } else if (pending_.size() < 64) {
            pending_.push_back(c);
        }
    }
    return replies;
}

std::vector<uint8_t> SimModules::Handle(const std::string& command, Clock::time_point now) {
    // A command starts at its last delimiter: noise before it is not part of it.
    const size_t at = command.find_last_of("@~$");
    // No delimiter at all: plain noise, neither answered nor recorded.
    if (at == std::string::npos) return {};
    const std::string c = command.substr(at);
    // Recorded before any check, so commands for other addresses and malformed ones appear too.
    commands_.push_back(c);
    if (c == "~**") {
        // The host is alive: every watchdog starts counting again. Nobody answers a broadcast.
        for (Module& s : modules_)
            if (s.watchdogOn && !s.tripped) s.deadline = now + std::chrono::milliseconds(100 * s.tenths);
        return {};
    }
    // The address follows the delimiter; a command too short for it gives -1 and is ignored below.
    const int module = HexByte(c, 1);
    if (module < 1 || module > 3) return {};  // not ours: a real line stays silent too
    const std::string address = Byte(module);
    Module& s = modules_[module - 1];
    if (c[0] == '~') return Watchdog(module, c, now);
    if (c[0] == '$') {
        // "$AA6": with outputs 0x05 and inputs 0x1 the reply is "!050E00\r", because ~0x1 & 0x0F
        // is 0xE. Any other '$' command gets "?AA".
        if (c.size() == 4 && c[3] == '6') {
            // Outputs, then the inputs as the @AA read gives them, then "00".
            const uint8_t inverted = static_cast<uint8_t>(~inputs_ & 0x0F);
            return Text("!" + Byte(s.outputs) + "0" + HexChar(inverted) + "00\r");
        }
        return Text("?" + address + "\r");
    }
    // "@AA" read. inputs_ is one nibble shared by all three modules, so each reports the same
    // inputs; inputs 0x3 read as C.
    if (c.size() == 3) {
        // Read: '>' + outputs (two digits) + '0' + the inputs, inverted as the hardware reports.
        const uint8_t inverted = static_cast<uint8_t>(~inputs_ & 0x0F);
        return Text(">" + Byte(s.outputs) + "0" + HexChar(inverted) + "\r");
    }
    // "@AAVV" sets outputs: non-hex VV gets "?", and a tripped module answers "!" without changing
    // anything.
    if (c.size() == 5) {
        const int value = HexByte(c, 3);
        if (value < 0) return {'?', '\r'};
        // A tripped module keeps its safe value until the host clears the status.
        if (s.tripped) return {'!', '\r'};
        SetOutputs(module, static_cast<uint8_t>(value));
        return {'>', '\r'};
    }
    return {'?', '\r'};
}

std::vector<uint8_t> SimModules::Watchdog(int module, const std::string& c, Clock::time_point now) {
    // A module listed here sends no reply at all, not even "?".
    if (withoutWatchdog_.count(module)) return {};
    Module& s = modules_[module - 1];
    const std::string ok = "!" + Byte(module);
    const std::string bad = "?" + Byte(module) + "\r";
    const std::string op = c.substr(3);
    // Status bit 0x04 means tripped and 0x80 means watchdog on; module 2 with both set answers
    // "!0284\r".
    if (op == "0") return Text(ok + Byte((s.tripped ? 0x04 : 0) | (s.watchdogOn ? 0x80 : 0)) + "\r");
    // Clears the trip and restarts the count; the outputs keep the safe value until the next
    // "@AAVV".
    if (op == "1") {
        s.tripped = false;
        if (s.watchdogOn) s.deadline = now + std::chrono::milliseconds(100 * s.tenths);
        return Text(ok + "\r");
    }
    if (op == "2") return Text(ok + (s.watchdogOn ? "1" : "0") + Byte(s.tenths) + "\r");
    // "~AA3ETT": E is 0 or 1, TT the timeout in tenths of a second, so "3132" arms it for 0x32 =
    // 50 tenths, 5 s. TT of 00 or non-hex is refused.
    if (op.size() == 4 && op[0] == '3' && (op[1] == '0' || op[1] == '1')) {
        const int tenths = HexByte(op, 2);
        if (tenths <= 0) return Text(bad);
        s.watchdogOn = op[1] == '1';
        s.tenths = tenths;
        s.deadline = now + std::chrono::milliseconds(100 * tenths);
        return Text(ok + "\r");
    }
    // 4P/4S read the power-on or safe value; 5P/5S store the current outputs as that value.
    if (op == "4P" || op == "4S") return Text(ok + Byte(op[1] == 'P' ? s.powerOn : s.safe) + "00\r");
    if (op == "5P" || op == "5S") {
        (op[1] == 'P' ? s.powerOn : s.safe) = s.outputs;
        return Text(ok + "\r");
    }
    return Text(bad);
}

}  // namespace sim
