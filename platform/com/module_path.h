#pragma once
// Where the running program and a loaded module live on disk.

#include <string>

namespace velvica::com {

// The folder of the running executable (/proc/self/exe), with a trailing "/". Empty when it
// cannot be found.
std::string ProgramFolder();

// The absolute path of the shared library (or executable) that contains `address`, e.g. the
// address of one of its functions. Empty when it cannot be found.
std::string ModulePath(const void* address);

}  // namespace velvica::com
