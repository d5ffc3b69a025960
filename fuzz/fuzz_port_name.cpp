// Arbitrary text as a port name from the settings file: a device server's address is split into
// a host and a port only when both are sound, and what was split is the text it came from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TcpSocket.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool any : {false, true}) {
        std::string host, port;
        if (!platform::SplitHostPort(text, host, port, any)) continue;
        Check(!host.empty() && !port.empty() && port.size() <= 5);
        Check(port.find_first_not_of("0123456789") == std::string::npos);
        const long n = std::stol(port);
        Check(n <= 65535 && (any || n >= 1));
        const std::string bare = platform::IsTcpPortName(text) ? text.substr(4) : text;
        // An IPv6 address comes bracketed; a name may be.
        Check(bare == "[" + host + "]:" + port || (host.find(':') == std::string::npos && bare == host + ":" + port));
    }
    return 0;
}
