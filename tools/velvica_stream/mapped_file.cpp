// Read-only file mappings.

#include "tools/velvica_stream/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velvica::stream {

// Keeps one whole regular file mapped read-only, with data_ and size_ as the record of it. Open,
// move assignment and destruction all release the old mapping through Close, which leaves the pair
// null and zero. Moving hands the pair over and empties the source, so that one mapping is not
// unmapped twice.
MappedFile::~MappedFile() {
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::Close() noexcept {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const std::filesystem::path& path, std::string& error) {
    Close();
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(handle, &status) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (status.st_size > 0) {
        // mmap refuses a length of zero, so an empty file skips this call and succeeds with
        // nothing mapped.
        void* mapping = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                               MAP_PRIVATE, handle, 0);
        if (mapping == MAP_FAILED) {
            error = std::strerror(errno);
            ok = false;
        } else {
            data_ = static_cast<const std::uint8_t*>(mapping);
            size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    ::close(handle);
    // The mapping outlives the descriptor closed above, and the errno text of a failure was taken
    // before that close.
    return ok;
}

}  // namespace velvica::stream
