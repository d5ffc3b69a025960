/*
 * Tests the stand simulator piece by piece. SimStation takes request packets built from catalogue
 * hex text, and its writes are fed to the program's own reply reader. SimModules answers ASCII
 * lines and logs contactor changes and watchdog trips against a clock passed in by the caller.
 * LoadScenario turns ini text into the Scenario_T that drives faults, line speeds and noise.
 * StandSim puts both behind pseudo-terminals or TCP listeners, and the tests reach it through
 * platform::SerialPort as the program would, checking timing and noise on the wire; the last test
 * runs the built simulator program itself.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "SimModules.h"
#include "SimScenario.h"
#include "SimStation.h"
#include "StandSim.h"
#include "link/CommandCatalogue.h"
#include "link/StationCodec.h"
#include "platform/SerialPort.h"
#include "rsmanager/PackageJoin.h"
#include "support/TempDir.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// Only the packet's bytes are used; the text is hex, as the command catalogue writes it.
Bytes Request(const std::string& text) { return BuildRequestPacket(text).bytes; }

// What the program's reply reader makes of everything the station wrote back.
std::vector<TReplyReader::Read_T> ReadAll(const std::vector<Bytes>& writes, bool replyDone = true) {
    // One reader serves all the writes, so a frame split over two writes, as the splitAt case
    // makes, is joined; results of Nothing are dropped, so out holds only frames and errors.
    TReplyReader reader;
    reader.SetReplyDone(replyDone);
    std::vector<TReplyReader::Read_T> out;
    for (const Bytes& w : writes) {
        const auto r = reader.Read(w.data(), w.size());
        if (r.result != TReplyReader::Result::Nothing) out.push_back(r);
    }
    return out;
}

uint8_t AnswerCode(sim::SimStation& s, const std::string& text) {
    const Bytes req = Request(text);
    const auto writes = s.OnBytes(req.data(), req.size());
    const auto reads = ReadAll(writes);
    EXPECT_EQ(reads.size(), 1u) << text;
    // Returns 0 after the failed expectation, so a missing or doubled answer never reads past the
    // vector; 0 also differs from every code these tests compare with.
    if (reads.size() != 1) return 0;
    EXPECT_EQ(reads[0].result, TReplyReader::Result::Frame) << text;
    return reads[0].code;
}

}  // namespace

TEST(SimStation, EveryRequestGetsItsAnswerCodeThatTheCodecAccepts) {
    sim::SimStation s;
    // Nineteen requests, each with the answer code the simulator must give; the last is written
    // out by hand rather than taken from the catalogue.
    const std::vector<std::pair<std::string, uint8_t>> table = {
        {cmd::kState, 0x73},          {cmd::kPassport, 0x7F},        {cmd::kReadSetpoints, 0x7A},
        {cmd::kRotationSpeed, 0x68},  {cmd::kPowerOff, 0x2F},        {cmd::kSoftReset, 0x7E},
        {cmd::kB1, 0xEF},             {cmd::kConverterParams, 0xE1}, {cmd::kServiceCentral, 0xE1},
        {cmd::kServiceSwitch, 0xE9},  {cmd::kServiceRegulator, 0xEB}, {cmd::kServiceMeter, 0xE3},
        {cmd::kMeasure, 0x7C},        {cmd::kScale, 0xE5},           {cmd::kService033B, 0xED},
        {cmd::kEepromRead40[2], 0x1A}, {cmd::kEepromWriteFF[0], 0x1A}, {cmd::kSwitchTest, 0xE7},
        {"00 0a 19 01 2c 07 03 07 e0 0e 05", 0x68},
    };
    for (const auto& [text, code] : table) EXPECT_EQ(AnswerCode(s, text), code) << text;
    // Requests() logs each request that arrived, so after the loop it holds exactly one per row.
    EXPECT_EQ(s.Requests().size(), table.size());
}

TEST(SimStation, AnswersCarryTheDataLengthsTheProgramDecodes) {
    sim::SimStation s;
    for (const char* text : {cmd::kState, cmd::kReadSetpoints, cmd::kMeasure, cmd::kPassport,
                             cmd::kServiceCentral, cmd::kServiceMeter, cmd::kScale,
                             cmd::kServiceSwitch, cmd::kServiceRegulator, cmd::kService033B, cmd::kB1}) {
        const Bytes req = Request(text);
        const Bytes answer = s.OnBytes(req.data(), req.size()).at(0);
        // The byte after 4D 00 counts the code and the data: the 35-byte state answer carries
        // 0x1E, 30 = 29 data bytes + 1, so minus one it must equal what sim::AnswerDataLength
        // gives for that code.
        EXPECT_EQ(answer[2] - 1u, sim::AnswerDataLength(answer[3])) << text;
    }
}

TEST(SimStation, WrittenValuesComeBackInLaterAnswers) {
    sim::SimStation s;
    // A fixed clock makes the encoded date the same on every run.
    const std::string setpoints =
        SetpointCommand({3000, 1, 0, 380, 2}, [] { return LocalDateTime_T{2026, 12, 7, 20, 5, 0}; });
    EXPECT_EQ(AnswerCode(s, setpoints), 0x68);
    Bytes req = Request(cmd::kReadSetpoints);
    Bytes answer = s.OnBytes(req.data(), req.size()).at(0);
    // Bytes 4 to 17 of the read-back, past the four header bytes, must be the values the setpoint
    // command wrote, its date included.
    EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 18),
              HexTextToBytes("0B B8 01 14 05 07 0C 07 EA 00 01 7C 00 02"));

    // This answer is not checked, only its effect on the passport read after it.
    AnswerCode(s, "00  09 19 01 2C 07 03 07 E0 0E 05");
    req = Request(cmd::kPassport);
    answer = s.OnBytes(req.data(), req.size()).at(0);
    EXPECT_EQ(answer[4], 0x01);
    EXPECT_EQ(answer[5], 0x2C);
    EXPECT_EQ(Bytes(answer.begin() + 10, answer.begin() + 16), HexTextToBytes("07 03 07 E0 0E 05"));
}

TEST(SimStation, EepromReadsWhatWasWrittenAndFailsOnRequest) {
    sim::SimStation s;
    // Writes 12 34 starting at 0x0100 of page 2, as EepromByte confirms below; the answer repeats
    // the request after its code.
    Bytes req = Request("00 07 15 a4 01 00 02 12 34");
    Bytes answer = s.OnBytes(req.data(), req.size()).at(0);
    EXPECT_EQ(Bytes(answer.begin() + 3, answer.end() - 2), HexTextToBytes("1A A4 01 00 02 12 34"));
    // Reading three bytes gives back the two that were written, then FF for the third, which was
    // never written.
    req = Request("00 05 10 a4 01 00 03");
    answer = s.OnBytes(req.data(), req.size()).at(0);
    EXPECT_EQ(Bytes(answer.begin() + 3, answer.end() - 2), HexTextToBytes("1A A4 01 00 03 12 34 FF"));
    EXPECT_EQ(s.EepromByte(2, 0x0100), 0x12);

    sim::Scenario_T broken;
    broken.i2cFail = true;
    // The same read with i2cFail set gets a different code instead of the data.
    s.SetScenario(broken);
    EXPECT_EQ(AnswerCode(s, "00 05 10 a4 01 00 03"), 0x0B);
}

// The silent block is lost as many times as the scenario says, written by none of those
// requests, and answered from then on; other blocks are not touched.
TEST(SimStation, TheSilentBlockGoesUnansweredTheGivenTimes) {
    TempDir dir;
    sim::Scenario_T scenario;
    std::string error;
    // silent_block's two hex bytes give the address 0x40; three bytes are refused.
    ASSERT_TRUE(sim::LoadScenario(dir.Write("s.ini", "[station]\nsilent_block=00 40\nsilent_block_times=2\n"),
                                  scenario, error)) << error;
    EXPECT_EQ(scenario.silentBlock, 0x40);
    EXPECT_FALSE(sim::LoadScenario(dir.Write("bad.ini", "[station]\nsilent_block=01 02 03\n"), scenario, error));
    sim::SimStation s(scenario);
    const Bytes write40 = Request("00 06 15 a0 00 40 01 5a");
    // Each of the two lost tries gets no write at all, not even an error.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.OnBytes(write40.data(), write40.size()).empty()) << i;
    EXPECT_EQ(s.EepromByte(0, 0x40), 0xFF);
    // Another block is answered at once, and the third try at 0x40 is both answered and written.
    EXPECT_EQ(AnswerCode(s, "00 06 15 a0 00 00 01 11"), 0x1A);
    EXPECT_EQ(AnswerCode(s, "00 06 15 a0 00 40 01 5a"), 0x1A);
    EXPECT_EQ(s.EepromByte(0, 0x40), 0x5A);
    s.SetScenario(scenario);  // a new scenario loses the block again
    const Bytes read40 = Request("00 05 10 a0 00 40 01");
    // After the reset the block is lost for reads too, not only writes.
    EXPECT_TRUE(s.OnBytes(read40.data(), read40.size()).empty());
}

TEST(SimStation, ClearingEndsWith77AfterTheGivenPolls) {
    sim::Scenario_T sc;
    // With clearAfterPolls = 3, the first two state polls answer normally. The third answers with
    // code 0x77 and clears page 1, while page 0 keeps its byte. The fourth is back to 0x73.
    sc.clearAfterPolls = 3;
    sim::SimStation s(sc);
    s.SetEepromByte(0, 5, 0x11);
    s.SetEepromByte(1, 5, 0x22);
    EXPECT_EQ(AnswerCode(s, cmd::kState), 0x73);
    EXPECT_EQ(AnswerCode(s, cmd::kState), 0x73);
    const Bytes req = Request(cmd::kState);
    const Bytes answer = s.OnBytes(req.data(), req.size()).at(0);
    EXPECT_EQ(Bytes(answer.begin() + 3, answer.end() - 2), (Bytes{0x77, 0x4D}));
    EXPECT_EQ(s.EepromByte(0, 5), 0x11);  // page A0 is not cleared
    EXPECT_EQ(s.EepromByte(1, 5), 0x00);
    EXPECT_EQ(AnswerCode(s, cmd::kState), 0x73);
}

TEST(SimStation, LineFaultsAsTheScenarioAsks) {
    const Bytes req = Request(cmd::kState);
    {
        sim::Scenario_T sc;
        sc.echo = true;
        sim::SimStation s(sc);
        const auto writes = s.OnBytes(req.data(), req.size());
        // Two writes: the echo, then the answer.
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], req);  // the echo, trailer included, as a real line returns it
    }
    {
        sim::Scenario_T sc;
        sc.badCrc = true;
        sim::SimStation s(sc);
        // The reader reports the bad checksum rather than dropping the frame silently.
        const auto reads = ReadAll(s.OnBytes(req.data(), req.size()));
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].result, TReplyReader::Result::ChecksumError);
    }
    {
        sim::Scenario_T sc;
        sc.garbage = {0x12, 0x34};
        // splitAt = 4 cuts the first write after four bytes: the two garbage bytes and the first
        // two bytes of the answer. The reader skips the garbage and joins the rest.
        sc.splitAt = 4;
        sim::SimStation s(sc);
        const auto writes = s.OnBytes(req.data(), req.size());
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], (Bytes{0x12, 0x34, 0x4D, 0x00}));
        const auto reads = ReadAll(writes);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].code, 0x73);
    }
    {
        sim::Scenario_T sc;
        sc.twoFrames = true;
        sim::SimStation s(sc);
        const auto writes = s.OnBytes(req.data(), req.size());
        ASSERT_EQ(writes.size(), 1u);
        ASSERT_EQ(writes[0].size(), 2 * 35u);  // 4D 00 1E 73, 29 data bytes, CRC; twice
        EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 35),
                  Bytes(writes[0].begin() + 35, writes[0].end()));
    }
    {
        sim::Scenario_T sc;
        sc.silent = true;
        sim::SimStation s(sc);
        // A silent station writes nothing at all.
        EXPECT_TRUE(s.OnBytes(req.data(), req.size()).empty());
    }
}

TEST(SimStation, RequestsAreAssembledAcrossWritesAndBadOnesIgnored) {
    sim::SimStation s;
    Bytes req = Request(cmd::kState);
    // Three bytes are not yet a whole request, so nothing is answered until the rest arrives.
    EXPECT_TRUE(s.OnBytes(req.data(), 3).empty());
    EXPECT_EQ(s.OnBytes(req.data() + 3, req.size() - 3).size(), 1u);
    // With one bit flipped the packet is not answered, and BadRequests counts it.
    req[4] ^= 1;
    EXPECT_TRUE(s.OnBytes(req.data(), req.size()).empty());
    EXPECT_EQ(s.BadRequests(), 1);
    // Every byte could begin a packet, so the parser must keep dropping starts that lead nowhere
    // and still answer nothing.
    const Bytes noise(5000, 0x4D);  // start bytes everywhere, never a valid packet
    EXPECT_TRUE(s.OnBytes(noise.data(), noise.size()).empty());
}

TEST(SimModules, OutputCommandsSwitchContactorsInOrderAndReadsReportInputs) {
    sim::SimModules m;
    // send gives the first write as text, or an empty string when the module stayed silent.
    auto send = [&](const std::string& s) {
        const auto r = m.OnBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return r.empty() ? std::string() : std::string(r[0].begin(), r[0].end());
    };
    EXPECT_EQ(send("@0202\r"), ">\r");  // contactor 7 on
    EXPECT_EQ(send("@0111\r"), ">\r");  // contactors 1 and 5 on
    EXPECT_EQ(send("@0210\r"), ">\r");  // 7 off, 10 on
    EXPECT_TRUE(m.ContactorOn(1));
    EXPECT_TRUE(m.ContactorOn(5));
    EXPECT_FALSE(m.ContactorOn(7));
    EXPECT_TRUE(m.ContactorOn(10));
    // Changes() lists each switch in the order it happened, including 7 going off, which
    // ContactorOn alone could not show.
    const std::vector<std::pair<int, bool>> expected = {{7, true}, {1, true}, {5, true}, {7, false}, {10, true}};
    ASSERT_EQ(m.Changes().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.Changes()[i].contactor, expected[i].first);
        EXPECT_EQ(m.Changes()[i].on, expected[i].second);
    }
    m.SetInputs(0x1);
    EXPECT_EQ(send("@03\r"), ">000E\r");  // the fifth byte is the inverted inputs
    // Input is buffered until a carriage return, and the leading xx does not stop the answer.
    // "xx@0" followed by "1\r" answers as "@01" would, in six characters like ">000E\r".
    EXPECT_EQ(send("@04\r"), "");          // no such module: silence
    EXPECT_EQ(send("xx@0"), "");           // no carriage return yet
    EXPECT_EQ(send("1\r").size(), 6u);     // completes "@01"
}

TEST(SimModules, AWatchdogThatRunsOutFallsToTheSafeValueAndRefusesOutputsUntilReset) {
    using namespace std::chrono_literals;
    sim::SimModules m;
    // The time is passed in with every call, so time-outs are checked without waiting.
    auto t = sim::SimModules::Clock::now();
    auto send = [&](const std::string& s) {
        const auto r = m.OnBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), t);
        return r.empty() ? std::string() : std::string(r[0].begin(), r[0].end());
    };
    EXPECT_EQ(send("~015S\r"), "!01\r");     // all off becomes the safe value
    EXPECT_EQ(send("@0113\r"), ">\r");       // contactors 1, 2, 5 on
    EXPECT_EQ(send("~01310F\r"), "!01\r");   // 1.5 s
    EXPECT_EQ(send("~012\r"), "!01" "10F\r");
    EXPECT_EQ(send("~010\r"), "!0180\r");    // on, not tripped
    EXPECT_EQ(send("~014S\r"), "!010000\r");
    EXPECT_EQ(send("$016\r"), "!130F00\r");  // outputs, then the inputs as "@01" gives them
    // The deadline runs 1.5 s from the time given with the arming commands.
    EXPECT_EQ(m.NextDeadline(), t + 1500ms);
    t += 1400ms;
    // At t + 1.4 s the host message moves the deadline on to 1.5 s from then, so an Expire just
    // before that trips nothing.
    EXPECT_EQ(send("~**\r"), "");              // the host is alive: 1.5 s from now
    m.Expire(t + 1499ms);
    EXPECT_FALSE(m.Tripped(1));
    EXPECT_TRUE(m.ContactorOn(5));
    m.Expire(t + 1500ms);
    EXPECT_TRUE(m.Tripped(1));
    // On the trip the outputs fall to the safe value, which is 0 here because all outputs were off
    // when it was stored.
    EXPECT_EQ(m.Outputs(1), 0);
    ASSERT_EQ(m.Trips().size(), 1u);
    EXPECT_FALSE(m.Tripped(2));                 // never armed: never trips
    // With the only armed module tripped, no deadline is left.
    EXPECT_FALSE(m.NextDeadline().has_value());
    EXPECT_EQ(send("@0101\r"), "!\r");         // refused, outputs kept safe
    EXPECT_EQ(m.Outputs(1), 0);
    EXPECT_EQ(send("~010\r"), "!0184\r");
    // The status read differs after the trip. ~011 clears the trip, and only after that is an
    // output command taken again.
    EXPECT_EQ(send("~011\r"), "!01\r");
    EXPECT_EQ(send("~010\r"), "!0180\r");
    EXPECT_EQ(send("@0101\r"), ">\r");
    EXPECT_EQ(send("~01300F\r"), "!01\r");    // off: nothing runs out any more
    EXPECT_FALSE(m.NextDeadline().has_value());
    EXPECT_EQ(send("~013100\r"), "?01\r");    // a time-out of nothing is refused
    // A module without the watchdog leaves its commands unanswered, and still switches.
    m.SetWithoutWatchdog({3});
    EXPECT_EQ(send("~030\r"), "");
    EXPECT_EQ(send("~03310F\r"), "");
    EXPECT_EQ(send("@0304\r"), ">\r");
    // The module without a watchdog still switches its contactor even though its watchdog commands
    // went unanswered.
    EXPECT_TRUE(m.ContactorOn(13));
}

TEST(Scenario, FileValuesAndDefaults) {
    TempDir dir;
    sim::Scenario_T s;
    std::string error;
    // A missing file fails and leaves a reason in error.
    EXPECT_FALSE(sim::LoadScenario(dir.File("none.ini"), s, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(sim::LoadScenario(dir.Write("s.ini",
                                            "[station]\necho=1\ndelay_ms=20\ngarbage=12 34\n"
                                            "clear_after_polls=5\nversions=01 02 03 04\n"
                                            "[answers]\nE5=7F\n73=01 02\n[modules]\ninputs=3\nno_watchdog=1, 03\n"),
                                  s, error));
    EXPECT_TRUE(s.echo);
    EXPECT_EQ(s.delayMs, 20);
    EXPECT_EQ(s.garbage, (Bytes{0x12, 0x34}));
    EXPECT_EQ(s.clearAfterPolls, 5);
    EXPECT_EQ(s.versions, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(s.answers.at(0xE5), Bytes{0x7F});
    EXPECT_EQ(s.answers.at(0x73), (Bytes{1, 2}));
    EXPECT_EQ(s.inputs, 3);
    // The list "1, 03" reads as the numbers 1 and 3: spaces and leading zeros do not matter.
    EXPECT_EQ(s.withoutWatchdog, (std::set<int>{1, 3}));
    // Keys the file leaves out keep their defaults.
    EXPECT_FALSE(s.badCrc);
}

namespace {

Bytes ReadStation(platform::SerialPort& station, size_t want) {
    Bytes got;
    // Each wait allows 3 s, so a station that falls silent ends the read with what has come; a
    // read error ends it too.
    while (got.size() < want && station.WaitForInput(3000) == platform::SerialPort::Wait::Input) {
        uint8_t buf[64];
        const long n = station.Read(buf, sizeof buf);
        if (n < 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// A state request on the station's line and an output command on the modules' line, as the
// program sends them, each answered.
void ExchangeWith(sim::StandSim& stand, size_t requestsBefore) {
    // requestsBefore lets the same stand be checked again, because its request log keeps growing
    // across connections.
    platform::SerialPort station, modules;
    // The ports are locals, so they close when the helper returns; the TCP test relies on this to
    // connect anew.
    ASSERT_TRUE(station.Open(stand.StationPort())) << platform::SerialPort::ErrorText(station.LastError());
    ASSERT_TRUE(station.Configure({9600, 8, 0, 0}));
    ASSERT_TRUE(modules.Open(stand.ModulesPort()));
    ASSERT_TRUE(modules.Configure({9600, 8, 0, 0}));

    const Bytes req = Request(cmd::kState);
    ASSERT_EQ(station.Write(req.data(), req.size(), 100), static_cast<long>(req.size()));
    // 35 bytes is the whole state answer.
    EXPECT_EQ(ReadAll({ReadStation(station, 35)}).at(0).code, 0x73);
    ASSERT_EQ(stand.StationRequests().size(), requestsBefore + 1);
    EXPECT_EQ(stand.StationRequests().back(), req);

    const std::string out = "@0304\r";
    modules.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 100);
    ASSERT_EQ(modules.WaitForInput(3000), platform::SerialPort::Wait::Input);
    uint8_t buf[8];
    EXPECT_EQ(modules.Read(buf, sizeof buf), 2);
    // Two bytes come back, and the simulator's own record shows contactor 13 on.
    EXPECT_TRUE(stand.ContactorOn(13));
}

}  // namespace

#ifndef _WIN32
TEST(StandSim, AnswersOverItsPseudoTerminals) {
    sim::StandSim stand;
    std::string error;
    // Start without addresses uses the pseudo-terminals, so this test exists only in the POSIX
    // build.
    ASSERT_TRUE(stand.Start(error)) << error;
    ExchangeWith(stand, 0);
    stand.Stop();
}
#endif

TEST(StandSim, AnswersOverTcpAsADeviceServerAndTakesTheNextConnectionWhenOneEnds) {
    sim::StandSim stand;
    std::string error;
    // Port 0 lets the system choose a port. StationPort then names the real one, so the two lines
    // must differ.
    ASSERT_TRUE(stand.Start("tcp:127.0.0.1:0", "tcp:127.0.0.1:0", error)) << error;
    EXPECT_EQ(stand.StationPort().rfind("tcp:127.0.0.1:", 0), 0u) << stand.StationPort();
    EXPECT_NE(stand.StationPort(), stand.ModulesPort());
    ExchangeWith(stand, 0);
    // The program went and came back (a restart, a device server's reconnect): served again.
    ExchangeWith(stand, 1);
    // An address that cannot be had is refused with the reason.
    sim::StandSim second;
    // The first stand still listens on that address, so a second one cannot; the error names the
    // address.
    EXPECT_FALSE(second.Start(stand.StationPort(), "tcp:127.0.0.1:0", error));
    EXPECT_NE(error.find(stand.StationPort()), std::string::npos) << error;
    // An address without a port is refused too.
    EXPECT_FALSE(second.Start("tcp:127.0.0.1", "tcp:127.0.0.1:0", error));
    stand.Stop();
}

TEST(Scenario, LineSpeedsPerChannel) {
    TempDir dir;
    sim::Scenario_T s;
    std::string error;
    // With no baud given the line is not paced, and ByteSeconds is 0.
    EXPECT_FALSE(s.stationLine.On());
    EXPECT_EQ(s.stationLine.ByteSeconds(), 0);
    ASSERT_TRUE(sim::LoadScenario(
        dir.Write("s.ini", "[station]\nbaud=9600\nparity=even\nstop_bits=2\n[modules]\nbaud=115200\n"), s, error))
        << error;
    // Even parity and two stop bits give 1 start + 8 data + 1 parity + 2 stop = 12 bits a byte.
    // The modules' line has 1 + 8 + 1 = 10 bits at 115200.
    EXPECT_DOUBLE_EQ(s.stationLine.ByteSeconds(), 12.0 / 9600);
    EXPECT_DOUBLE_EQ(s.modulesLine.ByteSeconds(), 10.0 / 115200);
    // Mark parity and three stop bits are refused, each with a message.
    for (const char* bad : {"[station]\nparity=mark\n", "[modules]\nbaud=9600\nstop_bits=3\n"}) {
        error.clear();
        EXPECT_FALSE(sim::LoadScenario(dir.Write("bad.ini", bad), s, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// A request and its answer cross a line of the configured speed: the whole exchange takes at
// least the bytes' line time both ways (a pseudo-terminal alone passes them at once).
TEST(StandSim, AnswersNoSoonerThanTheLineCouldCarryThem) {
    using Clock = std::chrono::steady_clock;
    for (const bool parityAndTwoStops : {false, true}) {
        sim::Scenario_T scenario;
        // Two passes at 4800 baud on the station line: 10 bits a byte, then 12.
        scenario.stationLine = {4800, parityAndTwoStops, parityAndTwoStops ? 2 : 1};
        scenario.modulesLine = {4800, false, 1};
        sim::StandSim stand(scenario);
        std::string error;
        ASSERT_TRUE(stand.Start(error)) << error;
        platform::SerialPort station, modules;
        ASSERT_TRUE(station.Open(stand.StationPort()));
        // The lower bound below uses the scenario's speed, not this setting.
        ASSERT_TRUE(station.Configure({9600, 8, 0, 0}));
        ASSERT_TRUE(modules.Open(stand.ModulesPort()));
        ASSERT_TRUE(modules.Configure({9600, 8, 0, 0}));

        const Bytes req = Request(cmd::kState);
        const auto sent = Clock::now();
        ASSERT_EQ(station.Write(req.data(), req.size(), 100), static_cast<long>(req.size()));
        Bytes got;
        while (got.size() < 35 && station.WaitForInput(3000) == platform::SerialPort::Wait::Input) {
            uint8_t buf[64];
            const long n = station.Read(buf, sizeof buf);
            // A failed read counts as no bytes.
            got.insert(got.end(), buf, buf + std::max(0L, n));
        }
        const auto took = Clock::now() - sent;
        ASSERT_EQ(got.size(), 35u);
        EXPECT_EQ(ReadAll({got}).at(0).code, 0x73);
        // The lower bound is request and answer bytes together at the line's byte time. On the
        // second pass the 35-byte answer alone takes 35 × 12 / 4800 ≈ 87.5 ms.
        EXPECT_GE(took, std::chrono::duration<double>((req.size() + got.size()) * scenario.stationLine.ByteSeconds()))
            << "parity and two stop bits: " << parityAndTwoStops;

        const std::string out = "@0304\r";
        const auto switched = Clock::now();
        modules.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 100);
        ASSERT_EQ(modules.WaitForInput(3000), platform::SerialPort::Wait::Input);
        uint8_t buf[8];
        long n = modules.Read(buf, sizeof buf);
        // At 4800 baud the two reply bytes may come one at a time, so a lone first byte is
        // followed by one more wait.
        if (n == 1 && modules.WaitForInput(3000) == platform::SerialPort::Wait::Input) n += modules.Read(buf + 1, 7);
        EXPECT_EQ(n, 2);
        // Six command bytes and two reply bytes at 10 bits each take at least 8 × 10 / 4800 ≈ 16.7
        // ms.
        EXPECT_GE(Clock::now() - switched, std::chrono::duration<double>((out.size() + 2) * 10.0 / 4800));
        stand.Stop();
    }
}

// Noise as the scenario asks: bytes joined to the front of each answer and more while the line
// is quiet, start bytes among them, never a carriage return on the modules' line; the answer
// itself is still whole behind it.
TEST(StandSim, NoiseBeforeAnswersAndOnTheQuietLineAsTheScenarioAsks) {
    TempDir dir;
    sim::Scenario_T scenario;
    std::string error;
    ASSERT_TRUE(sim::LoadScenario(dir.Write("s.ini", "[station]\nnoise_before=6\nnoise_per_second=100\n"
                                                     "noise_seed=3\n[modules]\nnoise_per_second=100\n"),
                                  scenario, error))
        << error;
    EXPECT_EQ(scenario.stationNoise.before, 6);
    EXPECT_EQ(scenario.stationNoise.seed, 3u);
    EXPECT_DOUBLE_EQ(scenario.modulesNoise.perSecond, 100);
    // A word where a rate belongs, and a negative count, are both refused.
    for (const char* bad : {"[station]\nnoise_per_second=lots\n", "[modules]\nnoise_before=-1\n"}) {
        sim::Scenario_T s;
        EXPECT_FALSE(sim::LoadScenario(dir.Write("bad.ini", bad), s, error)) << bad;
    }

    sim::StandSim stand(scenario);
    ASSERT_TRUE(stand.Start("tcp:127.0.0.1:0", "tcp:127.0.0.1:0", error)) << error;
    platform::SerialPort station, modules;
    ASSERT_TRUE(station.Open(stand.StationPort()));
    ASSERT_TRUE(modules.Open(stand.ModulesPort()));
    // readFor collects all that arrives for the whole span, with no count to stop it early. The +1
    // keeps the wait above zero when under a millisecond remains and the cast rounds it down to 0.
    auto readFor = [](platform::SerialPort& port, std::chrono::milliseconds span) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (port.WaitForInput(left + 1) != platform::SerialPort::Wait::Input) continue;
            uint8_t buf[256];
            const long n = port.Read(buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    };
    // At 100 noise bytes a second, one second brings far more than 20.
    const Bytes quiet = readFor(modules, 1s);
    EXPECT_GT(quiet.size(), 20u);
    // There is no carriage return, which would end a module line, yet some of the characters that
    // module messages start with appear.
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), '\r'), 0);
    EXPECT_GT(std::count_if(quiet.begin(), quiet.end(), [](uint8_t b) { return b == '!' || b == '>' || b == '~'; }), 0);

    // The station line carries noise even before any request.
    const Bytes before = readFor(station, 300ms);
    EXPECT_GT(before.size(), 5u);
    // StationOutput records everything the simulator wrote, so everything from this index on
    // follows the request.
    const size_t written = stand.StationOutput().size();
    const Bytes req = Request(cmd::kState);
    ASSERT_EQ(station.Write(req.data(), req.size(), 100), static_cast<long>(req.size()));
    const Bytes after = readFor(station, 300ms);
    const Bytes all = stand.StationOutput();
    // Six noise bytes right before the 35 of the answer, which the program's framer finds whole.
    TPackageJoin framer("VOLTAR");
    // The program's framer is fed only the bytes written since the request; the 35-byte message it
    // pops is the answer.
    framer.AddDataAll(all.data() + written, all.size() - written);
    framer.Stall();
    Bytes answer;
    while (framer.Count() > 0) {
        const Bytes m = framer.PopMessage().data;
        if (m.size() == 35) answer = m;
    }
    ASSERT_EQ(answer.size(), 35u);
    EXPECT_EQ(ReadAll({answer}).at(0).code, 0x73);
    const auto answerAt = std::search(all.begin() + static_cast<long>(written), all.end(), answer.begin(), answer.end());
    // At least six noise bytes come before the answer.
    EXPECT_GE(answerAt - all.begin(), static_cast<long>(written + 6));
    // At least 41 = 6 noise bytes + 35 answer bytes arrive.
    EXPECT_GE(after.size(), 41u);
    stand.Stop();
}

#ifndef _WIN32
TEST(StandSimProgram, PublishesItsLinksAndRemovesThemOnTerm) {
    TempDir dir;
    const std::string station = dir.File("station"), modules = dir.File("modules");
    const pid_t pid = fork();
    if (pid == 0) {
        execl(STAND_SIM_PROGRAM, STAND_SIM_PROGRAM, "--station", station.c_str(), "--modules",
              modules.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Waits up to 300 × 10 ms = 3 s for the modules link to appear.
    for (int i = 0; i < 300 && !std::filesystem::is_symlink(modules); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::is_symlink(station));
    EXPECT_TRUE(std::filesystem::is_symlink(modules));
    platform::SerialPort port;
    EXPECT_TRUE(port.Open(station));  // the link leads to a working port
    port.Close();
    // SIGTERM must end the program with exit code 0 and take both links away.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(station));
    EXPECT_FALSE(std::filesystem::is_symlink(modules));

    // --help succeeds, and an unknown option fails.
    EXPECT_EQ(std::system((std::string(STAND_SIM_PROGRAM) + " --help > /dev/null").c_str()), 0);
    EXPECT_NE(std::system((std::string(STAND_SIM_PROGRAM) + " --bogus 2> /dev/null").c_str()), 0);
}
#endif
