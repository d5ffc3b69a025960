#pragma once
// The demo station script run through by keys alone, as an operator at the stand does it: the
// start window, the test tag, the choice of checks, the autopilot to the verdict, the protocol
// viewer, the archive and "Нет" to the next device. Natively and under Wine alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/Desktop.h"

namespace desktop {

// One whole run of the demo station script by keys, from the start window to the program's end.
// `exchangeDone` returns once the initial exchange with the station is over.
inline void OperateTheDemo(Program& p, const std::function<void()>& exchangeDone) {
    auto focus = [&](const std::string& window) {
        p.Xdo("windowfocus --sync " + window);
        std::this_thread::sleep_for(300ms);
    };
    auto keys = [&](const std::string& k) { p.Keys(k); };
    auto typed = [&](const std::string& text) { p.Xdo("type --delay 80 '" + text + "'"); };

    const std::string start = p.Window("Проверка станции");
    ASSERT_FALSE(start.empty()) << "no start window";
    std::this_thread::sleep_for(1s);  // both windows of that name are up
    focus(p.Window("Проверка станции"));
    keys("Return");

    // The tag: operator, (date), the station script by arrows, (only the latest versions, the
    // description), serial number, then on to "Начало проверки".
    const std::string tag = p.Window("Бирка");
    ASSERT_FALSE(tag.empty()) << "no test tag";
    std::this_thread::sleep_for(1s);
    focus(tag);
    typed("Ivanov");
    keys("Tab Tab Down Down Down Down");
    // "Начало проверки" is enabled once the tag has looked at the chosen script again.
    std::this_thread::sleep_for(1500ms);
    keys("Tab Tab Tab");
    typed("12");
    keys("Tab Tab Tab Tab Tab Tab Tab Tab space");

    exchangeDone();
    // The check list has the keys: all checks, "Выбор сделан", then "Начать!" with the autopilot.
    const std::string main = p.Window("Проверка станции");
    focus(main);
    keys("Tab space Tab Tab space");
    std::this_thread::sleep_for(1s);
    keys("space");

    const std::string question = p.NewWindow("Вопрос оператору", 0, 120s);
    ASSERT_FALSE(question.empty()) << "the run did not reach the operator's question";
    focus(question);
    keys("Return");  // "Да": the "Сеть" indicator is lit
    ASSERT_TRUE(p.WindowsGone("Вопрос оператору", 0)) << "the question stayed";

    const std::string verdict = p.NewWindow("Проверка станции", 1, 120s);
    ASSERT_FALSE(verdict.empty()) << "no verdict box";
    focus(verdict);
    keys("Return");
    ASSERT_TRUE(p.WindowsGone("Проверка станции", 1)) << "the verdict box stayed";
    std::this_thread::sleep_for(1s);
    // From the check list on to "Продолжить?", which closes the run and shows the protocol.
    focus(main);
    keys("Tab Tab Tab Tab space");
    const std::string viewer = p.NewWindow("Протокол проверки", 0, 30s);
    ASSERT_FALSE(viewer.empty()) << "no protocol viewer";
    focus(viewer);
    std::this_thread::sleep_for(500ms);
    keys("Escape");
    const std::string archive = p.NewWindow("Подтвердите завершение работы", 0, 30s);
    ASSERT_FALSE(archive.empty());
    focus(archive);
    keys("Return");  // "Да": the protocol goes to the archive
    const std::string next = p.NewWindow("Конец проверки", 0, 30s);
    ASSERT_FALSE(next.empty());
    focus(next);
    keys("Tab Return");  // "Нет": no next device
}

}  // namespace desktop
