#include "platform/Console.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>

#include <algorithm>
#endif

namespace platform {

#ifdef _WIN32
namespace {

std::string ToUtf8(const std::wstring& w) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(size > 0 ? static_cast<size_t>(size - 1) : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), size, nullptr, nullptr);
    return s;
}

// cmd.exe leaves `scn\*.ini` to the program, as Windows tools expect to be given it: the
// matching files of that folder, in name order; a pattern that matches nothing stays as it
// was typed, so that the tool names it in its message.
std::vector<std::wstring> Expanded(const std::wstring& arg) {
    if (arg.find_first_of(L"*?") == std::wstring::npos) return {arg};
    const size_t slash = arg.find_last_of(L"\\/:");
    const std::wstring folder = slash == std::wstring::npos ? L"" : arg.substr(0, slash + 1);
    if (folder.find_first_of(L"*?") != std::wstring::npos) return {arg};
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileW(arg.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return {arg};
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(folder + data.cFileName);
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    if (found.empty()) return {arg};
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

Utf8Console::Utf8Console(int& argc, char**& argv) {
    int n = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) {
            if (i == 0) {
                args_.push_back(ToUtf8(wide[i]));
                continue;
            }
            for (const std::wstring& a : Expanded(wide[i])) args_.push_back(ToUtf8(a));
        }
        ::LocalFree(wide);
        for (std::string& a : args_) pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
        argc = static_cast<int>(args_.size());
        argv = pointers_.data();
    }
    previousOutputCp_ = ::GetConsoleOutputCP();
    if (previousOutputCp_ != 0) ::SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    if (previousOutputCp_ != 0) ::SetConsoleOutputCP(previousOutputCp_);
}
#else
Utf8Console::Utf8Console(int&, char**&) {}
Utf8Console::~Utf8Console() = default;
#endif

}  // namespace platform
