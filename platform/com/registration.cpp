// Adding and removing a library's classes in the per-user component list.

#include "platform/com/registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/com/component_list.h"
#include "platform/com/component_paths.h"
#include "platform/com/module_path.h"

namespace velvica::com {

namespace {

// Adds or removes a library's classes in the per-user list through a locked read, edit and
// rewrite. The module variants turn an address into a path and call the server variants, which
// make the path absolute and hand EditUserList a lambda with the actual change. EditUserList takes
// the lock before reading and keeps it until the write is done, so the lambda edits the current
// list. Libraries are matched by resolved path, classes by CLSID alone.
bool IsCleanText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tabs pass, and so do bytes from 0x80 up, which UTF-8 names need. Without the unsigned
        // cast, 0xC3 would be -61 where char is signed and count as a control character.
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalizing lets "/a/./b.so" and "/a/b.so" compare equal as strings. Symbolic links are
    // kept, so two link names of one library count as two paths.
    return error ? std::string{} : absolute.lexically_normal().string();
}

// Holds an exclusive advisory lock on a file for the lifetime of the object.
class ListLock {
public:
    explicit ListLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Blocks until the current holder lets go; a signal can interrupt the wait, which then
        // starts again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    ~ListLock() {
        if (fd_ >= 0)
            ::close(fd_);  // also drops the lock
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    // 0 once the lock is held, otherwise the errno of the open or flock that failed. The caller
    // must check it, as the constructor does not throw for these.
    int Error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// Reads the per-user list, lets `edit` change it (returning whether it did) and writes it
// back. An unreadable list is left alone rather than replaced.
HRESULT EditUserList(const std::function<bool(const std::string& listPath,
                                              std::vector<ComponentLibrary>& libraries)>& edit) {
    const std::string listPath = UserComponentListPath();
    if (listPath.empty())
        return E_FAIL;
    std::error_code error;
    // Has to come before the lock, whose file lives in this folder. A folder that already exists
    // is not an error.
    std::filesystem::create_directories(std::filesystem::path(listPath).parent_path(), error);
    if (error)
        return HRESULT_FROM_ERRNO(error.value());

    // The lock sits on a file of its own because the rename in WriteComponentListFile replaces the
    // list file: a lock on the old one would not stop a process opening the new one.
    const ListLock lock(listPath + ".lock");
    if (lock.Error() != 0)
        return HRESULT_FROM_ERRNO(lock.Error());
    ComponentList list;
    const HRESULT read = ReadComponentListFile(listPath, list);
    // S_FALSE, for a list that does not exist yet, is not a failure: the edit then starts from an
    // empty list.
    if (FAILED(read))
        return read;
    if (!edit(listPath, list.libraries))
        return S_OK;
    return WriteComponentListFile(listPath, list.libraries);
}

bool Serves(const std::span<const ClassRegistration> classes, const CLSID& clsid) {
    return std::any_of(classes.begin(), classes.end(),
                       [&](const ClassRegistration& entry) { return entry.clsid == clsid; });
}

}  // namespace

HRESULT RegisterServerClasses(const std::string& libraryPath,
                              std::span<const ClassRegistration> classes) {
    const std::string path = libraryPath.empty() ? std::string{} : AbsolutePath(libraryPath);
    if (path.empty() || !IsCleanText(path))
        return E_INVALIDARG;
    for (const ClassRegistration& entry : classes) {
        if (entry.name != nullptr && !IsCleanText(entry.name))
            return E_INVALIDARG;
    }
    return EditUserList([&](const std::string& listPath, std::vector<ComponentLibrary>& libraries) {
        // The classes are first taken out of every library, this one included, then added below.
        // Registering twice therefore leaves one entry per CLSID, and a class moves here from its
        // former library.
        for (ComponentLibrary& library : libraries) {
            std::erase_if(library.classes, [&](const ComponentClass& entry) {
                return Serves(classes, entry.clsid);
            });
        }
        auto own = std::find_if(libraries.begin(), libraries.end(), [&](const ComponentLibrary& l) {
            return ResolveLibraryPath(listPath, l.path) == path;
        });
        // Inserting may reallocate the vector, so `own` is set to the iterator that insert
        // returns.
        if (own == libraries.end())
            own = libraries.insert(libraries.end(), {path, {}});
        for (const ClassRegistration& entry : classes) {
            own->classes.push_back({entry.clsid, entry.name != nullptr ? entry.name : ""});
        }
        // Runs after the additions, so a new entry is not dropped while still empty. It removes
        // libraries whose last class moved away, and this one if `classes` is empty.
        std::erase_if(libraries, [](const ComponentLibrary& l) { return l.classes.empty(); });
        return true;
    });
}

HRESULT UnregisterServerClasses(const std::string& libraryPath,
                                std::span<const ClassRegistration> classes) {
    const std::string path = libraryPath.empty() ? std::string{} : AbsolutePath(libraryPath);
    if (path.empty())
        return E_INVALIDARG;
    return EditUserList([&](const std::string& listPath, std::vector<ComponentLibrary>& libraries) {
        bool changed = false;
        for (ComponentLibrary& library : libraries) {
            if (ResolveLibraryPath(listPath, library.path) != path)
                continue;
            // `|=` runs the erase for each matching library; `changed || ...` would skip it after
            // the first change.
            changed |= std::erase_if(library.classes, [&](const ComponentClass& entry) {
                           return Serves(classes, entry.clsid);
                       }) > 0;
        }
        // Covers entries of other libraries too if they list no classes; dropping one counts as a
        // change and causes a rewrite.
        changed |= std::erase_if(libraries,
                                 [](const ComponentLibrary& l) { return l.classes.empty(); }) > 0;
        return changed;
    });
}

HRESULT RegisterModuleClasses(const void* addressInModule,
                              std::span<const ClassRegistration> classes) {
    const std::string path = ModulePath(addressInModule);
    if (path.empty())
        return E_FAIL;
    return RegisterServerClasses(path, classes);
}

HRESULT UnregisterModuleClasses(const void* addressInModule,
                                std::span<const ClassRegistration> classes) {
    const std::string path = ModulePath(addressInModule);
    if (path.empty())
        return E_FAIL;
    return UnregisterServerClasses(path, classes);
}

}  // namespace velvica::com
