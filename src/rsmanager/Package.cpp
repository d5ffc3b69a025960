/*
 * Cuts port bytes into messages. The base class feeds each byte to the framer's ParseByte, builds
 * the current frame in frame_, and has Complete move finished frames into the messages_ queue,
 * which PopMessage drains in order. AddData stops at the first completed or dropped frame and
 * keeps the rest as the tail, while PutAll parses to the end of the block. The station framer
 * keeps every byte since a start byte in held_, so a refused length or a failed check hands the
 * bytes behind that start back to Scan. The DCON framer restarts its reply at each start character
 * and ends it at a carriage return.
 */
#include "rsmanager/Package.h"

TPackage::TPackage() { Initialise(); }

void TPackage::Initialise() {
    verdict_ = kInitial;
    frame_.clear();
    tail_.clear();
    messages_.clear();
    maxLength_ = 250;
}

size_t TPackage::ParseUntilStop(const uint8_t* data, size_t size, bool& stopped) {
    stopped = false;
    for (size_t i = 0; i < size; ++i) {
        // The test runs before the byte is parsed, so a frame can reach maxLength_ + 1 bytes
        // before the next byte drops it.
        if (frame_.size() > static_cast<size_t>(maxLength_)) {
            // An overlong frame is dropped; the byte that found it is not parsed.
            Reset();
            frame_.clear();
            stopped = true;
            return i + 1;
        }
        const uint8_t result = ParseByte(data[i]);
        // Record latches kRejected: once a rejection is seen, the verdict keeps it until
        // Initialise, even through later complete frames.
        Record(result);
        if (result == kComplete) {
            stopped = true;
            return i + 1;
        }
    }
    return size;
}

void TPackage::AddData(const uint8_t* data, size_t size) {
    tail_.clear();
    bool stopped = false;
    const size_t used = ParseUntilStop(data, size, stopped);
    tail_.assign(data + used, data + size);
}

int TPackage::Put(const uint8_t* data, size_t size) {
    AddData(data, size);
    return Count();
}

int TPackage::PutAll(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        bool stopped = false;
        // Each pass uses at least one byte while any remain, so the loop ends, and nothing is left
        // for a tail.
        pos += ParseUntilStop(data + pos, size - pos, stopped);
    }
    tail_.clear();
    return Count();
}

Message_T TPackage::PopMessage() {
    // An empty queue yields a default message: no data, status msgErr.
    if (messages_.empty()) return {};
    Message_T m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

void TPackage::Clear() {
    frame_.clear();
    tail_.clear();
    Reset();
    messages_.clear();
}

void TPackage::Complete(uint8_t result) {
    // An empty frame is never queued, so a rejection with nothing collected leaves no journal
    // entry.
    if (result == kComplete && !frame_.empty())
        messages_.push_back(Message_T{frame_, msgOk});
    else if (result == kRejected && keepRejected_ && !frame_.empty())
        messages_.push_back(Message_T{frame_, msgErr});
}

void TPackageJoinHole::AddData(const uint8_t* data, size_t size) {
    if (size > 0) messages_.push_back(Message_T{std::vector<uint8_t>(data, data + size), msgOk});
}

int TPackageJoinHole::PutAll(const uint8_t* data, size_t size) {
    AddData(data, size);
    return Count();
}

uint16_t TCrc::Crc16(const uint8_t* data, size_t size, const TCrcModel_T& model) {
    // Only the width, the polynomial and the zero start take part, as in the station's firmware.
    const uint32_t top = 1u << (model.width - 1);
    // For width 16 the mask is 0xFFFF, so the cast on return loses no bits.
    const uint32_t mask = model.width >= 32 ? 0xFFFFFFFFu : (1u << model.width) - 1;
    uint32_t reg = 0;
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters the register's top eight bits (at width 16, 0x4B becomes 0x4B00), then
        // eight shifts apply the polynomial whenever the top bit is set.
        reg ^= static_cast<uint32_t>(data[i]) << (model.width - 8);
        for (int b = 0; b < 8; ++b) reg = (reg & top) ? (reg << 1) ^ model.polynomial : reg << 1;
        reg &= mask;
    }
    return static_cast<uint16_t>(reg);
}

void TPackageJoinVoltar::Reset() {
    start_ = lengthHigh_ = lengthLow_ = 0;
    length_ = 0;
    receivedCheck_ = 0;
    state_ = 0;
    dataCount_ = 0;
    // held_ is emptied here too, so any bytes to look at again must be copied out of it before a
    // Reset.
    held_.clear();
}

uint8_t TPackageJoinVoltar::ParseByte(uint8_t byte) {
    replay_.clear();
    const uint8_t r = Step(byte, replay_);
    if (replay_.empty()) return r;
    // If a frame completes among the bytes given back, that outranks the refusal, so
    // ParseUntilStop sees kComplete and stops.
    const uint8_t again = Scan(std::move(replay_));
    replay_ = {};
    return again == kComplete ? kComplete : (r == kRejected ? kRejected : again);
}

