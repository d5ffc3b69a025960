/*
 * Drives the two channel windows, TCustomComm1 and TRS2, through their whole life: building,
 * logging traffic to the memo, taking received messages, rebuilding from a configuration file,
 * failing to open a port, losing the link and saving the traffic journal. Each test sets a port
 * name and a configuration file before OpenChannel, because the window has no manager until
 * SetConfigFile is called. A pseudo-terminal's slave path is given as the port name, so bytes
 * written by the window can be read back and replies can be injected. Effects that arrive on
 * another thread are awaited with WaitUntil. A CountingClient records which callback the window
 * routes each frame to.
 */
#include "link/ChannelWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QPushButton>

#include <QCheckBox>
#include <QRegularExpression>

#include "link/CommandCatalogue.h"
#include "link/JournalText.h"
#include "platform/Cp1251.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "link/StationCodec.h"
#include "rsmanager/RsErrors.h"
#include "support/Pty.h"
#include "support/QtWait.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// Counts each TChannelClient callback so a test can see which one fired and how many times; the
// arguments are ignored.
struct CountingClient : TChannelClient {
    int read1 = 0, rx2 = 0, lost = 0;
    void Read1(int) override { ++read1; }
    void RS2RxChar() override { ++rx2; }
    void ChannelLinkLost(int, const std::string&) override { ++lost; }
};

// Empty lines are dropped, so an empty memo gives an empty list and a trailing newline adds no
// entry.
QStringList Lines(TChannelWindow& w) { return w.Memo()->toPlainText().split('\n', Qt::SkipEmptyParts); }

}  // namespace

TEST(ChannelWindow, TwinsDifferOnlyWhereTheyShould) {
    TCustomComm1 c1;
    TRS2 c2;
    EXPECT_EQ(c1.windowTitle(), "CustomComm1");
    EXPECT_EQ(c2.windowTitle(), "RS2");
    EXPECT_EQ(c1.size(), QSize(475, 391));
    EXPECT_EQ(c2.size(), QSize(482, 404));
    // The copy buttons of the two classes carry different object names, so each lookup must use
    // its own class's spelling.
    EXPECT_TRUE(c1.findChild<QPushButton*>("btCopyCplipboard"));
    EXPECT_TRUE(c2.findChild<QPushButton*>("btCopyClipboard"));
    EXPECT_EQ(c1.findChild<QPushButton*>("btClear")->text(), "btClear");
    EXPECT_EQ(c1.Manager(), nullptr);  // no manager before a configuration file is given
    EXPECT_EQ(c1.OpenChannel(), -1);
}

