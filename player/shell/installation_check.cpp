// The installation check: manifest, component libraries, classes, artwork and fonts.

#include "player/shell/installation_check.h"

#include <array>
#include <cstdio>
#include <utility>

#include "filter/shell/udp_multicast.h"
#include "platform/com/activation.h"
#include "platform/com/component_list.h"
#include "platform/com/component_paths.h"
#include "player/display/display.h"
#include "player/graph/graph_interfaces.h"
#include "recorder/tallywick_interface.h"

namespace velvica::player {
namespace {

// An HRESULT is signed, so it is cast for the %X format: E_FAIL becomes "0x80004005", ten
// characters and the closing zero within the 16.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The classes the player creates by identifier.
struct RequiredClass {
    CLSID clsid;
    // The words that name the class in a "missing" line of the report.
    const char* what;
};
// The position in this table is also the index into the created flags of CheckComponents, which
// are sized from it.
constexpr std::array<RequiredClass, 3> kRequired{{
    {CLSID_Kestrane, "source filter"},
    {CLSID_Tallywick, "recorder"},
    {graph::CLSID_AacDecoder, "AAC decoder"},
}};

// Tries each class listed in the manifest, then looks for required classes that were not among
// those created. It goes on after a failure, so one run reports every problem; only an unreadable
// manifest ends it early.
bool CheckComponents(std::ostream& out) {
    const std::string manifest = com::ManifestPath();
    com::ComponentList list;
    const HRESULT read = manifest.empty() ? E_FAIL : com::ReadComponentListFile(manifest, list);
    // S_FALSE, no such file, is a success code to SUCCEEDED, so the test must be for S_OK itself.
    // An empty path never reaches the reader and counts as E_FAIL.
    if (read != S_OK) {
        out << "manifest: cannot read " << (manifest.empty() ? "(no program folder)" : manifest)
            << (read == S_FALSE ? " (no such file)" : " (" + Hex(read) + ")") << "\n";
        return false;
    }
    out << "manifest: " << manifest << "\n";
    // Issues in the manifest's lines are reported but do not fail the check by themselves.
    for (const com::ComponentListIssue& issue : list.issues) {
        out << "  line " << issue.line << ": " << issue.message << "\n";
    }

    bool passed = true;
    std::array<bool, kRequired.size()> created{};
    for (const com::ComponentLibrary& library : list.libraries) {
        out << "library: " << com::ResolveLibraryPath(manifest, library.path) << "\n";
        for (const com::ComponentClass& entry : library.classes) {
            // Declared inside the loop, so each object is released before the next class is tried.
            ComPtr<IUnknown> object;
            const HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                                IUnknown::kIid, object.PutVoid());
            std::string outcome;
            if (SUCCEEDED(hr)) {
                outcome = "created";
                for (std::size_t i = 0; i < kRequired.size(); ++i) {
                    // The "or" keeps an earlier success when the manifest lists more classes after
                    // the required one.
                    created[i] = created[i] || kRequired[i].clsid == entry.clsid;
                }
            } else if (hr == CLASS_E_CLASSNOTAVAILABLE) {
                // Type libraries and interfaces are listed beside the classes; the library
                // answered, so it loaded.
                outcome = "listed, not an object class";
            } else {
                outcome = "FAILED " + Hex(hr);
                // Any other error fails the check, even for a class that is not in kRequired.
                passed = false;
            }
            out << "  " << GuidToString(entry.clsid) << " " << entry.name << ": " << outcome
                << "\n";
        }
    }
    // This catches what the loop above lets pass: a required class that the manifest does not
    // list, or one whose library answered CLASS_E_CLASSNOTAVAILABLE.
    for (std::size_t i = 0; i < kRequired.size(); ++i) {
        if (!created[i]) {
            out << "missing: the " << kRequired[i].what << " " << GuidToString(kRequired[i].clsid)
                << " was not created\n";
            passed = false;
        }
    }
    return passed;
}

// Lets a real display load its resources offscreen and then looks at which pointers were filled.
bool CheckArtwork(std::ostream& out, const std::string& artworkFolder) {
    // The check has a player state of its own. It is declared before the display that is built on
    // it and so is destroyed after it.
    PlayerState state;
    display::DisplayOptions options;
    options.textureFolder = artworkFolder;
    display::Display display(state, options);
    if (!display.InitOffscreenDisplay(724, 600)) {
        out << "artwork: no software renderer to load it with\n";
        return false;
    }
    const display::DisplayPictures& pictures = display.Resources()->pictures;
    // A picture counts as loaded when its pointer is not null. The file names here serve only the
    // report, so a renamed picture must be changed here as well.
    const std::pair<const char*, bool> loaded[] = {
        {"tv.png", pictures.tv != nullptr},
        {"exit.png", pictures.exit != nullptr},
        {"black.png", pictures.black != nullptr},
        {"lblue.png", pictures.highlight != nullptr},
        {"vol1k.png", pictures.volumeOn != nullptr},
        {"vol0k.png", pictures.volumeOff != nullptr},
        {"menu_list.png", pictures.menuBar != nullptr},
        {"background.png", pictures.background != nullptr},
        {"help.png", pictures.help != nullptr},
    };
    bool passed = true;
    out << "artwork: " << artworkFolder << "\n";
    for (const auto& [name, found] : loaded) {
        if (!found) {
            // Only missing pictures are named; a full set gives the single line "all 9 pictures
            // loaded".
            out << "  " << name << ": MISSING\n";
            passed = false;
        }
    }
    if (passed) {
        out << "  all " << std::size(loaded) << " pictures loaded\n";
    }

    // Fonts come from the system; without them the pages show no text, which is reported
    // but does not fail the check.
    const display::DisplayFonts& fonts = display.Resources()->fonts;
    const bool fontFound[] = {fonts.title != nullptr,  fonts.menu != nullptr,
                              fonts.number != nullptr, fonts.clock != nullptr,
                              fonts.stream != nullptr, fonts.name != nullptr,
                              fonts.group != nullptr,  fonts.list != nullptr};
    // With two of the eight fonts absent the line reads "6 of 8 found", and passed stays as the
    // pictures left it.
    std::size_t found = 0;
    for (bool f : fontFound) {
        found += f ? 1 : 0;
    }
    out << "fonts: " << found << " of " << std::size(fontFound) << " found\n";
    // The pictures and fonts belong to the display's resources, so the release comes after the
    // last look at them.
    display.ReleaseDisplay();
    return passed;
}

}  // namespace

bool CheckInstallation(std::ostream& out, const std::string& artworkFolder) {
    // Both checks run before their results are joined; calling them inside the && would skip the
    // artwork report whenever the components failed.
    const bool components = CheckComponents(out);
    const bool artwork = CheckArtwork(out, artworkFolder);
    const bool passed = components && artwork;
    out << (passed ? "check passed" : "check FAILED") << "\n";
    return passed;
}

}  // namespace velvica::player
