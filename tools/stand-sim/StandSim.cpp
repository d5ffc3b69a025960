/*
 * Runs a simulated station and its modules on two lines, each a pseudo-terminal or a TCP listener
 * held in a Side. Each line has a serving thread, and a third thread watches the module watchdogs.
 * Serve receives bytes, holds them for their arrival time at line speed, and passes them to the
 * station or module logic under mutex_. It then writes each reply, with optional noise, through
 * WriteAtLineSpeed, while QuietNoise emits random bytes between requests. Stop clears running_,
 * wakes every wait (condition variables, eventfd, sockets), joins the threads and closes the
 * lines; the accessors copy logic state under mutex_.
 */
#include "StandSim.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace sim {

// The station logic keeps the whole scenario; the modules' line and noise settings are copied here
// and replaced by SetScenario.
StandSim::StandSim(const Scenario_T& scenario)
    : stationLogic_(scenario),
      modulesLine_(scenario.modulesLine),
      stationNoise_(scenario.stationNoise),
      modulesNoise_(scenario.modulesNoise) {
    modulesLogic_.SetInputs(scenario.inputs);
    modulesLogic_.SetWithoutWatchdog(scenario.withoutWatchdog);
}

StandSim::~StandSim() { Stop(); }

// On POSIX the program opens the pair's slave by side.path while the simulator uses the master.
// Raw mode passes every byte, '\r' included, untranslated. A non-blocking master lets Send return
// on a full buffer.
bool StandSim::OpenSide(Side& side, std::string& error) {
#ifdef _WIN32
    (void)side;
    error = "псевдотерминалов в Windows нет: укажите адрес tcp:ХОСТ:ПОРТ";
    return false;
#else
    char name[256] = {};
    if (openpty(&side.master, &side.slave, name, nullptr, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    side.path = name;
    termios t{};
    tcgetattr(side.slave, &t);
    cfmakeraw(&t);
    tcsetattr(side.slave, TCSANOW, &t);
    fcntl(side.master, F_SETFL, fcntl(side.master, F_GETFL) | O_NONBLOCK);
    return true;
#endif
}

// A port of "0" takes a free one; path reports the actual port, with IPv6 hosts bracketed as in
// "tcp:[::1]:5000".
bool StandSim::ListenSide(Side& side, const std::string& address, std::string& error) {
    std::string host, port;
    if (!platform::SplitHostPort(address, host, port, true)) {
        error = "неверный адрес " + address + " (нужно tcp:ХОСТ:ПОРТ)";
        return false;
    }
    side.listener = std::make_unique<platform::TcpSocket>();
    if (!side.listener->Listen(host, port)) {
        error = "не удалось занять порт " + address + ": " +
                platform::TcpSocket::ErrorText(side.listener->LastError());
        return false;
    }
    const bool v6 = host.find(':') != std::string::npos;
    side.path = "tcp:" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(side.listener->LocalPort());
    return true;
}

bool StandSim::Start(std::string& error) {
#ifdef _WIN32
    // There are no pseudo-terminals here, so both lines listen on loopback ports chosen by the
    // system.
    return Start("tcp:127.0.0.1:0", "tcp:127.0.0.1:0", error);
#else
    return Start("", "", error);
#endif
}

// An empty address opens a pseudo-terminal, anything else a TCP listener. A second call while
// running changes nothing, and any failure calls Stop to undo what was opened.
bool StandSim::Start(const std::string& stationAddress, const std::string& modulesAddress, std::string& error) {
    if (running_) return true;
    auto open = [&](Side& side, const std::string& address) {
        return address.empty() ? OpenSide(side, error) : ListenSide(side, address, error);
    };
#ifndef _WIN32
    // Stop writes to this descriptor to break Receive's poll on pseudo-terminal lines.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        Stop();
        return false;
    }
#endif
    if (!open(station_, stationAddress) || !open(modules_, modulesAddress)) {
        Stop();
        return false;
    }
    // Set before the threads start, so their loops do not exit at once.
    running_ = true;
    station_.thread = std::thread([this] { Serve(station_, true); });
    modules_.thread = std::thread([this] { Serve(modules_, false); });
    watch_ = std::thread([this] { WatchModules(); });
    return true;
}

void StandSim::Stop() {
    {
        // Set under stopMutex_ so a SleepUntil between its predicate check and its wait cannot
        // miss the notify.
        std::lock_guard lock(stopMutex_);
        running_ = false;
    }
    stopped_.notify_all();
    NudgeWatch();
#ifndef _WIN32
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
#endif
    // Listener Wake ends a blocked Accept and client Wake ends WaitForInput; the client is touched
    // under clientMutex because the serving thread may reset it.
    for (Side* side : {&station_, &modules_}) {
        if (side->listener) side->listener->Wake();
        std::lock_guard lock(side->clientMutex);
        if (side->client) side->client->Wake();
    }
    // Threads are joined before CloseSide so none of them uses a closed descriptor.
    if (station_.thread.joinable()) station_.thread.join();
    if (modules_.thread.joinable()) modules_.thread.join();
    if (watch_.joinable()) watch_.join();
    CloseSide(station_);
    CloseSide(modules_);
#ifndef _WIN32
    if (wake_ >= 0) close(wake_);
#endif
    // With wake_ at -1 a later Stop, such as the destructor's after an explicit one, closes
    // nothing twice.
    wake_ = -1;
}

void StandSim::DropStationConnection() { DropConnection(station_); }
void StandSim::DropModulesConnection() { DropConnection(modules_); }

// This only raises a flag; the serving thread resets the client at its next Receive, and the Wake
// brings that turn now.
void StandSim::DropConnection(Side& side) {
    std::lock_guard lock(side.clientMutex);
    if (!side.client) return;  // nobody connected: nothing to drop, and the next one stays
    side.dropClient = true;
    side.client->Wake();
}

void StandSim::NudgeWatch() {
    {
        // Setting the flag under watchMutex_ means WatchModules, which holds that mutex except
        // while waiting, only sees it change during a wait and never loses it.
        std::lock_guard lock(watchMutex_);
        watchNudged_ = true;
    }
    watchWake_.notify_all();
}

// Lock order is watchMutex_ then mutex_; Serve calls NudgeWatch only after releasing mutex_, so
// the two never deadlock.
void StandSim::WatchModules() {
    std::unique_lock lock(watchMutex_);
    while (running_) {
        std::optional<std::chrono::steady_clock::time_point> next;
        {
            std::lock_guard logic(mutex_);
            modulesLogic_.Expire(std::chrono::steady_clock::now());
            next = modulesLogic_.NextDeadline();
        }
        // A command may have moved the deadline meanwhile: it nudges this wait.
        auto woken = [this] { return !running_ || watchNudged_; };
        if (next)
            watchWake_.wait_until(lock, *next, woken);
        else
            watchWake_.wait(lock, woken);
        // Cleared after every wake, so only a nudge arriving after this point ends the next wait
        // early.
        watchNudged_ = false;
    }
}

void StandSim::CloseSide(Side& side) {
#ifndef _WIN32
    if (side.master >= 0) close(side.master);
    if (side.slave >= 0) close(side.slave);
#endif
    side.master = side.slave = -1;
    side.listener.reset();
    std::lock_guard lock(side.clientMutex);
    side.client.reset();
}

// False when Stop cut the sleep short, true once t is reached while running; every stoppable wait
// in the simulator goes through here.
bool StandSim::SleepUntil(std::chrono::steady_clock::time_point t) {
    std::unique_lock lock(stopMutex_);
    stopped_.wait_until(lock, t, [this] { return !running_; });
    return running_;
}

// Returns the byte count, 0 for nothing this turn (the caller loops), or -1 when stopping. A TCP
// line serves one client at a time.
long StandSim::Receive(Side& side, uint8_t* buffer, size_t size, int timeoutMs) {
    if (side.listener) {
        if (!side.client) {
            auto next = std::make_unique<platform::TcpSocket>();
            // Waits with no timeout; only a connection or Stop's Wake ends it.
            const auto r = side.listener->Accept(*next, -1);
            if (!running_) return -1;
            if (r == platform::TcpSocket::Wait::Input) {
                std::lock_guard lock(side.clientMutex);
                side.client = std::move(next);
            } else if (r == platform::TcpSocket::Wait::Error) {
                // Out of descriptors, say: the program may try again a moment later.
                SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            }
            return 0;
        }
        if (side.dropClient.exchange(false)) {
            std::lock_guard lock(side.clientMutex);
            side.client.reset();
            return 0;
        }
        switch (side.client->WaitForInput(timeoutMs)) {
            case platform::TcpSocket::Wait::Input: {
                const long n = side.client->Read(buffer, size);
                if (n >= 0) return n;
                break;
            }
            case platform::TcpSocket::Wait::Timeout:
            // Woken also comes from DropConnection; the next turn then sees dropClient.
            case platform::TcpSocket::Wait::Woken: return running_ ? 0 : -1;
            case platform::TcpSocket::Wait::Hangup:
            case platform::TcpSocket::Wait::Error: break;
        }
        // The program went away: the line waits for the next connection.
        std::lock_guard lock(side.clientMutex);
        side.client.reset();
        return running_ ? 0 : -1;
    }
#ifdef _WIN32
    return -1;
#else
    // wake_ becoming readable means Stop was called; a read of zero bytes or an error counts as
    // nothing received.
    pollfd fds[2] = {{side.master, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0) return errno == EINTR ? 0 : -1;
    if (fds[1].revents & POLLIN) return -1;
    if (!(fds[0].revents & POLLIN)) return 0;
    const ssize_t n = read(side.master, buffer, size);
    return n > 0 ? static_cast<long>(n) : 0;
#endif
}

long StandSim::Send(Side& side, const uint8_t* data, size_t size) {
    // TCP writes wait up to 1000 ms; with no client the answer is lost and -1 is returned.
    if (side.listener) return side.client ? side.client->Write(data, size, 1000) : -1;
#ifdef _WIN32
    return -1;
#else
    const ssize_t w = write(side.master, data, size);
    if (w > 0) return static_cast<long>(w);
    pollfd p{side.master, POLLOUT, 0};
    // Nothing written, for example on a full buffer: waits up to 100 ms for room and returns 0 so
    // the caller tries again.
    poll(&p, 1, 100);
    return 0;
#endif
}

// Byte k of the answer is on the program's side only when it could have crossed the line:
// (k + 1) byte times after the line was free to send it.
bool StandSim::WriteAtLineSpeed(Side& side, const std::vector<uint8_t>& out, const LineTime_T& line) {
    using Clock = std::chrono::steady_clock;
    const auto byteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(line.ByteSeconds()));
    // outFreeAt carries the end of the previous output, so answers written back to back queue on
    // the line instead of overlapping.
    const auto start = line.On() ? std::max(Clock::now(), side.outFreeAt) : Clock::now();
    size_t done = 0;
    while (done < out.size() && running_) {
        size_t due = out.size();
        if (line.On()) {
            // At 9600 baud with no parity and one stop bit a byte takes 10/9600 s, about 1.04 ms;
            // 5 ms after start, crossed is 4, so four bytes are due.
            const auto crossed = (Clock::now() - start) / byteTime;  // negative while the line is busy
            due = crossed <= 0 ? 0 : std::min(out.size(), static_cast<size_t>(crossed));
            if (due <= done) {
                if (!SleepUntil(start + byteTime * static_cast<long>(done + 1))) return false;
                continue;
            }
        }
        const long w = Send(side, out.data() + done, due - done);
        if (w < 0) break;  // nobody to answer: the rest of the answer is lost with the line
        done += static_cast<size_t>(w);
    }
    // Set to when the whole answer would have finished, even if the write was cut short.
    if (line.On()) side.outFreeAt = start + byteTime * static_cast<long>(out.size());
    return running_;
}

std::vector<uint8_t> StandSim::Noise(Side& side, const Noise_T& noise, bool station, size_t count) {
    // The modules' line seeds with seed + 1 so the two lines differ under one seed. Otherwise the
    // generator keeps running across calls, so the same seed repeats the same noise sequence.
    if (side.seededWith != noise.seed + (station ? 0 : 1)) {
        side.seededWith = noise.seed + (station ? 0 : 1);
        side.rng.seed(side.seededWith);
    }
    static constexpr char kStationStarts[] = "6KM";
    static constexpr char kModuleStarts[] = "!#$%>@~";
    std::vector<uint8_t> out(count);
    for (uint8_t& b : out) {
        // One byte in four is a start byte taken from the line's list; module noise draws again
        // whenever it gets '\r'.
        if (side.rng() % 4 == 0) {
            b = station ? kStationStarts[side.rng() % 3] : kModuleStarts[side.rng() % 7];
            continue;
        }
        do b = static_cast<uint8_t>(side.rng());
        while (!station && b == '\r');
    }
    return out;
}

// Returns Receive's timeout: -1 (wait forever) when there is no quiet noise, 0 after a stop,
// otherwise the milliseconds to the next noise byte, rounded up and at least 1.
int StandSim::QuietNoise(Side& side, const Noise_T& noise, bool station, const LineTime_T& line) {
    using Clock = std::chrono::steady_clock;
    if (noise.perSecond <= 0) {
        side.nextNoise = {};
        return -1;
    }
    // Bytes come apart at random, on average perSecond of them a second.
    auto gap = [&] {
        std::exponential_distribution<double> seconds(noise.perSecond);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds(side.rng)));
    };
    const auto now = Clock::now();
    // A default time_point means nothing is scheduled yet, so the first call only schedules.
    if (side.nextNoise == Clock::time_point{}) side.nextNoise = now + gap();
    if (now >= side.nextNoise) {
        const std::vector<uint8_t> out = Noise(side, noise, station, 1);
        // writeMutex keeps the byte from landing inside a WriteStation or an answer write.
        std::lock_guard writing(side.writeMutex);
        if (!WriteAtLineSpeed(side, out, line)) return 0;
        if (station) KeepStationOutput(out);
        // The next gap is counted from the end of this write.
        side.nextNoise = Clock::now() + gap();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(side.nextNoise - Clock::now()).count();
    return static_cast<int>(std::max<long long>(1, left + 1));
}