TEST(ChannelWindow, TrafficIsLoggedOnlyWhileTheWindowIsVisible) {
    TempDir dir;
    TCustomComm1 w;
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    const Bytes packet = BuildRequestPacket(cmd::kState).bytes;
    // While the window is hidden the send is queued but not logged; the next send, after show(),
    // is.
    w.SendBytes(packet.data(), packet.size());
    EXPECT_TRUE(Lines(w).isEmpty());
    w.show();
    w.SendBytes(packet.data(), packet.size());
    // The seven-byte state request is logged as an "out:" header line followed by its bytes joined
    // with dashes.
    EXPECT_EQ(Lines(w), QStringList({"out:", "4D-00-01-88-61-2D-00"}));
    EXPECT_EQ(w.SendQueue()->Count(), 2);  // hidden or not, the bytes were queued
    // "Копировать": the selected lines reach the clipboard with real line breaks.
    w.Memo()->selectAll();
    QTest::mouseClick(w.findChild<QPushButton*>("btCopyCplipboard"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "out:\n4D-00-01-88-61-2D-00");
    w.findChild<QPushButton*>("btClear")->click();
    EXPECT_TRUE(Lines(w).isEmpty());
}

TEST(ChannelWindow, ReceiveBlockTakesMessagesOfUpTo99Bytes) {
    TempDir dir;
    TRS2 w;
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    w.show();
    uint8_t buf[99];
    int32_t status = -1;
    // With nothing queued, ReceiveBlock returns 0 and overwrites status, which starts at -1.
    EXPECT_EQ(w.ReceiveBlock(buf, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Lines(w).isEmpty());  // nothing taken, nothing logged

    // 99 bytes exactly fills the buffer, 100 is one byte too many, and a two-byte reply follows
    // both.
    w.ReceiveQueue()->Push(Bytes(99, 0xAB));
    w.ReceiveQueue()->Push(Bytes(100, 0xCD));
    w.ReceiveQueue()->Push({'>', '\r'});
    EXPECT_EQ(w.ReceiveBlock(buf, status), 99);
    EXPECT_EQ(buf[98], 0xAB);
    EXPECT_EQ(w.ReceiveBlock(buf, status), 0);  // 100 bytes: logged, then dropped
    EXPECT_EQ(w.ReceiveBlock(buf, status), 2);  // and never returned later
    EXPECT_EQ(w.ReceiveBlock(buf, status), 0);
    const QStringList lines = Lines(w);
    // Each of the three messages taken, including the dropped 100-byte one, gives a header line
    // and a byte line; the input log separates bytes with spaces, unlike the dashes of the output
    // log.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], "in:");
    EXPECT_EQ(lines[5], "3E 0D");
}

TEST(ChannelWindow, SetConfigFileTwiceRebuildsEverythingWithTheSameSettings) {
    TempDir dir;
    Pty pty;
    CountingClient client;
    TCustomComm1 w;
    w.SetClient(&client);
    w.SetPortName(pty.SlavePath());
    w.SetRtsFlag(1);
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    // SetConfigFile resets the RTS flag that was set to 1 before it.
    EXPECT_EQ(w.RtsFlag(), 0);
    // Marks on the first manager and queues that a rebuilt set cannot carry.
    w.Manager()->SetSenderPeriod(999);
    w.Manager()->SetProtocol("HOLE");
    w.ReceiveQueue()->Push({1});
    w.SendQueue()->Push({2});
    // Giving the same file again builds a new manager and empty queues; the port name carries
    // over, while protocol and sender period go back to what an empty file gives.
    w.SetConfigFile(dir.File("nastr.ini"));
    EXPECT_EQ(w.ReceiveQueue()->Count(), 0);
    EXPECT_EQ(w.SendQueue()->Count(), 0);
    EXPECT_EQ(w.Manager()->Settings().port, pty.SlavePath());
    EXPECT_EQ(w.Manager()->Settings().receiveProtocol, "VOLTAR");
    EXPECT_EQ(w.Manager()->Settings().senderPeriodMs, 50);
    // The rebuilt manager reaches the window: a frame on the line calls Read1.
    ASSERT_EQ(w.OpenChannel(), 0);
    // These are the state request's bytes without its trailing 00; on a TCustomComm1 such a frame
    // reaches Read1, not RS2RxChar.
    pty.Write({0x4D, 0x00, 0x01, 0x88, 0x61, 0x2D});
    EXPECT_TRUE(WaitUntil([&] { return client.read1 == 1; }));
    EXPECT_EQ(client.rx2, 0);
    w.CloseChannel();
}

TEST(ChannelWindow, ThePortNameFromTheStartWindowWinsOverTheFile) {
    TempDir dir;
    Pty pty;
    TRS2 w;
    w.SetPortName(pty.SlavePath());
    // The file names COM9, but the port name set earlier is kept; the file's device name and
    // ComPortSender value still take effect.
    w.SetConfigFile(dir.Write("nastr.ini", "[port_setting]\nport=COM9\n[DEVICE]\nname=HOLE\n"
                                           "[TIMERS]\nComPortSender=7\n"));
    ASSERT_EQ(w.OpenChannel(), 0);
    EXPECT_EQ(w.Manager()->Settings().port, pty.SlavePath());
    EXPECT_EQ(w.Manager()->Settings().receiveProtocol, "ICP");
    EXPECT_EQ(w.Manager()->Settings().senderPeriodMs, 7);  // the file's timing does apply
    w.CloseChannel();
    // A second open after CloseChannel succeeds, so closing releases the port.
    EXPECT_EQ(w.OpenChannel(), 0);
    w.CloseChannel();
}

TEST(ChannelWindow, AnUnreadableConfigurationReachesTheCaller) {
    TempDir dir;
    Pty pty;
    TCustomComm1 w;
    w.SetPortName(pty.SlavePath());
    w.SetConfigFile(dir.File("missing.ini"));
    // An unreadable file makes OpenChannel throw TErrRsManager instead of returning -1.
    EXPECT_THROW(w.OpenChannel(), TErrRsManager);
    EXPECT_TRUE(w.Manager()->IsOpen());  // the port had been opened before the file was read
    w.CloseChannel();
    w.SetPortName("/dev/no-such-port");
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    // A port that cannot be opened, with a readable file, gives -1 and no exception.
    EXPECT_EQ(w.OpenChannel(), -1);
}

TEST(ChannelWindow, APortThatDoesNotOpenSaysWhichAndWhyInTheSystemsWords) {
    TempDir dir;
    const std::string config = dir.Write("nastr.ini", "");
    // What the same failure is called by the system, from a port of the test's own.
    auto why = [](const std::string& name) {
        platform::SerialPort probe;
        EXPECT_FALSE(probe.Open(name)) << name;
        return platform::SerialPort::ErrorText(probe.LastError());
    };
#ifdef _WIN32
    // Windows takes a COM name here, other systems a device path.
    const std::string missing = "COM77";
#else
    const std::string missing = "/dev/no-such-port";
#endif
    TCustomComm1 a;
    a.SetPortName(missing);
    a.SetConfigFile(config);
    EXPECT_EQ(a.OpenChannel(), -1);
    // The text is "Порт", the name, "не открыт", the window title in brackets, and then the
    // system's own error text for the same name.
    EXPECT_EQ(a.NotOpenText(), "Порт " + missing + " не открыт (CustomComm1): " + why(missing));

    // Held by another program (Wine lets a second program open a held COM port; Windows does not).
    if (!UnderWine()) {
        Pty pty;
        platform::SerialPort holder;
        ASSERT_TRUE(holder.Open(pty.SlavePath()));
        TRS2 b;
        b.SetPortName(pty.SlavePath());
        b.SetConfigFile(config);
        EXPECT_EQ(b.OpenChannel(), -1);
        EXPECT_EQ(b.NotOpenText(), "Порт " + pty.SlavePath() + " не открыт (RS2): " + why(pty.SlavePath()));
    }

    // A device server's address that nobody answers.
    platform::TcpSocket gone;
    // Port "0" lets the system choose a free port; closing the listener leaves an address that
    // nobody accepts.
    ASSERT_TRUE(gone.Listen("127.0.0.1", "0"));
    const std::string address = "tcp:127.0.0.1:" + std::to_string(gone.LocalPort());
    gone.Close();
    TCustomComm1 c;
    c.SetPortName(address);
    c.SetConfigFile(config);
    EXPECT_EQ(c.OpenChannel(), -1);
    EXPECT_EQ(c.NotOpenText(), "Порт " + address + " не открыт (CustomComm1): " + why(address));
}

TEST(ChannelWindow, WritesAndALostLinkAreReported) {
    TempDir dir;
    auto pty = std::make_unique<Pty>();
    CountingClient client;
    TRS2 w;
    w.SetClient(&client);
    w.SetPortName(pty->SlavePath());
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    w.show();
    ASSERT_EQ(w.OpenChannel(), 0);
    const Bytes cmd = {'@', '0', '3', '\r'};
    w.SendBytes(cmd.data(), cmd.size());
    // The command reaches the line byte for byte, and "Data send" is logged once the write is
    // done.
    EXPECT_EQ(pty->Read(4, 3s), cmd);
    EXPECT_TRUE(WaitUntil([&] { return Lines(w).contains("Data send"); }));
    pty->Write({'>', '0', '0', '0', 'F', '\r'});
    // On a TRS2 a reply from the line goes to RS2RxChar.
    EXPECT_TRUE(WaitUntil([&] { return client.rx2 == 1; }));
#ifndef _WIN32
    // A COM pair's null-modem cannot be unplugged under Wine; a device server's dropped
    // connection stands for it there (the whole run's test of it).
    pty->CloseMaster();
    // Closing the master end drops the link: ChannelLinkLost is called once, and a lost-link line
    // ends the memo.
    EXPECT_TRUE(WaitUntil([&] { return client.lost == 1; }));
    EXPECT_TRUE(Lines(w).last().startsWith(QString::fromUtf8("Связь потеряна: ")));
#endif
    w.CloseChannel();
}

TEST(ChannelWindow, TimesBeforeTheLinesAndTheJournalSavedFromTheButton) {
    TempDir dir;
    Pty pty;
    auto journal = std::make_shared<TTrafficJournal>();
    TRS2 w;
    w.SetPortName(pty.SlavePath());
    w.SetJournal(journal);
    w.SetConfigFile(dir.Write("nastr.ini", ""));
    w.show();
    ASSERT_EQ(w.OpenChannel(), 0);
    // Clicking the box switches on time stamps before each log header, as the pattern below
    // checks.
    QTest::mouseClick(w.TimesBox(), Qt::LeftButton);
    ASSERT_TRUE(w.ShowTimes());
    const Bytes cmd = {'@', '0', '1', '\r'};
    w.SendBytes(cmd.data(), cmd.size());
    EXPECT_EQ(pty.Read(4, 3s), cmd);
    pty.Write({'>', '0', '0', '0', 'F', '\r'});
    // The journal's next sequence number reaches 2 once both the sent command and its reply are
    // recorded.
    ASSERT_TRUE(WaitUntil([&] { return journal->NextSeq() == 2; }));
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d out:$");
    EXPECT_TRUE(timed.match(Lines(w).value(0)).hasMatch()) << Lines(w).value(0).toStdString();
    w.CloseChannel();

    // ScriptedDialogs answers the save dialog with the chosen file, and ScopedDialogs installs it
    // only for this scope.
    ScriptedDialogs dialogs;
    platform::ScopedDialogs use(dialogs);
    dialogs.ChooseFile(dir.File("journal.csv"));
    QTest::mouseClick(w.SaveJournalButton(), Qt::LeftButton);
    const std::string csv = dir.Read("journal.csv");
    // The file's first line is the CSV header converted to code page 1251, and each line ends in
    // CR LF.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), platform::Utf8ToCp1251(JournalCsvHeader()));
    // Each frame line carries channel 2, the direction, the hex bytes, an empty code, the text
    // with \r written out, and an empty verdict.
    EXPECT_NE(csv.find(";2;\xef\xe5\xf0\xe5\xe4\xe0\xed;40 30 31 0D;;@01\\r;\r\n"), std::string::npos);  // "передан"
    EXPECT_NE(csv.find(";2;\xef\xf0\xe8\xed\xff\xf2;3E 30 30 30 46 0D;;>000F\\r;\r\n"), std::string::npos);  // "принят"
    ASSERT_EQ(dialogs.Questions().size(), 1u);
    // After saving, one message box reports the displayed path of the file and a frame count of 2.
    EXPECT_EQ(dialogs.Questions()[0].text, "Журнал сохранён: " + platform::DisplayPath(dir.File("journal.csv")) + "\nКадров: 2");
}
