// Reading and writing the component list format (manifest and per-user list).

#include "platform/com/component_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <unordered_set>
#include <utility>

namespace velvica::com {

namespace {

// Converts component lists between text and ComponentList and moves them to and from disk.
// ReadComponentListFile checks and loads the file, then passes the text to ParseComponentList,
// which collects good entries and records an issue for each bad line instead of giving up.
// FormatComponentList produces text in the same format, and WriteComponentListFile puts it in
// place through a temporary file and a rename. Find and ResolveLibraryPath then turn a class
// identifier into a library path. No state is shared between calls.
constexpr std::string_view kBlanks = " \t";

// Returns a view into `text`, empty when there are only blanks. For " \tab " the first kept index
// is 2 and the last is 3, which gives a length of 2.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool HasControlCharacters(std::string_view text) {
    for (char c : text) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count
        // as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return true;
    }
    return false;
}

// Splits "keyword rest" at the first blank; `rest` comes back trimmed.
std::string_view SplitWord(std::string_view text, std::string_view& rest) {
    // Expects text without leading blanks; with one, the word would come back empty. Only the
    // first blank splits, so "library /opt/my libs/a.so" keeps the spaces inside its path.
    const std::size_t blank = text.find_first_of(kBlanks);
    if (blank == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = Trim(text.substr(blank));
    return text.substr(0, blank);
}

// Owns one descriptor and closes it on every return path; a negative value means there is nothing
// to close. Copying is disabled because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Gives up ownership, leaving -1 so that the destructor does nothing.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

// The first match in file order wins. The pointers in the result refer to this list's own
// elements, so they hold only while the list lives and its vectors are unchanged.
std::optional<ComponentList::Match> ComponentList::Find(const CLSID& clsid) const {
    for (const ComponentLibrary& library : libraries) {
        for (const ComponentClass& entry : library.classes) {
            if (entry.clsid == clsid)
                return Match{&library, &entry};
        }
    }
    return std::nullopt;
}

ComponentList ParseComponentList(std::string_view text) {
    ComponentList list;
    // Line number 0 marks an issue with the text as a whole, as real lines count from 1.
    if (text.size() > kMaxComponentListBytes) {
        list.issues.push_back({0, "the list is too large"});
        return list;
    }
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first keyword or '#' and
    // make that line unrecognisable.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    // Covers the whole list and not just one library, so a class claimed by two libraries stays
    // with the first.
    std::unordered_set<CLSID> seen;
    // Index of the library that class lines belong to; none before the first good library
    // line and after a bad one, so that classes never land under the wrong library.
    constexpr std::size_t kNoLibrary = static_cast<std::size_t>(-1);
    // An index rather than a pointer, because adding a library can move the vector's elements.
    std::size_t current = kNoLibrary;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Each pass consumes at least one character, so the loop ends. For "a\nb" the first pass
        // removes 2 characters and the second, finding no newline, removes the remaining 1.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;

        const auto issue = [&](std::string message) {
            list.issues.push_back({lineNumber, std::move(message)});
        };
        std::string_view rest;
        const std::string_view keyword = SplitWord(line, rest);
        if (keyword == "library") {
            // Cleared before the path is checked, so a rejected library line also detaches the
            // class lines that follow it.
            current = kNoLibrary;
            if (rest.empty()) {
                issue("library line without a path");
            } else if (HasControlCharacters(rest)) {
                issue("library path with control characters");
            } else {
                list.libraries.push_back({std::string(rest), {}});
                current = list.libraries.size() - 1;
            }
        } else if (keyword == "class") {
            std::string_view name;
            const std::string_view guidText = SplitWord(rest, name);
            const std::optional<GUID> clsid = ParseGuid(guidText);
            if (current == kNoLibrary) {
                issue("class line outside a valid library entry");
            } else if (!clsid) {
                // A braced identifier has 38 characters, so the cut at 40 shows a nearly correct
                // one whole while bounding the message for a long line.
                issue("malformed class identifier \"" + std::string(guidText.substr(0, 40)) + "\"");
            } else if (HasControlCharacters(name)) {
                // Checked before the insertion into `seen`, so that a rejected line does not claim
                // its identifier and block a later good entry.
                issue("class name with control characters");
            } else if (!seen.insert(*clsid).second) {
                issue("class " + GuidToString(*clsid) + " listed twice; the first entry counts");
            } else {
                list.libraries[current].classes.push_back({*clsid, std::string(name)});
            }
        } else {
            issue("not a library or class line");
        }
    }
    return list;
}

