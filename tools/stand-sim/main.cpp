// stand-sim: a simulated station and stand I/O modules on pseudo-terminals or TCP ports, for
// the demo, for trying the program without a stand, and for tests.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Console.h"
#include "StandSim.h"

namespace {

// Printed to stdout by --help, after which main returns 0 before any scenario is loaded or port
// opened.
const char* kHelp =
    "Использование: stand-sim [--station ПУТЬ|tcp:ХОСТ:ПОРТ] [--modules ПУТЬ|tcp:ХОСТ:ПОРТ]\n"
    "                 [--scenario ФАЙЛ]\n"
    "\n"
    "Имитатор стенда: станция (канал 1, пакеты 0x4D с CRC-16) и модули ввода-вывода DCON\n"
    "01..03 (канал 2) на псевдотерминалах или на портах TCP. Пути --station и --modules\n"
    "становятся символическими ссылками на устройства; адрес tcp:ХОСТ:ПОРТ открывает порт\n"
    "TCP, как сервер последовательных устройств (порт 0: любой свободный). Их указывают\n"
    "программе как порты (data/nastr.ini, раздел [port]: connect_stantion, connect_stend).\n"
    "Работает до SIGINT или SIGTERM (Ctrl+C), затем удаляет ссылки.\n"
    "\n"
    "Сценарий (INI):\n"
    "  [station]\n"
    "  echo=1               эхо запросов (двухпроводная линия)\n"
    "  delay_ms=20          задержка ответа (время обработки запроса станцией)\n"
    "  baud=9600            скорость линии: байты ответа идут с её темпом, запрос\n"
    "                       принимается, когда мог прийти его последний байт (0: сразу)\n"
    "  parity=even          чётность линии: none, even, odd\n"
    "  stop_bits=2          стоповых битов: 1 или 2\n"
    "  silent=1             станция молчит\n"
    "  bad_crc=1            ответы с неверной контрольной суммой\n"
    "  garbage=12 34        байты перед каждым ответом\n"
    "  split_at=3           ответ двумя записями, разрез после 3 байт\n"
    "  two_frames=1         каждый ответ дважды в одной записи\n"
    "  i2c_fail=1           команды ПЗУ отвечают 0B\n"
    "  silent_block=00 40   запросы ПЗУ по этому адресу (шестнадцатеричному) без ответа\n"
    "  silent_block_times=1 сколько таких запросов остаются без ответа (1 по умолчанию)\n"
    "  clear_after_polls=5  пятый запрос 00 01 88 отвечает 77 4D, страницы A2..AE обнуляются\n"
    "  scale=80             байт ответа E5\n"
    "  logical_number=300   логический номер в ответе 7F\n"
    "  versions=01 02 03 04 версии ЦП, КК, РЕГ, ИЗМ в ответе 7F\n"
    "  [answers]\n"
    "  73=00 FA ...         байты данных ответа по его коду (шестнадцатеричные)\n"
    "  [modules]\n"
    "  inputs=1             входы модуля 03 (младшие 4 бита)\n"
    "  no_watchdog=3        модули без сторожевого таймера: команды ~AA... остаются без ответа\n"
    "  Сторожевой таймер модулей работает как у I-7000: ~** продлевает его, по истечении\n"
    "  выходы принимают безопасное значение, команды выходов отвергаются (!) до ~AA1.\n"
    "  baud, parity, stop_bits  линия модулей, как у станции\n"
    "  Помехи на линии (в разделе [station] или [modules]):\n"
    "  noise_before=4       случайные байты перед каждым ответом, слитно с ним\n"
    "  noise_per_second=2   случайные байты между ответами, столько в секунду\n"
    "  noise_seed=7         затравка помех: та же затравка, те же помехи\n"
    "  Четверть байтов помех - начальные байты кадров линии; помехи линии модулей\n"
    "  не содержат возврата каретки.\n";


// Makes the path given by --station or --modules a symbolic link to the device path from Start. It
// returns true and does nothing for an empty value or a tcp:HOST:PORT value, because then the
// program is given the port name itself. A symlink already at that path is removed first, so one
// left by an earlier run is replaced. Anything else at that path makes create_symlink fail, which
// prints the error and returns false.
bool Link(const std::string& link, const std::string& target) {
    if (link.empty() || platform::IsTcpPortName(link)) return true;
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec)) std::filesystem::remove(link, ec);
    // The error_code overload clears ec on success, so the result reflects only this call, not a
    // failed remove above.
    std::filesystem::create_symlink(target, link, ec);
    if (ec) std::fprintf(stderr, "stand-sim: не удалось создать ссылку %s: %s\n", link.c_str(),
                         ec.message().c_str());
    return !ec;
}

