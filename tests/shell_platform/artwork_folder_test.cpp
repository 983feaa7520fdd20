// Where the artwork is found: beside the program, in the installed data folder next to the
// program's bin folder, or in the data folder the program was configured for.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/com/component_paths.h"
#include "player/display/texture_folder.h"
#include "player/shell/artwork_folder.h"

namespace velvica::player {
namespace {

namespace fs = std::filesystem;

class ArtworkFolderTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folders.
        root_ = fs::temp_directory_path() / ("velvica-artwork-" + std::to_string(::getpid()));
        // Creates just the program folder; each test adds the artwork folders it wants found.
        fs::create_directories(root_ / "bin");
    }
    void TearDown() override {
        std::error_code error;
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder can't fail the test.
        fs::remove_all(root_, error);
    }
    std::string ProgramFolder() const { return (root_ / "bin").string() + "/"; }

    fs::path root_;
};

TEST_F(ArtworkFolderTest, BesideTheProgramFirst) {
    // Both candidates exist here, so the result shows the order of the search.
    fs::create_directories(root_ / "bin/textures");
    fs::create_directories(root_ / "share/velvica/textures");
    EXPECT_EQ(FindArtworkFolder(ProgramFolder()), ProgramFolder() + "textures/");
}

TEST_F(ArtworkFolderTest, ThenTheInstalledTreeAroundTheProgram) {
    fs::create_directories(root_ / "share/velvica/textures");
    EXPECT_EQ(FindArtworkFolder(ProgramFolder()),
              (root_ / "share/velvica/textures").string() + "/");
}

TEST_F(ArtworkFolderTest, ThenTheConfiguredDataFolder) {
    // Neither candidate was created, so the search falls through to the configured folder, as it
    // does for an empty program folder.
    EXPECT_EQ(FindArtworkFolder(ProgramFolder()), display::InstalledTextureFolder());
    EXPECT_EQ(FindArtworkFolder(""), display::InstalledTextureFolder());
}

TEST(InstalledDataFolder, IsShareVelvicaBesideTheBinFolder) {
    // The final "bin/" gives way to "share/velvica/", while an empty path stays empty instead of
    // becoming a relative one.
    EXPECT_EQ(com::InstalledDataFolder("/opt/velvica/bin/"), "/opt/velvica/share/velvica/");
    EXPECT_EQ(com::InstalledDataFolder("/usr/bin/"), "/usr/share/velvica/");
    EXPECT_EQ(com::InstalledDataFolder(""), "");
}

}  // namespace
}  // namespace velvica::player
