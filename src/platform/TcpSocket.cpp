/*
 * Recognises and parses the "tcp:HOST:PORT" names that route SerialPort::Open to a device server
 * connection instead of a device.
 */
#include "platform/TcpSocket.h"

namespace platform {

// Only "tcp:" or "TCP:" count as the prefix, and at least one character must follow it.
bool IsTcpPortName(const std::string& name) {
    return name.size() > 4 && (name.compare(0, 4, "tcp:") == 0 || name.compare(0, 4, "TCP:") == 0);
}

bool SplitHostPort(const std::string& text, std::string& host, std::string& port, bool allowAny) {
    std::string s = IsTcpPortName(text) ? text.substr(4) : text;
    size_t colon;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
        host = s.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = s.rfind(':');
        if (colon == std::string::npos) return false;
        host = s.substr(0, colon);
        // An IPv6 address must be bracketed: its colons would be taken for the port's.
        if (host.find(':') != std::string::npos) return false;
    }
    port = s.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long n = std::stol(port);
    return n <= 65535 && (n >= 1 || allowAny);
}

}  // namespace platform
