// Arbitrary bytes on the modules' line, both ways: as answers to the program's watchdog and
// read-back exchanges, and as commands to the simulated modules. Whatever arrives, an exchange
// holds the line until it is answered or its time runs out, each piece of work ends once, and
// the simulated modules answer with whole, short replies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SimModules.h"
#include "execution/ModuleWatch.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TModuleWatch watch(data[0] % 2 ? 1500 : 0);
    switch (data[1] % 5) {
        case 0: watch.RequestSurvey(); break;
        case 1: watch.RequestReset({1, 2, 3}); break;
        case 2: watch.RequestReadBack(); break;
        case 3: watch.RequestArm({1, 2, 3}, data[1] & 0x10); break;
        default: watch.RequestDisarm({1, 3}); break;
    }
    auto now = TLineSide::Clock::now();
    bool waiting = false;  // a written exchange whose answer has not come
    auto deadline = now;
    int finished = 0;
    std::vector<uint8_t> frame;
    for (size_t i = 2; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0xFF) {  // a sender period passes
            now += std::chrono::milliseconds(30);
            const TLineSide::Turn_T t = watch.Turn(now, i % 3 == 0);
            finished += t.finished;
            if (waiting && now < deadline) Check(t.action == TLineSide::TurnAction::Hold);
            if (t.action == TLineSide::TurnAction::Write && t.bytes != std::vector<uint8_t>{'~', '*', '*', '\r'}) {
                waiting = true;
                deadline = now + watch.AnswerTimeout();
            } else if (t.action != TLineSide::TurnAction::Hold) {
                waiting = false;
            }
            continue;
        }
        frame.push_back(b);
        if (b != '\r' && frame.size() < 32) continue;
        const TLineSide::Answer_T a = watch.Answer(frame, now);
        finished += a.finished;
        if (a.taken && frame.front() != '~' && frame.front() != '$') waiting = false;
        frame.clear();
    }
    Check(finished <= 1);

    sim::SimModules modules;
    auto t = sim::SimModules::Clock::now();
    for (size_t from = 0; from < size;) {
        const size_t n = std::min<size_t>(size - from, 1 + data[from] % 16);
        for (const auto& reply : modules.OnBytes(data + from, n, t)) {
            Check(!reply.empty() && reply.back() == '\r' && reply.size() <= 16);
        }
        t += std::chrono::milliseconds(data[from]);
        modules.Expire(t);
        from += n;
    }
    return 0;
}
