#pragma once

#include <string>
#include <vector>

// The terminal tools speak UTF-8, as every text inside the program is. On Windows the command
// line arrives in the system's code page and the console shows its own: this takes the command
// line as the system keeps it (UTF-16) and switches the console to UTF-8 for as long as the
// tool runs, and expands file patterns (`scn\*.ini`) as the shell does elsewhere. Elsewhere it
// changes nothing.
namespace platform {

class Utf8Console {
public:
    // argc and argv are replaced by UTF-8 ones that live as long as this object.
    Utf8Console(int& argc, char**& argv);
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
    unsigned previousOutputCp_ = 0;
};

}  // namespace platform
