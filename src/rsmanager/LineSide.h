#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// Traffic of the owner's own on a line beside the queued messages: the sender thread offers it
// each of its periods, the receiver thread offers it each frame first. It may only use periods
// in which the line is quiet, so the queued messages keep their bytes and their order, and an
// exchange it starts never meets one of theirs on a half-duplex line.
class TLineSide {
public:
    using Clock = std::chrono::steady_clock;

    enum class TurnAction {
        Pass,   // the queued message (if any) goes as usual
        Hold,   // an exchange of the side's waits for its answer: nothing goes in this period
        Write,  // `bytes` go now, in place of the queued message
    };
    struct Turn_T {
        TurnAction action = TurnAction::Pass;
        std::vector<uint8_t> bytes;
        bool finished = false;  // a piece of work the owner asked for ended (its answer timed out)
    };
    struct Answer_T {
        bool taken = false;     // the frame belonged to the side and goes no further
        bool finished = false;  // with it, a piece of work the owner asked for ended
    };

    virtual ~TLineSide() = default;
    // The sender's period; `queued` says whether the send queue holds a message.
    virtual Turn_T Turn(Clock::time_point now, bool queued) = 0;
    // A complete frame cut from the input.
    virtual Answer_T Answer(const std::vector<uint8_t>& frame, Clock::time_point now) = 0;
};
