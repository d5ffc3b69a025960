/*
 * Reads a scenario INI file into a Scenario_T. Each key is read with the field's current value as
 * its default, so whatever the file leaves out keeps what the struct already held. Hex-text keys
 * go through HexTextToBytes, and [answers] lines map a one-byte code to replacement data bytes.
 * The first bad value stops the load with a message in error, but fields read before it stay
 * changed. The line and noise settings of both sections are read last, in that order.
 */
#include "SimScenario.h"

#include <cstdlib>

#include "link/CommandCatalogue.h"
#include "link/StationCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace sim {

// Forwards to the codec's ReplyDataLength.
size_t AnswerDataLength(uint8_t code) { return ReplyDataLength(code); }

namespace {

// "parity" is none, even or odd (or N, E, O); "stop_bits" 1 or 2.
bool ReadLine(const platform::IniFile& ini, const std::string& section, LineTime_T& line, std::string& error) {
    // A missing key keeps the value the struct already holds.
    line.baud = ini.ReadInteger(section, "baud", line.baud);
    // Even and odd both just set parity: ByteSeconds only counts whether a parity bit exists.
    const std::string parity = ini.ReadString(section, "parity", line.parity ? "even" : "none");
    if (parity == "none" || parity == "N" || parity == "n") {
        line.parity = false;
    } else if (parity == "even" || parity == "odd" || parity == "E" || parity == "O" || parity == "e" || parity == "o") {
        line.parity = true;
    } else {
        error = "[" + section + "] parity=" + parity + ": нужно none, even или odd";
        return false;
    }
    line.stopBits = ini.ReadInteger(section, "stop_bits", line.stopBits);
    // Baud 0 is allowed and turns line timing off.
    if (line.baud < 0 || (line.stopBits != 1 && line.stopBits != 2)) {
        error = "[" + section + "]: скорость не может быть отрицательной, стоповых битов 1 или 2";
        return false;
    }
    return true;
}

// noise_per_second may be fractional, so it is read as text and parsed with strtod.
bool ReadNoise(const platform::IniFile& ini, const std::string& section, Noise_T& noise, std::string& error) {
    noise.before = ini.ReadInteger(section, "noise_before", noise.before);
    const std::string rate = ini.ReadString(section, "noise_per_second", "");
    if (!rate.empty()) {
        char* end = nullptr;
        noise.perSecond = std::strtod(rate.c_str(), &end);
        // Refuses text with nothing parsed or with trailing characters ("2.5/s"), NaN (which fails
        // the >= 0 test), negatives and rates above 10000; "2.5" passes.
        if (end == rate.c_str() || *end != '\0' || !(noise.perSecond >= 0) || noise.perSecond > 10000) {
            error = "[" + section + "] noise_per_second=" + rate + ": нужно число байтов в секунду от 0 до 10000";
            return false;
        }
    }
    // The seed travels through an int, so a negative value in the file wraps to a large unsigned
    // seed.
    noise.seed = static_cast<uint32_t>(ini.ReadInteger(section, "noise_seed", static_cast<int>(noise.seed)));
    // The range is checked after the value has already been stored.
    if (noise.before < 0 || noise.before > 1000) {
        error = "[" + section + "] noise_before: нужно от 0 до 1000 байтов";
        return false;
    }
    return true;
}

}  // namespace

bool LoadScenario(const std::string& path, Scenario_T& s, std::string& error) {
    platform::IniFile ini;
    // Both an unreadable existing path and an absent one make the load fail; only the message
    // differs.
    if (!ini.Load(path)) {
        if (platform::IsRegularFile(path) || platform::IsDirectory(path)) {
            error = "Не удалось прочитать сценарий " + path;
            return false;
        }
        error = "Сценарий " + path + " не найден";
        return false;
    }
    s.echo = ini.ReadInteger("station", "echo", s.echo) != 0;
    s.delayMs = ini.ReadInteger("station", "delay_ms", s.delayMs);
    s.silent = ini.ReadInteger("station", "silent", s.silent) != 0;
    s.badCrc = ini.ReadInteger("station", "bad_crc", s.badCrc) != 0;
    s.garbage = HexTextToBytes(ini.ReadString("station", "garbage", ""));
    s.splitAt = ini.ReadInteger("station", "split_at", s.splitAt);
    s.twoFrames = ini.ReadInteger("station", "two_frames", s.twoFrames) != 0;
    s.i2cFail = ini.ReadInteger("station", "i2c_fail", s.i2cFail) != 0;
    const auto silentBlock = HexTextToBytes(ini.ReadString("station", "silent_block", ""));
    if (silentBlock.size() == 1) s.silentBlock = silentBlock[0];
    // Two bytes form a big-endian address: "00 40" gives 0x0040. Empty text keeps the previous
    // value.
    if (silentBlock.size() == 2) s.silentBlock = silentBlock[0] << 8 | silentBlock[1];
    if (silentBlock.size() > 2) {
        error = "[station] silent_block: нужен адрес ПЗУ, например 00 40";
        return false;
    }
    s.silentBlockTimes = ini.ReadInteger("station", "silent_block_times", s.silentBlockTimes);
    s.clearAfterPolls = ini.ReadInteger("station", "clear_after_polls", s.clearAfterPolls);
    // The cast keeps only the low eight bits: 0x180 becomes 0x80.
    s.scale = static_cast<uint8_t>(ini.ReadInteger("station", "scale", s.scale));
    s.logicalNumber = static_cast<uint16_t>(ini.ReadInteger("station", "logical_number", s.logicalNumber));
    s.eepromVersion = ini.ReadInteger("station", "eeprom_version", s.eepromVersion);
    const auto versions = HexTextToBytes(ini.ReadString("station", "versions", ""));
    // Only exactly four bytes replace the versions; any other count is ignored without an error.
    if (versions.size() == 4) s.versions = versions;
    // Lines without '=' or whose code is not a single byte are skipped; a later line for the same
    // code replaces an earlier one.
    for (const std::string& line : ini.ReadSectionLines("answers")) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const auto code = HexTextToBytes(line.substr(0, eq));
        if (code.size() == 1) s.answers[code[0]] = HexTextToBytes(line.substr(eq + 1));
    }
    s.inputs = static_cast<uint8_t>(ini.ReadInteger("modules", "inputs", s.inputs) & 0x0F);
    // "no_watchdog=03" or "1, 3": module numbers.
    const std::string without = ini.ReadString("modules", "no_watchdog", "");
    // Decimal numbers separated by spaces, commas or tabs: "1, 3" gives {1, 3}, "03" gives 3, and
    // "4" or "1;3" is an error. Numbers are added to the existing set and never removed.
    for (size_t i = 0; i < without.size();) {
        if (without[i] < '0' || without[i] > '9') {
            if (without[i] != ' ' && without[i] != ',' && without[i] != '\t') {
                error = "[modules] no_watchdog=" + without + ": нужны номера модулей 1..3";
                return false;
            }
            ++i;
            continue;
        }
        int m = 0;
        while (i < without.size() && without[i] >= '0' && without[i] <= '9') m = m * 10 + (without[i++] - '0');
        if (m < 1 || m > 3) {
            error = "[modules] no_watchdog=" + without + ": нужны номера модулей 1..3";
            return false;
        }
        s.withoutWatchdog.insert(m);
    }
    // && stops at the first failure, so error holds that one's message and later settings stay
    // unread.
    return ReadLine(ini, "station", s.stationLine, error) && ReadLine(ini, "modules", s.modulesLine, error) &&
           ReadNoise(ini, "station", s.stationNoise, error) && ReadNoise(ini, "modules", s.modulesNoise, error);
}

}  // namespace sim
