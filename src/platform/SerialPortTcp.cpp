// A serial port that is a TCP connection to a serial device server: the same calls, with the
// line's settings left to the device server.
#include "platform/SerialPort.h"

#ifdef _WIN32
#include <winerror.h>
#else
#include <cerrno>
#endif

namespace platform {

// path_ is set first, so Path() names the port even when the connection fails. A malformed name
// fails before any connect is attempted. The socket joins tcp_ only once it is connected, so
// IsNetwork() stays false after a failure.
bool SerialPort::OpenTcp(const std::string& name) {
    path_ = name;
    std::string host, port;
    if (!SplitHostPort(name, host, port)) {
#ifdef _WIN32
        lastError_ = ERROR_INVALID_NAME;
#else
        lastError_ = EINVAL;
#endif
        return false;
    }
    auto socket = std::make_unique<TcpSocket>();
    if (!socket->Connect(host, port, kConnectWaitMs)) {
        lastError_ = socket->LastError();
        return false;
    }
    tcp_ = std::move(socket);
    lastError_ = 0;
    readError_ = 0;
    writeError_ = 0;
    return true;
}

// The outcomes map one-to-one. On Hangup or Error the socket's read error is copied, so
// LastReadError() reads the same way as for a device.
SerialPort::Wait SerialPort::WaitTcp(int timeoutMs) {
    switch (tcp_->WaitForInput(timeoutMs)) {
        case TcpSocket::Wait::Input: return Wait::Input;
        case TcpSocket::Wait::Timeout: return Wait::Timeout;
        case TcpSocket::Wait::Woken: return Wait::Woken;
        case TcpSocket::Wait::Hangup: readError_ = tcp_->LastReadError(); return Wait::Hangup;
        case TcpSocket::Wait::Error: break;
    }
    readError_ = tcp_->LastReadError();
    return Wait::Error;
}

long SerialPort::ReadTcp(uint8_t* buffer, size_t max) {
    const long n = tcp_->Read(buffer, max);
    if (n < 0) readError_ = tcp_->LastReadError();
    return n;
}

long SerialPort::WriteTcp(const uint8_t* data, size_t size, int timeoutMs) {
    // The timeout is widened by the line time of the stored settings, so a slow line behind the
    // device server is not cut off early.
    const long n = tcp_->Write(data, size, WriteWaitMs(size, timeoutMs));
    if (n < 0) writeError_ = tcp_->LastWriteError();
    return n;
}

}  // namespace platform