void StandSim::Serve(Side& side, bool station) {
    uint8_t buf[4096];
    while (running_) {
        LineTime_T line;
        Noise_T noise;
        {
            std::lock_guard lock(mutex_);
            // Copied under mutex_ each turn, so a SetScenario takes effect at the next receive.
            line = station ? stationLogic_.Scenario().stationLine : modulesLine_;
            noise = station ? stationNoise_ : modulesNoise_;
        }
        const int quiet = QuietNoise(side, noise, station, line);
        const long n = Receive(side, buf, sizeof buf, quiet);
        if (n < 0) return;
        if (n == 0) continue;

        // The pseudo-terminal hands over at once what a real line brings a byte time apart:
        // the bytes are taken when the last of them could have arrived.
        if (line.On()) {
            using Clock = std::chrono::steady_clock;
            const auto byteTime =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(line.ByteSeconds()));
            // A burst of n bytes is taken n byte times after the line is free; 10 bytes at 1.04 ms
            // finish about 10.4 ms later, after any earlier burst.
            side.inFreeAt = std::max(Clock::now(), side.inFreeAt) + byteTime * static_cast<long>(n);
            if (!SleepUntil(side.inFreeAt)) return;
        }

        std::vector<std::vector<uint8_t>> writes;
        int delayMs = 0;
        bool echo = false;
        bool split = false;
        {
            std::lock_guard lock(mutex_);
            if (station) {
                writes = stationLogic_.OnBytes(buf, static_cast<size_t>(n));
                delayMs = stationLogic_.Scenario().delayMs;
                echo = stationLogic_.Scenario().echo;
                split = stationLogic_.Scenario().splitAt > 0;
            } else {
                writes = modulesLogic_.OnBytes(buf, static_cast<size_t>(n));
            }
        }
        // A module command may have moved a deadline, so the watch thread recomputes its wait.
        if (!station) NudgeWatch();
        for (size_t i = 0; i < writes.size(); ++i) {
            // The echo goes back at once (its bytes crossed the line with the request's); answers
            // after the station's delay, and the halves of a split answer a little apart so that
            // they arrive in separate reads.
            const bool isEcho = echo && i == 0;
            if (!isEcho && delayMs > 0 &&
                !SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)))
                return;
            // Answers after the first are spaced 5 ms apart; this sleep is not cut short by Stop.
            if (split && i > (echo ? 1u : 0u)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::vector<uint8_t>& out = writes[i];
            // Noise is put before answers only, never before the echo.
            if (!isEcho && noise.before > 0) {
                std::vector<uint8_t> noisy = Noise(side, noise, station, static_cast<size_t>(noise.before));
                noisy.insert(noisy.end(), out.begin(), out.end());
                out.swap(noisy);
            }
            {
                std::lock_guard writing(side.writeMutex);
                // The echo goes out with timing off, so it neither waits for nor moves outFreeAt.
                if (!WriteAtLineSpeed(side, out, isEcho ? LineTime_T{} : line)) return;
            }
            if (station) KeepStationOutput(out);
        }
    }
}

