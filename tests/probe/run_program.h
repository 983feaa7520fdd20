// Runs a program to its end and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace velvica::test {

struct ProgramResult {
    int exit_code = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
};

// Starts `executable` with `args` (no shell), standard input from /dev/null, and waits for it.
// Throws std::runtime_error when it cannot be started.
ProgramResult RunProgram(const std::string& executable, const std::vector<std::string>& args);

// The path of a program in the program folder: VELVICA_BIN_DIR when set, otherwise the build's
// own program folder.
std::string ProgramPath(const std::string& name);

}  // namespace velvica::test
