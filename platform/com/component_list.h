#pragma once
// The component list format, shared by the program's manifest (velvica.manifest beside the
// executable) and the per-user list that registration writes:
//
//     # A comment: lines whose first non-blank character is "#" are ignored, as are blank ones.
//     library libkestrane.so
//         class {43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11} Kestrane
//         class {8E4B40BD-5ECC-467F-8B71-808338F75A15} Filter Properties
//
// "library PATH" starts the entry of one shared library; PATH is the rest of the line
// (spaces allowed), absolute or relative to the folder of the list file. Each following
// "class {CLSID} NAME" line names a class that library serves; NAME is the rest of the line
// and may be empty. Indentation is customary but not required. Keywords are lower case.
//
// Reading is forgiving: a line that is not one of the above, a class line before any library
// line, a malformed CLSID, a path with control characters, or a CLSID already listed earlier
// in the same text is skipped and reported as an issue; the rest of the text still counts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace velvica::com {

struct ComponentClass {
    CLSID clsid;
    std::string name;

    friend bool operator==(const ComponentClass&, const ComponentClass&) = default;
};

struct ComponentLibrary {
    std::string path;  // as written in the list
    std::vector<ComponentClass> classes;

    friend bool operator==(const ComponentLibrary&, const ComponentLibrary&) = default;
};

struct ComponentListIssue {
    std::size_t line;  // 1-based; 0 for the file as a whole
    std::string message;
};

struct ComponentList {
    std::vector<ComponentLibrary> libraries;
    std::vector<ComponentListIssue> issues;

    // The library serving `clsid` and the class entry, or nothing.
    struct Match {
        const ComponentLibrary* library;
        const ComponentClass* entry;
    };
    std::optional<Match> Find(const CLSID& clsid) const;
};

// Lists longer than this are not read (a component list is a few hundred bytes).
inline constexpr std::size_t kMaxComponentListBytes = 1 << 20;

ComponentList ParseComponentList(std::string_view text);

// The text of a list, with a short explanatory header. Names and paths must not contain line
// breaks (registration refuses them).
std::string FormatComponentList(const std::vector<ComponentLibrary>& libraries);

// Reads and parses a list file. S_OK when it was read, S_FALSE when there is no such file
// (the list is then empty), or the failure (unreadable, too large, a folder).
HRESULT ReadComponentListFile(const std::string& path, ComponentList& list);

// Writes the list atomically: into a temporary file in the same folder, then renamed over
// `path`. The folder is created when missing.
HRESULT WriteComponentListFile(const std::string& path,
                               const std::vector<ComponentLibrary>& libraries);

// The absolute path of a library named in the list file at `listPath`.
std::string ResolveLibraryPath(const std::string& listPath, const std::string& libraryPath);

}  // namespace velvica::com
