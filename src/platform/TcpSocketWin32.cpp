// TCP on Windows: a non-blocking socket whose network events (data, close, a connection to
// accept) set an event object, waited for together with the wake-up event, as the serial
// port waits for its comm event.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <mutex>

#include "platform/SerialPort.h"
#include "platform/TcpSocket.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Winsock is started once for the process and left running: the program keeps using it to the end.
bool StartWinsock() {
    static const bool ok = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

}  // namespace

struct TcpSocket::Impl {
    SOCKET s = INVALID_SOCKET;
    WSAEVENT net = WSA_INVALID_EVENT;  // data, close, accept
    HANDLE wake = nullptr;             // auto-reset: one Wake() ends one wait
    bool closedByPeer = false;
    int closeError = 0;

    ~Impl() {
        if (s != INVALID_SOCKET) ::closesocket(s);
        if (net != WSA_INVALID_EVENT) ::WSACloseEvent(net);
        if (wake) ::CloseHandle(wake);
    }
};

namespace {

// The socket with its events, or the error of the failure (the socket is closed then).
int Adopt(std::unique_ptr<TcpSocket::Impl>& impl, SOCKET s, long events) {
    auto p = std::make_unique<TcpSocket::Impl>();
    p->s = s;
    p->net = ::WSACreateEvent();
    p->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (p->net == WSA_INVALID_EVENT || !p->wake) return static_cast<int>(::GetLastError());
    // Also makes the socket non-blocking.
    if (::WSAEventSelect(s, p->net, events) != 0) return ::WSAGetLastError();
    impl = std::move(p);
    return 0;
}

}  // namespace

TcpSocket::TcpSocket() = default;
TcpSocket::~TcpSocket() { Close(); }

int TcpSocket::ClosedError() { return WSAECONNRESET; }

std::string TcpSocket::ErrorText(int code) { return SerialPort::ErrorText(code); }

bool TcpSocket::IsOpen() const { return impl_ && impl_->s != INVALID_SOCKET; }

void TcpSocket::Close() { impl_.reset(); }

bool TcpSocket::Connect(const std::string& host, const std::string& port, int timeoutMs) {
    Close();
    if (!StartWinsock()) {
        lastError_ = WSASYSNOTREADY;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        lastError_ = ::WSAGetLastError();
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int err = WSAECONNREFUSED;
    for (addrinfo* a = found; a && !IsOpen(); a = a->ai_next) {
        SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            err = ::WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            const int e = ::WSAGetLastError();
            if (e != WSAEWOULDBLOCK) {
                err = e;
                ::closesocket(s);
                continue;
            }
            fd_set w, x;
            FD_ZERO(&w);
            FD_ZERO(&x);
            FD_SET(s, &w);
            FD_SET(s, &x);
            const int left = LeftMs(deadline);
            timeval tv{left / 1000, (left % 1000) * 1000};
            const int r = ::select(0, nullptr, &w, &x, &tv);
            int soErr = 0;
            int len = sizeof soErr;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
            if (r <= 0 || FD_ISSET(s, &x) || soErr != 0) {
                err = r == 0 ? WSAETIMEDOUT : soErr ? soErr : ::WSAGetLastError();
                ::closesocket(s);
                continue;
            }
        }
        // Each request is one small write that the far end waits for: never held back.
        const BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
        err = Adopt(impl_, s, FD_READ | FD_CLOSE);
        if (err != 0) ::closesocket(s);
    }
    ::freeaddrinfo(found);
    lastError_ = IsOpen() ? 0 : err;
    readError_ = 0;
    writeError_ = 0;
    return IsOpen();
}

bool TcpSocket::Listen(const std::string& host, const std::string& port) {
    Close();
    if (!StartWinsock()) {
        lastError_ = WSASYSNOTREADY;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0) {
        lastError_ = ::WSAGetLastError();
        return false;
    }
    int err = WSAEADDRNOTAVAIL;
    for (addrinfo* a = found; a && !IsOpen(); a = a->ai_next) {
        SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            err = ::WSAGetLastError();
            continue;
        }
        // On Windows SO_REUSEADDR would let a second listener steal the port; exclusive use
        // makes a port another program holds fail here instead.
        const BOOL one = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || ::listen(s, 4) != 0) {
            err = ::WSAGetLastError();
            ::closesocket(s);
            continue;
        }
        err = Adopt(impl_, s, FD_ACCEPT);
        if (err != 0) ::closesocket(s);
    }
    ::freeaddrinfo(found);
    lastError_ = IsOpen() ? 0 : err;
    return IsOpen();
}

