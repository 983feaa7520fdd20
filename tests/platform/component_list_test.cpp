// The manifest / component-list format: parsing (also of garbage), writing, reading files,
// and the program's own manifest.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/com/component_list.h"
#include "tests/platform/test_support.h"

namespace velvica::com {
namespace {

// Feeds text through the parser, the formatter and the file functions and checks the list that
// comes out. The format is line based: a library line opens a group, the class lines after it
// belong to that library, and a rejected line becomes an issue with its line number while parsing
// goes on. Find then looks up a class by CLSID across the libraries. The file tests work in a
// temporary folder, and the last test reads the manifest in the source tree, so a change to its
// entries must be matched here.
constexpr CLSID kA = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr CLSID kB = MakeGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

TEST(ComponentListTest, ParsesLibrariesClassesAndComments) {
    // Mixes a byte order mark, both line endings, indentation by blanks and tab, trailing blanks
    // and a last line without newline. None of these may show up in the parsed values.
    const ComponentList list = ParseComponentList(
        "\xEF\xBB\xBF# header comment\r\n"
        "\n"
        "library libone.so\n"
        "    class {11111111-2222-3333-4444-555555555555} First class\r\n"
        "  # indented comment\n"
        "library /opt/my libs/libtwo.so  \n"
        "class {aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\n"
        "\tclass {00000000-0000-0000-0000-000000000001}   Spaced   name  ");
    EXPECT_TRUE(list.issues.empty());
    ASSERT_EQ(list.libraries.size(), 2u);
    EXPECT_EQ(list.libraries[0].path, "libone.so");
    ASSERT_EQ(list.libraries[0].classes.size(), 1u);
    EXPECT_EQ(list.libraries[0].classes[0], (ComponentClass{kA, "First class"}));
    // The blank inside the path belongs to it; only the two trailing ones are cut.
    EXPECT_EQ(list.libraries[1].path, "/opt/my libs/libtwo.so");
    ASSERT_EQ(list.libraries[1].classes.size(), 2u);
    EXPECT_EQ(list.libraries[1].classes[0], (ComponentClass{kB, ""}));
    // Blanks around the name are trimmed, those inside it are kept as written.
    EXPECT_EQ(list.libraries[1].classes[1].name, "Spaced   name");

    // The text spells this CLSID in lower case, so the lookup works on the parsed value and not on
    // the spelling.
    const auto match = list.Find(kB);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->library->path, "/opt/my libs/libtwo.so");
    EXPECT_FALSE(list.Find(GUID_NULL));
}

struct GarbageCase {
    const char* label;
    // A std::string and not a C string, because the binary noise row has a zero byte inside. Its
    // length of 12 covers three odd bytes, a blank, seven letters and the newline.
    std::string text;
    std::size_t issueLine;  // the line reported
    std::size_t classesKept;
};

TEST(ComponentListTest, GarbageLinesAreSkippedAndReported) {
    const GarbageCase cases[] = {
        {"class before library", "class {11111111-2222-3333-4444-555555555555} X\n", 1, 0},
        {"unknown keyword", "library a.so\nclas {11111111-2222-3333-4444-555555555555}\n", 2, 0},
        {"upper-case keyword", "LIBRARY a.so\n", 1, 0},
        {"malformed clsid", "library a.so\n class 11111111-2222-3333-4444-555555555555 X\n", 2, 0},
        {"short clsid", "library a.so\n class {1111-2222} X\n", 2, 0},
        {"library without path", "library\n class {11111111-2222-3333-4444-555555555555}\n", 1, 0},
        {"classes after a bad library stay out of the previous one",
         "library a.so\nlibrary \x01.so\n class {11111111-2222-3333-4444-555555555555}\n", 2, 0},
        {"duplicate clsid",
         "library a.so\n class {11111111-2222-3333-4444-555555555555} One\n"
         "library b.so\n class {11111111-2222-3333-4444-555555555555} Two\n",
         4, 1},
        {"binary noise", std::string("library a.so\n") + std::string("\0\xFF\xFE garbage\n", 12), 2,
         0},
        {"control characters in name",
         "library a.so\n class {11111111-2222-3333-4444-555555555555} A\x1B[31m\n", 2, 0},
    };
    for (const GarbageCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ComponentList list = ParseComponentList(c.text);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(list.issues.empty());
        EXPECT_EQ(list.issues.front().line, c.issueLine);
        std::size_t classes = 0;
        for (const ComponentLibrary& library : list.libraries)
            classes += library.classes.size();
        EXPECT_EQ(classes, c.classesKept);
    }
}

TEST(ComponentListTest, DuplicateKeepsTheFirstEntry) {
    const ComponentList list = ParseComponentList(
        "library a.so\n class {11111111-2222-3333-4444-555555555555} One\n"
        "library b.so\n class {11111111-2222-3333-4444-555555555555} Two\n");
    const auto match = list.Find(kA);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->library->path, "a.so");
}

TEST(ComponentListTest, RandomBytesNeverCrash) {
    // A fixed seed makes a failure repeatable. The seed runs on from round to round, and the first
    // text has 12345 % 400 = 345 pieces.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const std::size_t length = seed % 400;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            const char* pieces[] = {"library ", "class ", "{",    "}",      "-",  "\n",
                                    " ",        "#",      "0123", "ABCDEF", "\r", "x"};
            // Roughly one piece in three is a raw byte and the others are fragments of the format,
            // so that the parser gets past the keywords instead of rejecting pure noise at once.
            text += (seed >> 16) % 3 == 0 ? std::string(1, static_cast<char>(seed >> 8))
                                          : std::string(pieces[(seed >> 20) % 12]);
        }
        const ComponentList list = ParseComponentList(text);
        for (const ComponentListIssue& issue : list.issues)
            EXPECT_GT(issue.line, 0u);
    }
}

