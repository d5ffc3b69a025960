#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/SerialPort.h"
#include "support/Pty.h"

namespace {

struct Pair {
    std::string nearPort, farPort;
    bool taken = false;
};

std::mutex poolMutex;

std::vector<Pair>& Pool() {
    static std::vector<Pair> pool = [] {
        std::vector<Pair> pairs;
        const char* env = std::getenv("STAND_COM_PAIRS");
        std::stringstream list(env ? env : "");
        std::string item;
        while (std::getline(list, item, ',')) {
            const size_t colon = item.find(':');
            if (colon != std::string::npos)
                pairs.push_back({item.substr(0, colon), item.substr(colon + 1)});
        }
        return pairs;
    }();
    return pool;
}

}  // namespace

// CTest runs test programs side by side, and every one of them takes its pairs from the same
// list: a named mutex per pair, shared by all processes of the Wine prefix, keeps each pair to
// one test at a time. A test program that dies leaves its mutexes abandoned, which the next
// waiter is given.
struct Pty::Far {
    platform::SerialPort port;
    size_t pair = 0;
    HANDLE held = nullptr;
};

namespace {

HANDLE PairMutex(const Pair& pair) {
    const std::string name = "Local\\stand-test-com-pair-" + pair.farPort;
    return CreateMutexA(nullptr, FALSE, name.c_str());
}

void Release(HANDLE& held) {
    if (!held) return;
    ReleaseMutex(held);
    CloseHandle(held);
    held = nullptr;
}

}  // namespace

Pty::Pty() {
    std::lock_guard<std::mutex> g(poolMutex);
    auto& pool = Pool();
    // A free pair of this process that no other test program holds; when all are held
    // elsewhere, the first one freed.
    std::vector<size_t> candidates;
    std::vector<HANDLE> mutexes;
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].taken) continue;
        HANDLE m = PairMutex(pool[i]);
        if (!m) continue;
        candidates.push_back(i);
        mutexes.push_back(m);
    }
    size_t chosen = candidates.size();
    if (!mutexes.empty()) {
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(mutexes.size()), mutexes.data(), FALSE, 300000);
        if (r < WAIT_OBJECT_0 + mutexes.size())
            chosen = r - WAIT_OBJECT_0;
        else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + mutexes.size())
            chosen = r - WAIT_ABANDONED_0;
    }
    for (size_t k = 0; k < mutexes.size(); ++k)
        if (k != chosen) CloseHandle(mutexes[k]);
    if (chosen < candidates.size()) {
        const size_t i = candidates[chosen];
        far_ = std::make_unique<Far>();
        far_->pair = i;
        far_->held = mutexes[chosen];
        if (!far_->port.Open(pool[i].farPort) || !far_->port.Configure({9600, 8, 0, 0})) {
            ADD_FAILURE() << "the far port " << pool[i].farPort << " does not open: "
                          << platform::SerialPort::ErrorText(far_->port.LastError());
            Release(far_->held);
            far_.reset();
            return;
        }
        pool[i].taken = true;
        slavePath_ = pool[i].nearPort;
        return;
    }
    ADD_FAILURE() << "no COM pair of STAND_COM_PAIRS came free";
}

Pty::~Pty() {
    if (!far_) return;
    far_->port.Close();
    std::lock_guard<std::mutex> g(poolMutex);
    Pool()[far_->pair].taken = false;
    Release(far_->held);
}

void Pty::Write(const std::vector<uint8_t>& bytes) {
    if (!far_ || !far_->port.IsOpen()) return;
    if (far_->port.Write(bytes.data(), bytes.size(), 2000) != static_cast<long>(bytes.size()))
        ADD_FAILURE() << "far port write stalled";
}

std::vector<uint8_t> Pty::Read(size_t want, std::chrono::milliseconds within) {
    std::vector<uint8_t> out;
    if (!far_ || !far_->port.IsOpen()) return out;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (out.size() < want) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        if (far_->port.WaitForInput(static_cast<int>(left)) != platform::SerialPort::Wait::Input)
            break;
        uint8_t buf[4096];
        const long n = far_->port.Read(buf, sizeof buf);
        if (n < 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// The null-modem stays up: the near port does not see a hang-up here.
void Pty::CloseMaster() {
    if (far_) far_->port.Close();
}

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