#ifdef _WIN32
// Windows stop request: set by the console control handler, which runs on a thread of its own, and
// waited for by main on stopCv.
std::mutex stopMutex;
std::condition_variable stopCv;
bool stopAsked = false;

// Every console event is taken as a stop request. Returning TRUE marks it handled, so the default
// handler, which would end the process at once, is not called before Stop and link removal.
BOOL WINAPI OnConsoleEvent(DWORD) {
    {
        std::lock_guard lock(stopMutex);
        // Set under the mutex so main cannot miss it between testing the predicate and starting to
        // wait.
        stopAsked = true;
    }
    stopCv.notify_all();
    return TRUE;
}
#endif

// Turns an option's value into Start's address. A tcp:HOST:PORT value passes through unchanged,
// and a path becomes empty, asking for a pseudo-terminal that Link then points the path at. For
// example, "--station /tmp/st" gives Start an empty address.
std::string Address(const std::string& arg) { return platform::IsTcpPortName(arg) ? arg : std::string(); }

}  // namespace

int main(int argc, char** argv) {
    platform::Utf8Console console(argc, argv);
    std::string stationLink, modulesLink, scenarioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this option's value and moves i past it. When the option is
        // the last argument, it prints an error and exits with status 2.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "stand-sim: после %s нужно значение\n", a.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--station") {
            value(stationLink);
        } else if (a == "--modules") {
            value(modulesLink);
        } else if (a == "--scenario") {
            value(scenarioPath);
        } else {
            std::fprintf(stderr, "stand-sim: неизвестный параметр %s (см. --help)\n", a.c_str());
            return 2;
        }
    }

    // Default scenario when --scenario is absent.
    sim::Scenario_T scenario;
    if (!scenarioPath.empty()) {
        std::string error;
        if (!sim::LoadScenario(scenarioPath, scenario, error)) {
            std::fprintf(stderr, "stand-sim: %s\n", error.c_str());
            return 1;
        }
    }

#ifndef _WIN32
    // The signals are taken synchronously below, so no handler runs in the middle of anything.
    sigset_t set;
    // SIGINT and SIGTERM are blocked before StandSim creates its threads. Threads inherit the
    // mask, so neither signal is delivered to any of them, and only sigwait below receives it.
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif

    sim::StandSim stand(scenario);
    std::string error;
    // Start comes before Link because the pseudo-terminal device paths exist only once Start has
    // opened them.
    if (!stand.Start(Address(stationLink), Address(modulesLink), error)) {
        std::fprintf(stderr, "stand-sim: %s\n", error.c_str());
        return 1;
    }
    // On a failed link main returns 1, and stand is destroyed on return.
    if (!Link(stationLink, stand.StationPort()) || !Link(modulesLink, stand.ModulesPort())) return 1;
    auto show = [](const char* what, const std::string& port, const std::string& link) {
        // A linked path prints as "port <- link"; a TCP address or no option prints only the port.
        const bool linked = !link.empty() && !platform::IsTcpPortName(link);
        std::printf("%s: %s%s%s\n", what, port.c_str(), linked ? " <- " : "", linked ? link.c_str() : "");
    };
    show("station", stand.StationPort(), stationLink);
    show("modules", stand.ModulesPort(), modulesLink);
    // Flushed so that a parent process reading stdout through a pipe gets the port names now,
    // while stand-sim keeps running.
    std::fflush(stdout);

#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    {
        std::unique_lock lock(stopMutex);
        // The predicate covers a handler that ran before this wait, as well as spurious wake-ups.
        stopCv.wait(lock, [] { return stopAsked; });
    }
#else
    int sig = 0;
    // Blocks until SIGINT or SIGTERM is pending; which one it was is not used.
    sigwait(&set, &sig);
#endif
    // Stops the simulator first, then removes the symlinks made for path options. TCP values were
    // never linked and are skipped, and removal errors are ignored.
    stand.Stop();
    std::error_code ec;
    for (const std::string& link : {stationLink, modulesLink})
        if (!link.empty() && !platform::IsTcpPortName(link)) std::filesystem::remove(link, ec);
    return 0;
}
