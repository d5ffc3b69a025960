#pragma once
// A program with windows as a person uses it: started as a process on a virtual display of its
// own (Xvfb), driven by keys and mouse clicks (xdotool). POSIX only: the Windows program is
// driven the same way under Wine, whose windows are X windows too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktop {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline bool Have(const char* tool) { return !Run(std::string("command -v ") + tool).empty(); }

// An X server of its own, on the display number it chose; what it says goes to `log`. It does not
// reset when its last client leaves, so one server serves the whole test.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-r", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and its line end in two writes and dies when the second
        // finds the pipe closed, so the pipe stays open until the whole line is in.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty() && c == '\n') display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program started in a working folder of its own; xdotool acts on its windows.
class Program {
public:
    // `command` run in `dir` with the display and the given variables set; what it says on its
    // error output goes to `errorLog` (nowhere when empty).
    Program(const std::string& display, const std::string& dir, std::vector<std::string> command,
            const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& errorLog = {})
        : display_(display) {
        std::vector<char*> argv;
        for (std::string& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("QT_QPA_PLATFORM");
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            int err = open(errorLog.empty() ? "/dev/null" : errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Waits for the process to end; its exit code, or -1 when it is still running at the deadline.
    int WaitExit(std::chrono::milliseconds within) {
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                endedAt_ = Clock::now();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    Clock::time_point EndedAt() const { return endedAt_; }
    // kill -9: no handler of the program runs.
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

    std::string Xdo(const std::string& args) const {
        return Run("DISPLAY=" + display_ + " timeout 20 xdotool " + args + " 2>/dev/null");
    }
    // The visible window whose title holds `title` (the last one made), waiting for it. Asked
    // again rather than with `--sync`: a window that goes while xdotool walks the tree (Wine
    // makes and drops windows of its own at a program's start) ends that search with an X error.
    std::string Window(const std::string& title, std::chrono::milliseconds within = 30s) const {
        const auto end = Clock::now() + within;
        for (;;) {
            std::istringstream lines(Xdo("search --onlyvisible --name '" + title + "'"));
            std::string id, last;
            while (std::getline(lines, id))
                if (!id.empty()) last = id;
            if (!last.empty() || Clock::now() >= end) return last;
            std::this_thread::sleep_for(100ms);
        }
    }
    // Keys sent to a window. When a key closes its window, xdotool never gets to release it and
    // the server keeps it down: every later press of it would be lost, so each is let go here.
    void Keys(const std::string& window, const std::string& keys) const {
        Xdo("key --window " + window + " " + keys);
        Xdo("keyup " + keys);
    }
    // Keys to whatever holds the keyboard (an open menu).
    void Keys(const std::string& keys) const {
        Xdo("key " + keys);
        Xdo("keyup " + keys);
    }
    // Waits for one more visible window with `title` than `already` and gives the newest.
    std::string NewWindow(const std::string& title, size_t already, std::chrono::milliseconds within = 10s) const {
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            std::vector<std::string> ids;
            std::istringstream lines(Xdo("search --onlyvisible --name '" + title + "'"));
            for (std::string id; std::getline(lines, id);) ids.push_back(id);
            if (ids.size() > already) return ids.back();
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // Waits until at most `left` visible windows with `title` remain (a box has gone).
    bool WindowsGone(const std::string& title, size_t left, std::chrono::milliseconds within = 10s) const {
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            size_t n = 0;
            std::istringstream lines(Xdo("search --onlyvisible --name '" + title + "'"));
            for (std::string id; std::getline(lines, id);) ++n;
            if (n <= left) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // A click at a point given from the window's bottom-right corner (buttons of a dialog's
    // last row) or its top-left corner.
    void ClickFromBottomRight(const std::string& window, int dx, int dy) const { ClickAt(window, dx, dy, true); }
    void ClickFromTopLeft(const std::string& window, int dx, int dy) const { ClickAt(window, dx, dy, false); }

private:
    void ClickAt(const std::string& window, int dx, int dy, bool fromBottomRight) const {
        int x = 0, y = 0, w = 0, h = 0;
        const std::string g = Xdo("getwindowgeometry --shell " + window);
        std::sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h);
        const int px = fromBottomRight ? x + w - dx : x + dx;
        const int py = fromBottomRight ? y + h - dy : y + dy;
        Xdo("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    }
    std::string display_;
    pid_t pid_ = -1;
    bool exited_ = false;
    Clock::time_point endedAt_;
};

}  // namespace desktop
