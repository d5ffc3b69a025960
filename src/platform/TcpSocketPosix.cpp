#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/TcpSocket.h"

namespace platform {
namespace {

// A failed name lookup has no errno: its code is kept above every errno, with its own text.
constexpr int kLookupBase = 100000;

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

struct TcpSocket::Impl {
    int fd = -1;
    int wake = -1;
    bool closedByPeer = false;  // the far end's FIN was read: every later read is a hang-up
};

TcpSocket::TcpSocket() = default;
TcpSocket::~TcpSocket() { Close(); }

int TcpSocket::ClosedError() { return ECONNRESET; }

std::string TcpSocket::ErrorText(int code) {
    if (code > kLookupBase) return gai_strerror(kLookupBase - code);
    return std::strerror(code);
}

bool TcpSocket::IsOpen() const { return impl_ && impl_->fd >= 0; }

void TcpSocket::Close() {
    if (!impl_) return;
    if (impl_->fd >= 0) ::close(impl_->fd);
    if (impl_->wake >= 0) ::close(impl_->wake);
    impl_.reset();
}

namespace {

// The descriptor with its wake-up, or the errno of the failure.
int Adopt(std::unique_ptr<TcpSocket::Impl>& impl, int fd);

}  // namespace

bool TcpSocket::Connect(const std::string& host, const std::string& port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        lastError_ = rc == EAI_SYSTEM ? errno : kLookupBase - rc;
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int err = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                err = errno;
                ::close(fd);
                continue;
            }
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, LeftMs(deadline));
            int soErr = 0;
            socklen_t len = sizeof soErr;
            if (r <= 0) {
                err = r == 0 ? ETIMEDOUT : errno;
                ::close(fd);
                continue;
            }
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
            if (soErr != 0) {
                err = soErr;
                ::close(fd);
                continue;
            }
        }
        // Each request is one small write that the far end waits for: never held back to
        // be joined with the next.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        err = Adopt(impl_, fd);
        if (err == 0) break;
    }
    ::freeaddrinfo(found);
    lastError_ = IsOpen() ? 0 : err;
    readError_ = 0;
    writeError_ = 0;
    return IsOpen();
}

bool TcpSocket::Listen(const std::string& host, const std::string& port) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        lastError_ = rc == EAI_SYSTEM ? errno : kLookupBase - rc;
        return false;
    }
    int err = EADDRNOTAVAIL;
    for (addrinfo* a = found; a && !IsOpen(); a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // A simulator started again at once finds its port free, though the last connection
        // may still be in TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            err = errno;
            ::close(fd);
            continue;
        }
        err = Adopt(impl_, fd);
    }
    ::freeaddrinfo(found);
    lastError_ = IsOpen() ? 0 : err;
    return IsOpen();
}

int TcpSocket::LocalPort() const {
    if (!IsOpen()) return 0;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

TcpSocket::Wait TcpSocket::Accept(TcpSocket& out, int timeoutMs) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return Wait::Error;
    }
    pollfd fds[2] = {{impl_->fd, POLLIN, 0}, {impl_->wake, POLLIN, 0}};
    const int r = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0) return errno == EINTR ? Wait::Timeout : (lastError_ = errno, Wait::Error);
    if (fds[1].revents & POLLIN) {
        uint64_t v;
        while (::read(impl_->wake, &v, sizeof v) == sizeof v) {
        }
        return Wait::Woken;
    }
    if (r == 0) return Wait::Timeout;
    const int fd = ::accept4(impl_->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return Wait::Timeout;
        lastError_ = errno;
        return Wait::Error;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out.Close();
    const int err = Adopt(out.impl_, fd);
    if (err != 0) {
        lastError_ = err;
        return Wait::Error;
    }
    out.readError_ = 0;
    out.writeError_ = 0;
    return Wait::Input;
}

namespace {

int Adopt(std::unique_ptr<TcpSocket::Impl>& impl, int fd) {
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    impl = std::make_unique<TcpSocket::Impl>();
    impl->fd = fd;
    impl->wake = wake;
    return 0;
}

}  // namespace

TcpSocket::Wait TcpSocket::WaitForInput(int timeoutMs) {
    if (!IsOpen()) {
        readError_ = EBADF;
        return Wait::Error;
    }
    if (impl_->closedByPeer) {
        readError_ = ECONNRESET;
        return Wait::Hangup;
    }
    pollfd fds[2] = {{impl_->fd, POLLIN | POLLRDHUP, 0}, {impl_->wake, POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc < 0) {
        readError_ = errno;
        return errno == EINTR ? Wait::Timeout : Wait::Error;
    }
    if (fds[1].revents & POLLIN) {
        uint64_t v;
        while (::read(impl_->wake, &v, sizeof v) == sizeof v) {
        }
        return Wait::Woken;
    }
    if (rc == 0) return Wait::Timeout;
    int pending = 0;
    ::ioctl(impl_->fd, FIONREAD, &pending);
    // What the far end sent before it closed is read first.
    if (pending > 0) return Wait::Input;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL | POLLIN)) {
        int soErr = 0;
        socklen_t len = sizeof soErr;
        ::getsockopt(impl_->fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        impl_->closedByPeer = true;
        readError_ = soErr ? soErr : ECONNRESET;
        return Wait::Hangup;
    }
    return Wait::Timeout;
}

void TcpSocket::Wake() {
    if (!impl_ || impl_->wake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wake, &one, sizeof one);
}

long TcpSocket::Read(uint8_t* buffer, size_t max) {
    if (!IsOpen()) {
        readError_ = EBADF;
        return -1;
    }
    if (impl_->closedByPeer) {
        readError_ = ECONNRESET;
        return -1;
    }
    const ssize_t n = ::recv(impl_->fd, buffer, max, 0);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    impl_->closedByPeer = true;
    readError_ = n == 0 ? ECONNRESET : errno;
    return -1;
}

void TcpSocket::DiscardInput() {
    if (!IsOpen()) return;
    uint8_t buf[4096];
    while (::recv(impl_->fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

long TcpSocket::Write(const uint8_t* data, size_t size, int timeoutMs) {
    if (!IsOpen()) {
        writeError_ = EBADF;
        return -1;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t done = 0;
    while (done < size) {
        // No SIGPIPE for a connection the far end closed: the error is reported instead.
        const ssize_t n = ::send(impl_->fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            writeError_ = errno;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        const int left = LeftMs(deadline);
        if (left <= 0) break;
        pollfd p{impl_->fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    return static_cast<long>(done);
}

}  // namespace platform
