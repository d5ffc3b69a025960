// Serial ports that are TCP connections to a device server ("tcp:HOST:PORT"), on both
// platforms: the far end here is a listening socket of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/SerialPort.h"
#include "platform/TcpSocket.h"

using platform::SerialPort;
using platform::TcpSocket;
using namespace std::chrono_literals;

namespace {

// A device server of the test: listens on a free loopback port, takes one connection.
struct DeviceServer {
    TcpSocket listener;
    TcpSocket line;
    DeviceServer() { EXPECT_TRUE(listener.Listen("127.0.0.1", "0")) << TcpSocket::ErrorText(listener.LastError()); }
    std::string Name() const { return "tcp:127.0.0.1:" + std::to_string(listener.LocalPort()); }
    bool Take() { return listener.Accept(line, 5000) == TcpSocket::Wait::Input; }
    std::vector<uint8_t> Read(size_t want) {
        std::vector<uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
            if (line.WaitForInput(200) != TcpSocket::Wait::Input) continue;
            uint8_t buf[256];
            const long n = line.Read(buf, sizeof buf);
            if (n < 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

std::vector<uint8_t> ReadPort(SerialPort& port, size_t want) {
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
        if (port.WaitForInput(200) != SerialPort::Wait::Input) continue;
        uint8_t buf[256];
        const long n = port.Read(buf, sizeof buf);
        if (n < 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace

TEST(TcpPort, AddressesAreReadAsHostAndPort) {
    std::string host, port;
    EXPECT_TRUE(platform::SplitHostPort("tcp:10.0.0.7:4001", host, port));
    EXPECT_EQ(host, "10.0.0.7");
    EXPECT_EQ(port, "4001");
    EXPECT_TRUE(platform::SplitHostPort("tcp:[::1]:950", host, port));
    EXPECT_EQ(host, "::1");
    EXPECT_TRUE(platform::SplitHostPort("TCP:moxa-3.plant:4002", host, port));
    EXPECT_EQ(host, "moxa-3.plant");
    for (const char* bad : {"tcp:", "tcp:host", "tcp::4001", "tcp:host:", "tcp:host:0", "tcp:host:65536",
                            "tcp:host:40x1", "tcp:::1:4001", "tcp:[::1]4001", "tcp:host:123456"})
        EXPECT_FALSE(platform::SplitHostPort(bad, host, port)) << bad;
    EXPECT_TRUE(platform::SplitHostPort("tcp:127.0.0.1:0", host, port, true));
    EXPECT_TRUE(platform::IsTcpPortName("tcp:a:1"));
    EXPECT_FALSE(platform::IsTcpPortName("COM3"));
    EXPECT_FALSE(platform::IsTcpPortName("tcp:"));
    EXPECT_EQ(SerialPort::DevicePath("tcp:10.0.0.7:4001"), "tcp:10.0.0.7:4001");
}

TEST(TcpPort, BytesCrossBothWaysExactlyAndTheSettingsAreTheDeviceServers) {
    DeviceServer server;
    SerialPort port;
    ASSERT_TRUE(port.Open(server.Name())) << SerialPort::ErrorText(port.LastError());
    ASSERT_TRUE(server.Take());
    EXPECT_TRUE(port.IsNetwork());
    EXPECT_EQ(port.Path(), server.Name());
    // Any line settings are accepted: the device server's own apply.
    EXPECT_TRUE(port.Configure({19200, 7, 2, 2}));

    const std::vector<uint8_t> request = {'@', '0', '1', '0', '0', '0', '0', '\r', 0x00, 0xFF};
    ASSERT_EQ(port.Write(request.data(), request.size(), 50), static_cast<long>(request.size()));
    EXPECT_EQ(server.Read(request.size()), request);

    const std::vector<uint8_t> answer = {0x36, 0x00, 0x05, 0x73, 0x00, 0xFA, 0x12, 0x34};
    ASSERT_EQ(server.line.Write(answer.data(), answer.size(), 1000), static_cast<long>(answer.size()));
    EXPECT_EQ(ReadPort(port, answer.size()), answer);

    // A purge drops what has arrived and not been read.
    ASSERT_EQ(server.line.Write(answer.data(), 3, 1000), 3);
    ASSERT_EQ(port.WaitForInput(2000), SerialPort::Wait::Input);  // in the port's buffer now
    EXPECT_TRUE(port.Purge(true, false));
    EXPECT_EQ(port.WaitForInput(100), SerialPort::Wait::Timeout);
}

TEST(TcpPort, AWaitingThreadIsWokenAtOnce) {
    DeviceServer server;
    SerialPort port;
    ASSERT_TRUE(port.Open(server.Name()));
    SerialPort::Wait got = SerialPort::Wait::Error;
    std::thread waiter([&] { got = port.WaitForInput(-1); });
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    port.Wake();
    waiter.join();
    EXPECT_EQ(got, SerialPort::Wait::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST(TcpPort, ADeviceServerThatDropsTheConnectionIsAHangUpAfterItsLastBytes) {
    DeviceServer server;
    SerialPort port;
    ASSERT_TRUE(port.Open(server.Name()));
    ASSERT_TRUE(server.Take());
    const std::vector<uint8_t> last = {1, 2, 3};
    ASSERT_EQ(server.line.Write(last.data(), last.size(), 1000), 3);
    server.line.Close();
    // What it sent before it went is still delivered, then the loss, on every later wait too.
    EXPECT_EQ(ReadPort(port, 3), last);
    EXPECT_EQ(port.WaitForInput(2000), SerialPort::Wait::Hangup);
    EXPECT_EQ(port.WaitForInput(2000), SerialPort::Wait::Hangup);
    EXPECT_FALSE(SerialPort::ErrorText(port.LastReadError()).empty());
    uint8_t b;
    EXPECT_EQ(port.Read(&b, 1), -1);
    // A write to the dead connection fails with the system's error instead of killing the
    // process (no SIGPIPE); the first may still be taken by the system.
    long w = 0;
    for (int i = 0; i < 20 && w >= 0; ++i) {
        w = port.Write(last.data(), last.size(), 50);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(w, -1);
    EXPECT_NE(port.LastWriteError(), 0);
}

TEST(TcpPort, AnAddressNobodyAnswersOrThatIsMalformedIsRefusedWithTheSystemsReason) {
    SerialPort port;
    int freePort = 0;
    {
        TcpSocket probe;
        ASSERT_TRUE(probe.Listen("127.0.0.1", "0"));
        freePort = probe.LocalPort();
    }
    EXPECT_FALSE(port.Open("tcp:127.0.0.1:" + std::to_string(freePort)));
    EXPECT_FALSE(port.IsOpen());
    const std::string refused = SerialPort::ErrorText(port.LastError());
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(port.Path(), "tcp:127.0.0.1:" + std::to_string(freePort));

    EXPECT_FALSE(port.Open("tcp:no-such-host.invalid:4001"));
    EXPECT_NE(SerialPort::ErrorText(port.LastError()), refused);
    EXPECT_FALSE(port.Open("tcp:127.0.0.1"));
    EXPECT_NE(port.LastError(), 0);
}

TEST(TcpPort, AListenerWakesFromItsWaitForAConnection) {
    TcpSocket listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", "0"));
    TcpSocket none;
    EXPECT_EQ(listener.Accept(none, 50), TcpSocket::Wait::Timeout);
    TcpSocket::Wait got = TcpSocket::Wait::Error;
    std::thread waiter([&] { got = listener.Accept(none, -1); });
    std::this_thread::sleep_for(50ms);
    listener.Wake();
    waiter.join();
    EXPECT_EQ(got, TcpSocket::Wait::Woken);
    EXPECT_FALSE(none.IsOpen());
    // A port already taken is refused to a second listener.
    TcpSocket second;
    EXPECT_FALSE(second.Listen("127.0.0.1", std::to_string(listener.LocalPort())));
    EXPECT_NE(second.LastError(), 0);
}
