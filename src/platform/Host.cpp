/*
 * Answers the program's questions about the host: the computer's name, local time's offset from
 * UTC, and whether a path can be written. There is one set of functions for Windows and one for
 * POSIX, picked at build time. On Windows, paths arrive as UTF-8 and go to the system as UTF-16.
 * The write check tries a write open and falls back on the volume's read-only flag.
 */
#include "platform/Host.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace platform {

#ifdef _WIN32
namespace {

// A UTF-8 string never needs more UTF-16 units than it has bytes, so size+1 leaves room for the
// terminator. n counts that terminator, and a failed conversion (0) gives an empty string.
std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(std::max(0, n - 1)));
    return wide;
}

}  // namespace

std::string HostName() {
    wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(wide, &n) || n == 0) return "stand";
    char name[4 * (MAX_COMPUTERNAME_LENGTH + 1)] = {};
    // Passing n rather than -1 leaves out the terminator, so len is the name's exact byte length.
    // Four bytes per unit is more than any UTF-8 form needs.
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), name, sizeof name, nullptr, nullptr);
    return len > 0 ? std::string(name, static_cast<size_t>(len)) : "stand";
}

// The moment t is not used here: the bias is the current one. Bias is UTC minus local in minutes,
// so a Bias of -180 gives 10800.
long UtcOffsetSeconds(std::time_t) {
    // The zone's bias now, with daylight saving when it is in force.
    TIME_ZONE_INFORMATION tz{};
    const DWORD which = ::GetTimeZoneInformation(&tz);
    long bias = tz.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
    if (which == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
    return -bias * 60;
}

bool IsWriteProtected(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    // Asked to write, the medium says so itself (a write-protected card or stick, a read-only
    // share), also where its volume's flags are not to be had. Nothing is changed: the file is
    // opened as it is, and the folder's probe goes when its handle closes.
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring probe = wide;
    if (!exists) {
        const size_t slash = wide.find_last_of(L"\\/");
        // The process id keeps two processes probing the same folder from colliding under
        // CREATE_NEW.
        probe = (slash == std::wstring::npos ? L"." : wide.substr(0, slash)) + L"\\.stand-write-probe-" +
                std::to_wstring(::GetCurrentProcessId());
    }
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                                   exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    const DWORD e = ::GetLastError();
    // Other failures, such as a missing folder, are left to the volume's flags.
    if (e == ERROR_WRITE_PROTECT || e == ERROR_ACCESS_DENIED) return true;
    wchar_t volume[MAX_PATH] = {};
    DWORD flags = 0;
    if (!::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) return false;
    return ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME);
}
#else
std::string HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last zero as the terminator even if the name
    // is cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return "stand";
    return name;
}

long UtcOffsetSeconds(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

bool IsWriteProtected(const std::string& path) {
    struct statvfs fs {};
    if (::access(path.c_str(), F_OK) == 0)
        return ::access(path.c_str(), W_OK) != 0 || (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY));
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // For a missing file only the folder's file system is checked, not the right to write there;
    // "/x" checks "/".
    return ::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}
#endif

}  // namespace platform
