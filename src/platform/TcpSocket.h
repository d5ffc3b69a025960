#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A raw TCP connection, as a serial device server offers an RS-485 line in its "TCP server"
// mode, and the listening end the simulator gives the program. The same shape as the serial
// port: one thread may wait and read while another writes, and any thread may wake the waiting
// one. Open, Listen, Accept and Close belong to the owner.
namespace platform {

// "tcp:HOST:PORT" (HOST may be a name, an IPv4 address or an IPv6 one in brackets).
bool IsTcpPortName(const std::string& name);
// Splits HOST:PORT (with or without the "tcp:" prefix); false when either part is missing or the
// port is not a number in 1..65535 (0 is allowed where `allowAny`: a listener's "any free port").
bool SplitHostPort(const std::string& text, std::string& host, std::string& port, bool allowAny = false);

class TcpSocket {
public:
    enum class Wait { Input, Timeout, Woken, Hangup, Error };

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects within timeoutMs. False with LastError() set: refused, timed out, no such host.
    bool Connect(const std::string& host, const std::string& port, int timeoutMs);
    // Listens on host:port ("0": any free port, LocalPort() tells which).
    bool Listen(const std::string& host, const std::string& port);
    // Waits at most timeoutMs (negative: no limit) for a connection and hands it to `out`.
    // Woken ends the wait early; Timeout when nobody came.
    Wait Accept(TcpSocket& out, int timeoutMs);
    int LocalPort() const;

    void Close();
    bool IsOpen() const;

    // As the serial port's: input, a time-out, a wake-up, the far end gone (Hangup, once all it
    // sent has been read), or an error.
    Wait WaitForInput(int timeoutMs);
    void Wake();
    // What has arrived, at most max bytes: 0 when nothing is there, -1 on an error or once the
    // far end has closed (LastReadError() tells which).
    long Read(uint8_t* buffer, size_t max);
    // Writes everything or gives up after timeoutMs; what was written, -1 on an error.
    long Write(const uint8_t* data, size_t size, int timeoutMs);
    // Drops whatever has arrived and not been read.
    void DiscardInput();

    int LastError() const { return lastError_; }
    int LastReadError() const { return readError_; }
    int LastWriteError() const { return writeError_; }
    // The system's text for an error code of these calls (including a failed name lookup).
    static std::string ErrorText(int code);
    // The code a closed connection reads as (the connection reset by the far end).
    static int ClosedError();

    struct Impl;  // the platform's handles

private:
    std::unique_ptr<Impl> impl_;
    int lastError_ = 0;
    std::atomic<int> readError_{0};
    std::atomic<int> writeError_{0};
};

}  // namespace platform