TEST(ComponentListTest, OversizedTextIsRefusedAsAWhole) {
    // One byte over the limit. The text is a single comment line and thus valid, so only its size
    // can cause the issue.
    const ComponentList list = ParseComponentList(std::string(kMaxComponentListBytes + 1, '#'));
    ASSERT_EQ(list.issues.size(), 1u);
    // Lines count from 1, so 0 marks an issue with the text as a whole.
    EXPECT_EQ(list.issues[0].line, 0u);
}

TEST(ComponentListTest, FormatParsesBackToTheSameLibraries) {
    // Includes a class without a name and a library without classes, since both must survive the
    // round trip.
    const std::vector<ComponentLibrary> libraries = {
        {"/usr/lib/velvica/libkestrane.so", {{kA, "Kestrane (Velvica)"}, {kB, ""}}},
        {"relative/libtallywick.so", {}},
    };
    const ComponentList list = ParseComponentList(FormatComponentList(libraries));
    EXPECT_TRUE(list.issues.empty());
    EXPECT_EQ(list.libraries, libraries);
}

TEST(ComponentListTest, FilesAreReadWrittenAndRefusedClearly) {
    const velvica::testing::TempDir dir;
    ComponentList list;
    // S_FALSE is a success code: a list that does not exist reads as an empty one and is no error.
    // The same holds when the folders above it are missing.
    EXPECT_EQ(ReadComponentListFile(dir / "missing", list), S_FALSE);
    EXPECT_TRUE(list.libraries.empty());
    EXPECT_EQ(ReadComponentListFile(dir / "missing/below/file", list), S_FALSE);
    EXPECT_TRUE(FAILED(ReadComponentListFile(dir.Path(), list)));  // a folder

    // Opening a FIFO for reading normally waits for a writer, and there is none here.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(FAILED(ReadComponentListFile(fifo, list)));  // and does not block

    dir.Write("big", std::string(kMaxComponentListBytes + 10, '#'));
    EXPECT_TRUE(FAILED(ReadComponentListFile(dir / "big", list)));

    const std::vector<ComponentLibrary> libraries = {{"liba.so", {{kA, "A"}}}};
    // Neither folder exists yet, so the write has to create both.
    const std::string path = dir / "new/folder/components";
    ASSERT_EQ(WriteComponentListFile(path, libraries), S_OK);
    ASSERT_EQ(ReadComponentListFile(path, list), S_OK);
    EXPECT_EQ(list.libraries, libraries);
    // Nothing but the list itself is left in the folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "new/folder")) {
        EXPECT_EQ(entry.path().filename(), "components");
        ++files;
    }
    EXPECT_EQ(files, 1u);

    // A folder where the file should go: the write fails and leaves no temporary behind.
    std::filesystem::create_directories(dir / "blocked/components/x");
    // The target is a folder that is not empty, so no file can take its place.
    EXPECT_TRUE(FAILED(WriteComponentListFile(dir / "blocked/components", libraries)));
    files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir / "blocked")) {
        ++files;
    }
    // The one entry is the blocking folder itself; the iterator does not descend to x.
    EXPECT_EQ(files, 1u);
}

TEST(ComponentListTest, LibraryPathsAreRelativeToTheListFolder) {
    EXPECT_EQ(ResolveLibraryPath("/opt/velvica/velvica.manifest", "libkestrane.so"),
              "/opt/velvica/libkestrane.so");
    // The path joined to the folder is /opt/velvica/../lib/./libx.so, which is then reduced: the
    // dot goes away and the double dot removes velvica.
    EXPECT_EQ(ResolveLibraryPath("/opt/velvica/velvica.manifest", "../lib/./libx.so"),
              "/opt/lib/libx.so");
    EXPECT_EQ(ResolveLibraryPath("/opt/velvica/velvica.manifest", "/usr/lib/liby.so"),
              "/usr/lib/liby.so");
}

TEST(ComponentListTest, ProgramManifestListsBothComponents) {
    const std::string path = std::string(VELVICA_SOURCE_DIR) + "/player/velvica.manifest";
    ComponentList manifest;
    ASSERT_EQ(ReadComponentListFile(path, manifest), S_OK);
    EXPECT_TRUE(manifest.issues.empty());

    const struct {
        const char* clsid;
        const char* library;
        const char* name;
    } expected[] = {
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}", "libkestrane.so", "Kestrane"},
        {"{C7953E93-2C62-428D-A2F0-4F73F07994DC}", "libkestrane.so", "Kestrane configuration"},
        {"{8E4B40BD-5ECC-467F-8B71-808338F75A15}", "libkestrane.so", "Filter Properties"},
        {"{B4020BE8-1E1E-11E0-A95A-984CE0D72085}", "libtallywick.so", "Tallywick library"},
        {"{A623756B-161D-11E0-2A0A-414AE0D72085}", "libtallywick.so", "Tallywick class"},
    };
    for (const auto& e : expected) {
        const auto match = manifest.Find(*ParseGuid(e.clsid));
        // Fatal, since the checks below dereference the match.
        ASSERT_TRUE(match) << e.clsid;
        EXPECT_EQ(match->library->path, e.library);
        EXPECT_EQ(match->entry->name, e.name);
    }
}

}  // namespace
}  // namespace velvica::com
