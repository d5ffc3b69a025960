#pragma once
// A command run by the shell as a person runs it in a terminal: its standard output, and its
// exit status when asked for.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <string>

// On Windows the command interpreter is cmd.exe: the tests give it commands it reads alike.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
#ifdef _WIN32
    FILE* p = _popen(command.c_str(), "rb");
#else
    FILE* p = popen(command.c_str(), "r");
#endif
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
#ifdef _WIN32
    const int rc = _pclose(p);
    if (status) *status = rc;
#else
    const int rc = pclose(p);
    if (status) *status = WEXITSTATUS(rc);
#endif
    return out;
}
