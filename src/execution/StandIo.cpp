/*
 * Builds the stand's contactor switching sequences, the output commands for its modules, and the
 * staged contactor actions. TCombination holds (contactor, state) pairs with a read cursor: Set,
 * Append and Prepend reshape what is still to come, and Next hands out one pair at a time.
 * TStandIo keeps one output mask per module and returns a command only when the previous one was
 * answered, which OnReply marks. TContactorAction steps through fixed stages, each tick telling
 * the caller which combination to set or which station commands to send.
 */
#include "execution/StandIo.h"

#include "link/CommandCatalogue.h"
#include "link/StationCodec.h"

std::vector<TCombination::Pair> TCombination::Pairs(int number) {
    switch (number) {
        case 1: return {{9, 0}, {1, 0}, {11, 0}, {10, 0}, {12, 0}, {2, 0}, {8, 0}, {7, 0},
                        {6, 0}, {5, 0}, {4, 0}, {3, 0}, {13, 0}, {14, 0}, {15, 0}};
        case 2: return {{11, 0}, {10, 0}, {12, 0}, {2, 0}, {9, 0}, {8, 0}, {7, 0},
                        {6, 0}, {5, 0}, {4, 0}, {3, 0}, {13, 0}, {14, 0}, {15, 0}};
        case 3: return {{11, 0}, {10, 0}, {12, 0}, {2, 0}, {9, 0}, {8, 0}, {7, 0}, {4, 0},
                        {3, 0}, {6, 0}, {5, 0}, {1, 1}, {13, 0}, {14, 0}, {15, 0}};
        case 4: return {{1, 0}, {11, 0}, {10, 0}, {12, 0}, {2, 0}, {8, 0}, {7, 0}, {9, 1}};
        case 6: return {{11, 0}, {10, 0}, {12, 0}, {2, 0}, {8, 0}, {7, 0}, {4, 0}, {3, 0}};
        case 7: return {{1, 0}, {9, 0}, {12, 0}, {11, 0}, {10, 0}, {8, 0},
                        {7, 0}, {4, 0}, {3, 0}, {2, 0}, {5, 1}, {6, 1}};
        case 8: return {{1, 0}, {9, 0}, {12, 0}, {11, 0}, {10, 0}, {8, 0},
                        {7, 0}, {5, 0}, {4, 0}, {2, 0}, {3, 1}, {6, 0}};
        case 9: return {{1, 0}, {9, 0}, {12, 0}, {11, 0}, {10, 0}, {8, 0},
                        {7, 0}, {5, 0}, {3, 0}, {2, 0}, {4, 1}, {6, 0}};
        case 10: return {{12, 0}, {2, 1}};
        case 11: return {{2, 0}, {12, 1}};
        case 12: return {{11, 1}};
        case 13: return {{10, 1}};
        case 14: return {{8, 1}};
        case 15: return {{11, 0}, {10, 0}, {12, 0}, {2, 0}, {3, 0}, {4, 0}, {8, 0}, {7, 1}};
        case 16: return {{11, 0}, {10, 0}, {12, 0}, {2, 0}, {3, 0}, {4, 0}, {8, 0}, {7, 1}, {6, 0}};
        case 17: return {{14, 1}};
        default: return {};
    }
}

void TCombination::Set(int number) {
    number_ = number;
    pairs_ = Pairs(number);
    cursor_ = 0;
}