uint8_t TPackageJoinVoltar::Scan(std::vector<uint8_t> bytes) {
    // Bytes are taken from the back of `todo`, which holds them in reverse order.
    std::vector<uint8_t> todo(bytes.rbegin(), bytes.rend());
    std::vector<uint8_t> replay;
    uint8_t result = kNothing;
    while (!todo.empty()) {
        const uint8_t b = todo.back();
        todo.pop_back();
        replay.clear();
        const uint8_t r = Step(b, replay);
        // kComplete beats kRejected in either order; a rejection is kept only while nothing else
        // has been found.
        if (r == kComplete || (r == kRejected && result == kNothing)) result = r;
        // Bytes given back go on in reverse, so they are taken before the rest: scanning {A, B},
        // where A's step gives back {x, y}, takes x, y, then B.
        todo.insert(todo.end(), replay.rbegin(), replay.rend());
    }
    return result;
}

int TPackageJoinVoltar::Stall() {
    // With only the start byte held, nothing stands behind it to scan again.
    if (held_.size() > 1) {
        std::vector<uint8_t> behind(held_.begin() + 1, held_.end());
        frame_.clear();
        Reset();
        Record(Scan(std::move(behind)));
    } else {
        frame_.clear();
        Reset();
    }
    return Count();
}

uint8_t TPackageJoinVoltar::Step(uint8_t byte, std::vector<uint8_t>& replay) {
    // In state 0 the start byte enters held_ through its own case, so it is not pushed twice.
    if (state_ != 0) held_.push_back(byte);
    // A refused start: scanning goes on from the byte after it.
    auto refuse = [&] {
        replay.assign(held_.begin() + 1, held_.end());
        held_.clear();
    };
    switch (state_) {
        case 0:
            if (byte == 0x36 || byte == 0x4B || byte == 0x4D) {
                start_ = byte;
                held_.assign({byte});
                state_ = 1;
            }
            return kNothing;
        case 1:
            lengthHigh_ = byte;
            state_ = 2;
            return kNothing;
        case 2:
            lengthLow_ = byte;
            length_ = static_cast<uint16_t>(lengthHigh_ * 256 + lengthLow_);
            // A frame that could not fit the largest frame is refused here rather than dropped
            // at its overflow, so that the bytes it swallowed are scanned again.
            if (length_ + 4 <= maxLength_) {
                frame_.assign({start_, lengthHigh_, lengthLow_});
                state_ = 3;
            } else {
                // For example, start 0x4B then length bytes 0xFF 0xFF give 65535 + 4 > 250; the
                // two 0xFF are scanned again from state 0, where neither is a start byte.
                refuse();
                Reset();
            }
            return kNothing;
        case 3:
            // At least one data byte is always taken, so a length of 0 reads as 1.
            frame_.push_back(byte);
            if (++dataCount_ >= length_) state_ = 4;
            return kNothing;
        case 4:
            frame_.push_back(byte);
            receivedCheck_ = static_cast<uint16_t>(byte << 8);
            state_ = 5;
            return kNothing;
        case 5: {
            frame_.push_back(byte);
            receivedCheck_ |= byte;
            const uint16_t check = crc_.Crc16(frame_.data(), frame_.size() - 2);
            const bool ok = check == receivedCheck_;
            // refuse runs before EndFrame, whose Reset empties held_, so the bytes behind the
            // start are still there to give back.
            if (!ok) refuse();
            state_ = 0;
            return EndFrame(ok ? kComplete : kRejected);
        }
        default: return kNothing;
    }
}

uint8_t TPackageJoinIcpcon::ParseByte(uint8_t byte) {
    const bool start = byte == '!' || byte == '#' || byte == '$' || byte == '%' || byte == '>' || byte == '@' ||
                       byte == '~';
    if (state_ == kWaiting) {
        if (start) {
            frame_.push_back(byte);
            state_ = kCollecting;
        }
        return kNothing;
    }
    if (start) {
        // What came before was noise: the journal sees it refused, the reply begins here.
        Complete(kRejected);
        frame_.assign({byte});
        // The state stays collecting, with the new start character as the reply's first byte.
        return kRejected;
    }
    frame_.push_back(byte);
    // A reply over maxReplyLength_ bytes (20 by default) is dropped, and the framer waits for a
    // new start character.
    if (static_cast<int32_t>(frame_.size()) > maxReplyLength_) {
        Complete(kRejected);
        frame_.clear();
        Reset();
        return kRejected;
    }
    if (byte == '\r') return EndFrame(kComplete);
    return kNothing;
}
