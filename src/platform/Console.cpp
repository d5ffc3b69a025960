#include "platform/Console.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>
#endif

namespace platform {

#ifdef _WIN32
Utf8Console::Utf8Console(int& argc, char**& argv) {
    int n = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) {
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string s(size > 0 ? static_cast<size_t>(size - 1) : 0, '\0');
            if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), size, nullptr, nullptr);
            args_.push_back(std::move(s));
        }
        ::LocalFree(wide);
        for (std::string& a : args_) pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
        argc = n;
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
