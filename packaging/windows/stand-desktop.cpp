// stand-desktop.exe: what the Start menu entry starts. The operator program reads its data,
// scripts and protocols relative to where it runs, so it is started in the user's working
// folder (%USERPROFILE%\stand, or STAND_HOME). A folder without settings (data\nastr.ini) is
// filled from the demo beside the programs, never overwriting a file that is there; a stand
// whose two ports are loopback TCP addresses is the simulator's, and gets stand-sim.exe, which
// lives exactly as long as this launcher: it is in a job that the system ends when the
// launcher's last handle to it goes, however the launcher ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t kTitle[] = L"Проверка станции";
// The simulator's two lines in a new working folder's settings.
const char kSimStation[] = "tcp:127.0.0.1:47101";
const char kSimModules[] = "tcp:127.0.0.1:47102";

std::wstring Env(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    v.resize(::GetEnvironmentVariableW(name, v.data(), n));
    return v;
}

std::wstring ExeFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring SystemError(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = text ? text : L"ошибка " + std::to_wstring(code);
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
    return out;
}

int Fail(const std::wstring& text) {
    ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
    return 1;
}

bool MakeFolders(const std::wstring& path) {
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
        const std::wstring part = path.substr(0, i);
        if (part.empty() || part.back() == L':') continue;
        if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file of `from` into `to`, each only where no file of its name is.
void CopyMissing(const std::wstring& from, const std::wstring& to) {
    MakeFolders(to);
    WIN32_FIND_DATAW f;
    HANDLE h = ::FindFirstFileW((from + L"\\*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ::CopyFileW((from + L"\\" + f.cFileName).c_str(), (to + L"\\" + f.cFileName).c_str(), TRUE);
    } while (::FindNextFileW(h, &f));
    ::FindClose(h);
}

bool ReadAll(const std::wstring& path, std::string& bytes) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buf[8192];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    ::CloseHandle(h);
    return true;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    return ::CloseHandle(h) && ok;
}

void Replace(std::string& s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

// The value of `key` in [port] of the settings (ASCII; letters of names without case).
std::string PortSetting(const std::string& ini, const std::string& key) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    bool inPort = false;
    size_t start = 0;
    while (start < ini.size()) {
        size_t end = ini.find('\n', start);
        if (end == std::string::npos) end = ini.size();
        std::string line = ini.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inPort = lower(line) == "[port]";
            continue;
        }
        const size_t eq = line.find('=');
        if (inPort && eq != std::string::npos && lower(line.substr(0, eq)) == key) return line.substr(eq + 1);
    }
    return {};
}

// A loopback TCP port can only be the simulator's: a device server is never on this PC.
bool IsSimulatorPort(const std::string& name) {
    return name.rfind("tcp:127.0.0.1:", 0) == 0 || name.rfind("tcp:localhost:", 0) == 0;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

// Starts the simulator on the settings' two addresses and waits until it says it listens on
// them (its first two lines). The job ends it with the launcher; `process` is its handle.
bool StartSimulator(const std::wstring& bin, const std::wstring& demo, const std::string& station,
                    const std::string& modules, HANDLE job, HANDLE& process, std::wstring& error) {
    MakeFolders(L"sim");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = ::CreateFileW(L"sim\\stand-sim.log", GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (log == INVALID_HANDLE_VALUE || !::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        error = L"Не удалось создать журнал имитатора sim\\stand-sim.log: " + SystemError(::GetLastError());
        return false;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = writeEnd;
    si.hStdError = log;
    std::wstring cmd = Quote(bin + L"\\stand-sim.exe") + L" --station " + Widen(station) + L" --modules " +
                       Widen(modules) + L" --scenario " + Quote(demo + L"\\sim\\scenario.ini");
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    const DWORD startError = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        ::CloseHandle(log);
        error = L"Не удалось запустить имитатор stand-sim.exe: " + SystemError(startError);
        return false;
    }
    ::AssignProcessToJobObject(job, pi.hProcess);
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);
    // Its two lines ("station: ...", "modules: ...") go to the log as well; the pipe then ends,
    // since the simulator writes nothing more to it.
    std::string said;
    char buf[256];
    DWORD n = 0;
    while (said.find("modules:") == std::string::npos && ::ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0)
        said.append(buf, n);
    DWORD written = 0;
    ::WriteFile(log, said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
    ::CloseHandle(readEnd);
    ::CloseHandle(log);
    if (said.find("modules:") == std::string::npos) {
        DWORD code = 0;
        ::WaitForSingleObject(pi.hProcess, 2000);
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hProcess);
        error = L"Имитатор stand-sim.exe не запустился (код " + std::to_wstring(code) +
                L"); подробности в sim\\stand-sim.log.";
        return false;
    }
    process = pi.hProcess;
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring bin = ExeFolder();
    std::wstring demo = Env(L"STAND_DEMO");
    if (demo.empty()) demo = bin + L"\\demo";
    std::wstring home = Env(L"STAND_HOME");
    if (home.empty()) {
        const std::wstring profile = Env(L"USERPROFILE");
        if (profile.empty()) return Fail(L"Не задан профиль пользователя (USERPROFILE): некуда поместить рабочую папку.");
        home = profile + L"\\stand";
    }
    if (!MakeFolders(home) || !::SetCurrentDirectoryW(home.c_str()))
        return Fail(L"Не удалось открыть рабочую папку " + home + L": " + SystemError(::GetLastError()));

    if (!Exists(L"data\\nastr.ini")) {
        CopyMissing(demo + L"\\data", L"data");
        CopyMissing(demo + L"\\scn", L"scn");
        std::string ini;
        if (ReadAll(L"data\\nastr.ini", ini)) {
            Replace(ini, "@SIM@/station", kSimStation);
            Replace(ini, "@SIM@/modules", kSimModules);
            if (!WriteAll(L"data\\nastr.ini", ini))
                return Fail(L"Не удалось записать data\\nastr.ini в папке " + home + L": " + SystemError(::GetLastError()));
        }
    }

    // Whatever ends the launcher ends the simulator with it.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::string ini;
    ReadAll(L"data\\nastr.ini", ini);
    const std::string station = PortSetting(ini, "connect_stantion");
    const std::string modules = PortSetting(ini, "connect_stend");
    HANDLE simulator = nullptr;
    if (IsSimulatorPort(station) && IsSimulatorPort(modules)) {
        std::wstring error;
        if (!StartSimulator(bin, demo, station, modules, job, simulator, error)) return Fail(error);
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = Quote(bin + L"\\stand.exe");
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail(L"Не удалось запустить stand.exe: " + SystemError(::GetLastError()));
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    // The simulator goes before the launcher returns, so that whoever waits for the launcher
    // finds the loopback ports free again; closing the job alone ends it only some time later.
    if (simulator) {
        if (!job || !::TerminateJobObject(job, 0)) ::TerminateProcess(simulator, 0);
        ::WaitForSingleObject(simulator, 10000);
        ::CloseHandle(simulator);
    }
    if (job) ::CloseHandle(job);
    return static_cast<int>(code);
}