int TcpSocket::LocalPort() const {
    if (!IsOpen()) return 0;
    sockaddr_storage a{};
    int len = sizeof a;
    if (::getsockname(impl_->s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

TcpSocket::Wait TcpSocket::Accept(TcpSocket& out, int timeoutMs) {
    if (!IsOpen()) {
        lastError_ = WSAENOTSOCK;
        return Wait::Error;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        SOCKET s = ::accept(impl_->s, nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            // An accepted socket inherits the listener's event selection: it gets its own.
            ::WSAEventSelect(s, nullptr, 0);
            const BOOL one = TRUE;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            out.Close();
            const int err = Adopt(out.impl_, s, FD_READ | FD_CLOSE);
            if (err != 0) {
                ::closesocket(s);
                lastError_ = err;
                return Wait::Error;
            }
            out.readError_ = 0;
            out.writeError_ = 0;
            return Wait::Input;
        }
        const int e = ::WSAGetLastError();
        if (e != WSAEWOULDBLOCK && e != WSAECONNRESET) {
            lastError_ = e;
            return Wait::Error;
        }
        const HANDLE handles[2] = {impl_->net, impl_->wake};
        const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(LeftMs(deadline));
        const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, limit);
        if (r == WAIT_OBJECT_0 + 1) return Wait::Woken;
        if (r == WAIT_TIMEOUT) return Wait::Timeout;
        if (r != WAIT_OBJECT_0) {
            lastError_ = static_cast<int>(::GetLastError());
            return Wait::Error;
        }
        WSANETWORKEVENTS ev{};
        ::WSAEnumNetworkEvents(impl_->s, impl_->net, &ev);
    }
}

TcpSocket::Wait TcpSocket::WaitForInput(int timeoutMs) {
    if (!IsOpen()) {
        readError_ = WSAENOTSOCK;
        return Wait::Error;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        u_long pending = 0;
        // What the far end sent before it closed is read first.
        if (::ioctlsocket(impl_->s, FIONREAD, &pending) == 0 && pending > 0) return Wait::Input;
        if (impl_->closedByPeer) {
            readError_ = impl_->closeError ? impl_->closeError : WSAECONNRESET;
            return Wait::Hangup;
        }
        const HANDLE handles[2] = {impl_->net, impl_->wake};
        const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(LeftMs(deadline));
        const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, limit);
        if (r == WAIT_OBJECT_0 + 1) return Wait::Woken;
        if (r == WAIT_TIMEOUT) return Wait::Timeout;
        if (r != WAIT_OBJECT_0) {
            readError_ = static_cast<int>(::GetLastError());
            return Wait::Error;
        }
        WSANETWORKEVENTS ev{};
        if (::WSAEnumNetworkEvents(impl_->s, impl_->net, &ev) != 0) {
            readError_ = ::WSAGetLastError();
            return Wait::Error;
        }
        // The close is reported once: it is kept, so that every later wait sees it.
        if (ev.lNetworkEvents & FD_CLOSE) {
            impl_->closedByPeer = true;
            impl_->closeError = ev.iErrorCode[FD_CLOSE_BIT];
        }
    }
}

void TcpSocket::Wake() {
    if (impl_ && impl_->wake) ::SetEvent(impl_->wake);
}

long TcpSocket::Read(uint8_t* buffer, size_t max) {
    if (!IsOpen()) {
        readError_ = WSAENOTSOCK;
        return -1;
    }
    const int want = static_cast<int>(max > 0x7FFFFFFF ? 0x7FFFFFFF : max);
    const int n = ::recv(impl_->s, reinterpret_cast<char*>(buffer), want, 0);
    if (n > 0) return n;
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return impl_->closedByPeer ? (readError_ = WSAECONNRESET, -1) : 0;
    readError_ = n == 0 ? WSAECONNRESET : ::WSAGetLastError();
    impl_->closedByPeer = true;
    return -1;
}

void TcpSocket::DiscardInput() {
    if (!IsOpen()) return;
    char buf[4096];
    while (::recv(impl_->s, buf, sizeof buf, 0) > 0) {
    }
}

long TcpSocket::Write(const uint8_t* data, size_t size, int timeoutMs) {
    if (!IsOpen()) {
        writeError_ = WSAENOTSOCK;
        return -1;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t done = 0;
    while (done < size) {
        const size_t chunk = size - done > 0x7FFFFFFF ? 0x7FFFFFFF : size - done;
        const int n = ::send(impl_->s, reinterpret_cast<const char*>(data + done), static_cast<int>(chunk), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const int e = ::WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            writeError_ = e;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        const int left = LeftMs(deadline);
        if (left <= 0) break;
        fd_set w;
        FD_ZERO(&w);
        FD_SET(impl_->s, &w);
        timeval tv{left / 1000, (left % 1000) * 1000};
        ::select(0, nullptr, &w, nullptr, &tv);
    }
    return static_cast<long>(done);
}

}  // namespace platform