std::vector<std::vector<uint8_t>> StandSim::StationRequests() {
    std::lock_guard lock(mutex_);
    return stationLogic_.Requests();
}

std::vector<ContactorChange_T> StandSim::ContactorChanges() {
    std::lock_guard lock(mutex_);
    return modulesLogic_.Changes();
}

std::vector<std::string> StandSim::ModuleCommands() {
    std::lock_guard lock(mutex_);
    return modulesLogic_.Commands();
}

bool StandSim::ContactorOn(int k) {
    std::lock_guard lock(mutex_);
    return modulesLogic_.ContactorOn(k);
}

// Module outputs, trips and watchdog settings are kept; only the inputs, the no-watchdog set and
// the line and noise settings change.
void StandSim::SetScenario(const Scenario_T& scenario) {
    std::lock_guard lock(mutex_);
    stationLogic_.SetScenario(scenario);
    modulesLine_ = scenario.modulesLine;
    stationNoise_ = scenario.stationNoise;
    modulesNoise_ = scenario.modulesNoise;
    modulesLogic_.SetInputs(scenario.inputs);
    modulesLogic_.SetWithoutWatchdog(scenario.withoutWatchdog);
}

std::vector<Trip_T> StandSim::ModuleTrips() {
    std::lock_guard lock(mutex_);
    return modulesLogic_.Trips();
}

