#pragma once
// A command run by the shell as a person runs it in a terminal: its standard output, and its
// exit status when asked for.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>

// On Windows the command interpreter is cmd.exe: the tests give it commands it reads alike.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
#ifdef _WIN32
    // The wide call: the command's Russian words reach the tool as typed, not through the
    // system's ANSI code page.
    const std::wstring wide = std::filesystem::path(std::u8string(command.begin(), command.end())).wstring();
    FILE* p = _wpopen(wide.c_str(), L"rb");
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
    // The console's text mode ends each line with CR LF; the tools' lines are compared as lines.
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
#else
    const int rc = pclose(p);
    if (status) *status = WEXITSTATUS(rc);
#endif
    return out;
}

// The same commands for both interpreters: changing to a folder (cmd.exe's `cd` stays on its
// drive without /d) and dropping the error output.
// An argument stays one word in Quoted (cmd.exe knows only double quotes); WithVariable sets
// an environment variable for the command alone.
#ifdef _WIN32
inline std::string InFolder(const std::string& folder) { return "cd /d " + folder + " && "; }
inline const char* const kNoErrors = " 2>NUL";
inline std::string Quoted(const std::string& arg) { return "\"" + arg + "\""; }
inline std::string WithVariable(const std::string& name, const std::string& value) {
    return "set \"" + name + "=" + value + "\" && ";
}
#else
inline std::string InFolder(const std::string& folder) { return "cd " + folder + " && "; }
inline const char* const kNoErrors = " 2>/dev/null";
inline std::string Quoted(const std::string& arg) { return "'" + arg + "'"; }
inline std::string WithVariable(const std::string& name, const std::string& value) {
    return name + "=" + value + " ";
}
#endif
