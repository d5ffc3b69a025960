#pragma once

#include <ctime>
#include <string>

// What the program asks of the computer it runs on, the same way on every platform.
namespace platform {

// The computer's name as its users know it (UTF-8); "stand" when it cannot be had.
std::string HostName();

// How far local time is ahead of UTC at the moment t, in seconds (negative west of Greenwich).
long UtcOffsetSeconds(std::time_t t);

// The file, or the folder it would be made in, cannot be written: a read-only file, a medium
// mounted or made read-only (a write-protected card, a CD), or no right to write there.
bool IsWriteProtected(const std::string& path);

}  // namespace platform