bool StandSim::ModuleTripped(int module) {
    std::lock_guard lock(mutex_);
    return modulesLogic_.Tripped(module);
}

bool StandSim::ModuleWatchdogOn(int module) {
    std::lock_guard lock(mutex_);
    return modulesLogic_.WatchdogOn(module);
}

uint8_t StandSim::ModuleSafeValue(int module) {
    std::lock_guard lock(mutex_);
    return modulesLogic_.SafeValue(module);
}

uint8_t StandSim::ModuleOutputs(int module) {
    std::lock_guard lock(mutex_);
    return modulesLogic_.Outputs(module);
}

void StandSim::StickModuleOutputs(int module, uint8_t bits) {
    std::lock_guard lock(mutex_);
    modulesLogic_.StickOutputs(module, bits);
}

void StandSim::SetInputs(uint8_t nibble) {
    std::lock_guard lock(mutex_);
    modulesLogic_.SetInputs(nibble);
}

uint8_t StandSim::EepromByte(int page, uint16_t address) {
    std::lock_guard lock(mutex_);
    return stationLogic_.EepromByte(page, address);
}

void StandSim::SetEepromByte(int page, uint16_t address, uint8_t value) {
    std::lock_guard lock(mutex_);
    stationLogic_.SetEepromByte(page, address, value);
}

// Writes bytes at once, with no line timing or noise, and records them like an answer; writeMutex
// keeps them from splitting another write.
void StandSim::WriteStation(const std::vector<uint8_t>& bytes) {
    std::lock_guard writing(station_.writeMutex);
    if (station_.listener) {
        std::lock_guard lock(station_.clientMutex);
        if (station_.client) station_.client->Write(bytes.data(), bytes.size(), 1000);
    } else {
#ifndef _WIN32
        [[maybe_unused]] const ssize_t n = write(station_.master, bytes.data(), bytes.size());
#endif
    }
    KeepStationOutput(bytes);
}

// Everything sent on the station line accumulates here and is never cleared.
void StandSim::KeepStationOutput(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    stationOutput_.insert(stationOutput_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> StandSim::StationOutput() {
    std::lock_guard lock(mutex_);
    return stationOutput_;
}

}  // namespace sim
