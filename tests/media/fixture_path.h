// Where the checked-in test streams and pictures live.
#pragma once

#include <cstdlib>
#include <string>

namespace velvica::test {

// The path of a file in tests/fixtures/. CTest passes the source tree in
// VELVICA_SOURCE_DIR; run by hand from tests/media/, the relative path works too.
inline std::string FixturePath(const std::string& name) {
    const char* root = std::getenv("VELVICA_SOURCE_DIR");
    return std::string(root != nullptr && *root != '\0' ? root : "../..") + "/tests/fixtures/" +
           name;
}

}  // namespace velvica::test