std::string FormatComponentList(const std::vector<ComponentLibrary>& libraries) {
    std::string text =
        "# Velvica components: which shared library serves which class.\n"
        "# \"library PATH\" names a library (absolute, or relative to this file's folder);\n"
        "# the \"class {CLSID} NAME\" lines under it are the classes it serves.\n";
    for (const ComponentLibrary& library : libraries) {
        text += "library " + library.path + "\n";
        for (const ComponentClass& entry : library.classes) {
            // The indentation is only for readers; ParseComponentList trims it away.
            text += "    class " + GuidToString(entry.clsid);
            if (!entry.name.empty())
                text += " " + entry.name;
            text += "\n";
        }
    }
    return text;
}

HRESULT ReadComponentListFile(const std::string& path, ComponentList& list) {
    // Cleared first, so the caller gets an empty list on each failure and also with S_FALSE, which
    // means that there is no such file.
    list = {};
    // Non-blocking, so that a FIFO in place of the file cannot hang the reader.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return S_FALSE;
        return HRESULT_FROM_ERRNO(errno);
    }
    // Examines the opened descriptor and not the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return HRESULT_FROM_ERRNO(errno);
    if (!S_ISREG(status.st_mode))
        return HRESULT_FROM_ERRNO(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxComponentListBytes) {
        return HRESULT_FROM_ERRNO(EFBIG);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_ERRNO(errno);
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // The size is tested again because the file may grow after fstat; the text exceeds the
        // limit by at most one buffer before reading stops.
        if (text.size() > kMaxComponentListBytes)
            return HRESULT_FROM_ERRNO(EFBIG);
    }
    list = ParseComponentList(text);
    return S_OK;
}

// The target changes only at the final rename, so a reader sees the old list or the new one, never
// half of one. Missing parent folders are created first, and they remain if a later step fails.
HRESULT WriteComponentListFile(const std::string& path,
                               const std::vector<ComponentLibrary>& libraries) {
    const std::filesystem::path target(path);
    std::error_code error;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
            return HRESULT_FROM_ERRNO(error.value());
    }
    const std::string text = FormatComponentList(libraries);
    // Placed beside the target because rename cannot cross file systems. mkostemp replaces the X
    // characters in this string, which then holds the real name for the rename and the unlink.
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return HRESULT_FROM_ERRNO(errno);

    int failure = 0;
    std::size_t written = 0;
    while (written < text.size() && failure == 0) {
        // A write may take only part of the data: if 4096 of 10000 bytes go out, the next call
        // starts at offset 4096. An interrupted call is simply repeated.
        const ssize_t count = ::write(file.Get(), text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno != EINTR)
                failure = errno;
        } else {
            written += static_cast<std::size_t>(count);
        }
    }
    // mkostemp creates the file with mode 0600; this lets other users read the list.
    if (failure == 0 && ::fchmod(file.Get(), 0644) != 0)
        failure = errno;
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (failure == 0 && ::fsync(file.Get()) != 0)
        failure = errno;
    // The close runs even after an earlier failure, and its own error counts only if it is the
    // first. Release keeps the destructor from closing the descriptor again.
    if (::close(file.Release()) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return HRESULT_FROM_ERRNO(failure);
    }
    return S_OK;
}

// For the list "/opt/app/velvica.manifest" and the path "../lib/a.so" the result is
// "/opt/lib/a.so". An absolute path is returned unchanged.
std::string ResolveLibraryPath(const std::string& listPath, const std::string& libraryPath) {
    if (!libraryPath.empty() && libraryPath.front() == '/')
        return libraryPath;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(listPath, error).parent_path();
    if (error)
        folder = std::filesystem::path(listPath).parent_path();
    // Normalising works on the text alone: the library need not exist and symbolic links are not
    // followed.
    return (folder / libraryPath).lexically_normal().string();
}

}  // namespace velvica::com
