/*
 * The POSIX serial port is a non-blocking terminal descriptor, held under an flock and the
 * terminal's exclusive mode, plus an eventfd that Wake() bumps and WaitForInput polls next to the
 * device. Open sets up either that pair or a TCP connection, never both, and every call first
 * hands over to the TCP path when tcp_ is set. Errors of the waiting and reading thread go to
 * readError_ and those of the writing thread go to writeError_, so neither side overwrites the
 * other's code.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/PosixTermios.h"
#include "platform/SerialPort.h"

namespace platform {

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return fd_ >= 0 || (tcp_ && tcp_->IsOpen()); }

std::string SerialPort::ErrorText(int code) { return TcpSocket::ErrorText(code); }

void SerialPort::ClearErrors() {}

// "COM3" or "com3" becomes "/dev/ttyS2". "COM0", "Com3", "COM" alone or a name with six or more
// digits all fall through to "/dev/" + name. The five-digit limit keeps std::stoi within int
// range.
std::string SerialPort::DevicePath(const std::string& name) {
    if ((!name.empty() && name[0] == '/') || IsTcpPortName(name)) return name;
    if (name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0)) {
        const std::string digits = name.substr(3);
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
            const int n = std::stoi(digits);
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + name;
}

// Close comes first, so reopening never leaks the old descriptors. O_NONBLOCK is what makes Read
// return at once, and O_NOCTTY keeps the port from becoming this process's controlling terminal.
bool SerialPort::Open(const std::string& name) {
    Close();
    if (IsTcpPortName(name)) return OpenTcp(name);
    path_ = DevicePath(name);
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // A lock that every program of ours honours (root passes TIOCEXCL, not this), and the
    // terminal's own exclusive mode for everybody else.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd)) {
        // isatty is asked again to tell the two failures apart: a terminal whose lock is taken
        // reports EBUSY, anything else reports ENOTTY.
        lastError_ = ::isatty(fd) ? EBUSY : ENOTTY;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    // The wake channel is non-blocking, so the draining loop in WaitForInput ends once the counter
    // is empty instead of blocking.
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    // The fields are set only after every step has succeeded, so a failed Open leaves the port
    // closed, as Close left it.
    fd_ = fd;
    wakeFd_ = wake;
    lastError_ = 0;
    return true;
}

// Over TCP the settings are only stored, for WriteWaitMs. On a device, settings_ changes only
// after ApplySettings succeeds, so the line times always follow what the line was actually given.
bool SerialPort::Configure(const SerialSettings& s) {
    if (tcp_) {
        settings_ = s;
        tcp_->DiscardInput();
        return true;
    }
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    const int err = posix::ApplySettings(fd_, s, {});
    if (err != 0) {
        lastError_ = err;
        return false;
    }
    settings_ = s;
    // Whatever arrived before the line was raw (an echo of the far side, say) is not ours.
    ::tcflush(fd_, TCIOFLUSH);
    return true;
}

// Close can be called repeatedly: the descriptors are reset to -1 after closing.
void SerialPort::Close() {
    tcp_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (fd_ >= 0) ::close(fd_);  // releases the lock as well
    wakeFd_ = -1;
    fd_ = -1;
}

bool SerialPort::Purge(bool input, bool output) {
    if (tcp_) {
        if (input) tcp_->DiscardInput();
        return true;
    }
    if (fd_ < 0) return false;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    // With neither direction asked for, nothing is flushed and the call counts as success.
    if (!input && !output) return true;
    return ::tcflush(fd_, which) == 0;
}

// A negative timeout becomes poll's -1 (no limit). EINTR is reported as Timeout so that the caller
// simply waits again.
SerialPort::Wait SerialPort::WaitForInput(int timeoutMs) {
    if (tcp_) return WaitTcp(timeoutMs);
    if (fd_ < 0) {
        readError_ = EBADF;
        return Wait::Error;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc < 0) {
        readError_ = errno;
        return errno == EINTR ? Wait::Timeout : Wait::Error;
    }
    // A wake-up is checked before input, so it wins when both are ready. Draining the counter
    // means that several Wake() calls end only one wait, and a Wake() made before the wait ends
    // the next one.
    if (fds[1].revents & POLLIN) {
        uint64_t v;
        while (::read(wakeFd_, &v, sizeof v) == sizeof v) {
        }
        return Wait::Woken;
    }
    if (rc == 0) return Wait::Timeout;
    // When the device has hung up but still holds bytes, Input is returned so those bytes are read
    // first. A later wait then reports Hangup with EIO.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // A vanished device may still have bytes buffered; those are read first.
        int pending = 0;
        if ((fds[0].revents & POLLIN) && ::ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0)
            return Wait::Input;
        readError_ = EIO;
        return Wait::Hangup;
    }
    if (fds[0].revents & POLLIN) return Wait::Input;
    return Wait::Timeout;
}

void SerialPort::Wake() {
    if (tcp_) tcp_->Wake();
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

long SerialPort::Read(uint8_t* buffer, size_t max) {
    if (tcp_) return ReadTcp(buffer, max);
    if (fd_ < 0) {
        readError_ = EBADF;
        return -1;
    }
    const ssize_t n = ::read(fd_, buffer, max);
    if (n < 0) {
        // EAGAIN means nothing is there yet, so it reads as 0, not as an error.
        if (errno == EAGAIN || errno == EINTR) return 0;
        readError_ = errno;
        return -1;
    }
    return static_cast<long>(n);
}

long SerialPort::Write(const uint8_t* data, size_t size, int timeoutMs) {
    if (tcp_) return WriteTcp(data, size, timeoutMs);
    if (fd_ < 0) {
        writeError_ = EBADF;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    // For example, at 9600 baud with 8N1 framing, 960 bytes need 1000 ms on the line. With a
    // timeoutMs of 500, the deadline is therefore 1050 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteWaitMs(size, timeoutMs));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            writeError_ = errno;
            // A failure after a partial write returns the count sent; the error code is still kept
            // in writeError_.
            return done > 0 ? static_cast<long>(done) : -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Running out of time returns the bytes written so far, which may be fewer than size.
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            writeError_ = errno;
            break;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            writeError_ = EIO;
            return done > 0 ? static_cast<long>(done) : -1;
        }
    }
    return static_cast<long>(done);
}

}  // namespace platform
