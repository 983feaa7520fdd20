// Paths of the program and of loaded modules.

#include "platform/com/module_path.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velvica::com {

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return {};
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

namespace {

// The file mapped at `address`, from /proc/self/maps (always an absolute path).
std::string MappedFile(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintmax_t begin = 0;
        std::uintmax_t end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxMAX "-%" SCNxMAX, &begin, &end) != 2)
            continue;
        if (target < begin || target >= end)
            continue;
        const std::size_t slash = line.find('/');
        return slash == std::string::npos ? std::string{} : line.substr(slash);
    }
    return {};
}

}  // namespace

std::string ModulePath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        return info.dli_fname;
    }
    // Loaded through a relative path (or the main program): ask the kernel's mapping instead.
    std::string mapped = MappedFile(address);
    if (!mapped.empty())
        return mapped;
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, error);
        if (!error)
            return absolute.string();
    }
    return {};
}

}  // namespace velvica::com