void TCombination::Append(int number) {
    // Drops the pairs already handed out before appending, so with 8 pairs and the cursor at 3, 5
    // remain; appending number 10 then gives 7 pairs with the cursor at 0.
    pairs_.erase(pairs_.begin(), pairs_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    cursor_ = 0;
    const std::vector<Pair> more = Pairs(number);
    pairs_.insert(pairs_.end(), more.begin(), more.end());
    number_ = number;
}

void TCombination::Prepend(const std::vector<Pair>& pairs) {
    pairs_.erase(pairs_.begin(), pairs_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    cursor_ = 0;
    pairs_.insert(pairs_.begin(), pairs.begin(), pairs.end());
}

bool TCombination::Next(Pair& pair) {
    // An empty list, as from number 5 or an unknown number, returns false on the first call.
    if (cursor_ >= pairs_.size()) return false;
    pair = pairs_[cursor_++];
    return true;
}

std::optional<std::vector<uint8_t>> TStandIo::SwitchContactor(int k, int state) {
    if (k < 1 || k > 15) return std::nullopt;
    // Five contactors per module: contactor 7 gives module 2 and bit 1 (mask value 2), and
    // contactor 15 gives module 3 and bit 4 (value 16).
    const int m = (k - 1) / 5 + 1;
    const uint16_t bit = static_cast<uint16_t>(1u << ((k - 1) % 5));
    uint16_t& mask = masks_[m - 1];
    if (state)
        mask = static_cast<uint16_t>(mask | bit);
    else
        mask = static_cast<uint16_t>(mask & ~bit);
    // A module that has not answered gets the change with the next command sent to it.
    if (!answered_) return std::nullopt;
    const std::string text = "@0" + std::to_string(m) + HexParam(mask) + "\r";
    std::vector<uint8_t> cmd(text.begin(), text.end());
    // Stays cleared until OnReply; meanwhile calls return nothing but still change the masks, and
    // the first call after the reply sends the whole mask.
    answered_ = false;
    return cmd;
}

void TStandIo::OnReply(const uint8_t* data, size_t size) {
    answered_ = true;
    // Any reply sets the answer flag; only a '>' reply of at least six bytes updates the digit and
    // nibble, and others keep the last values.
    if (size >= 6 && data[0] == '>') {
        digit_ = static_cast<uint8_t>(data[2] - '0');
        const int v = HexDigitValue(static_cast<char>(data[4]));
        // An unreadable hex digit counts as 15 and so yields 0; '3' gives 3 XOR 15 = 12.
        nibble_ = static_cast<uint8_t>((v < 0 ? 15 : v) ^ 15);
    }
}

std::string TStandIo::LogOut(const std::vector<uint8_t>& command) { return "ICP:" + BytesToHex(command, " "); }

std::string TStandIo::LogIn(const uint8_t* data, size_t size) {
    return "ICP in: " + BytesToHex(data, size, " ");
}

const char* TContactorAction::StatusText(int action) {
    switch (action) {
        case 1: return "Выключение всех контакторов";
        case 2: return "Коммутация нормального напр. пит. станции при маломощ. нагр.";
        case 3: return "Коммутация повышенного напр. пит. станции при маломощ. нагр.";
        case 4: return "Коммутация пониженного напр. пит. станции при маломощ. нагр.";
        default: return nullptr;
    }
}

TContactorAction::Tick_T TContactorAction::OnTick(int action) {
    Tick_T t;
    if (action < 1 || action > 4) {
        stage_ = 0;
        t.finished = true;
        return t;
    }
    // Indexed by action 1..4 for the stage-1 combination: action 1 sets 3, action 2 sets 7, action
    // 4 sets 9.
    static constexpr int kSecond[] = {0, 3, 7, 8, 9};
    switch (stage_) {
        case 0:
            t.setAutomatOff = true;
            t.combination = 1;
            stage_ = 1;
            break;
        case 1:
            t.combination = kSecond[action];
            stage_ = 2;
            break;
        case 2:
            // Action 1 sets no combination at this stage; the others set combination 4.
            if (action != 1) t.combination = 4;
            stage_ = 3;
            break;
        case 3:
            t.stationCommands = 2;
            stage_ = 4;
            break;
        // A tick at stage 4 ends the action and rewinds, so action 3 runs as combination 1 with
        // the automat-off flag, then 8, then 4, then two station commands, then finished.
        default:
            stage_ = 0;
            t.finished = true;
            break;
    }
    return t;
}
