// `cmake --install` into a temporary prefix gives bin/velvica, the component libraries in
// lib/velvica/, the manifest and the artwork in share/velvica/, the desktop entry and its icon
// in share/applications/ and share/icons/; the installed program finds all of them ("velvica
// --check" creates every class and loads every picture) and runs under Xvfb until it is told to
// stop, then ends with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/media/xvfb_server.h"

namespace velvica {
namespace {

namespace fs = std::filesystem;

// Installs the build once into a prefix named after the process, then checks the file tree and
// runs the installed program against it. Spawn forks and executes a command with its output sent
// to a pipe; RunProgram adds reading to the end and waiting, and returns an Outcome. The tests
// share the prefix and the install result, so a test that changes the tree must restore it. The
// Xvfb test calls Spawn directly because it has to signal the program while it runs.
struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs `args` with `environment` (NAME=VALUE entries replacing the inherited ones), collecting
// what it writes.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            int outputFd) {
    // Everything up to execv happens in the child, so the environment changes never reach the test
    // process. With the two XDG variables removed, their defaults follow HOME. The program must be
    // given as a path, since execv doesn't search PATH, and a failed exec ends in exit code 127.
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& entry : environment) {
            // Splits at the first '=', so a value may itself contain that character.
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::dup2(outputFd, 1);
        ::dup2(outputFd, 2);
        // The array points into the strings of args, which stay alive until execv replaces the
        // process; execv wants non-const pointers, hence the cast.
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Reads until end of file or an error. End of file comes only when every copy of the write end is
// closed, so the caller must close its own copy first or this never returns.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

Outcome RunProgram(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the program that is started; the copies
    // dup2 puts on 1 and 2 don't carry the flag and stay open. On failure the Outcome keeps exit
    // code -1, which no finished program can yield.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = Spawn(args, environment, pipeFds[1]);
    ::close(pipeFds[1]);
    Outcome outcome;
    // Reading comes before waitpid: a child that writes more than the pipe holds would block, and
    // waiting for it first would never end.
    outcome.output = ReadAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by signal is mapped as a shell does it, for instance SIGKILL, number 9, to 137.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

class InstallTest : public testing::Test {
protected:
    // Runs once for the suite. The process id in the name keeps test processes running side by
    // side apart, and remove_all clears leftovers of an earlier process with the same id. The
    // result is only stored here; SetUp judges it.
    static void SetUpTestSuite() {
        prefix_ = fs::temp_directory_path() / ("velvica-install-" + std::to_string(::getpid()));
        fs::remove_all(prefix_);
        fs::create_directories(prefix_ / "home");
        install_ = RunProgram(
            {VELVICA_CMAKE_COMMAND, "--install", VELVICA_BUILD_DIR, "--prefix", prefix_.string()},
            {});
    }
    static void TearDownTestSuite() {
        std::error_code error;
        // The overload with an error code doesn't throw, so a failed removal can't disturb the end
        // of the suite.
        fs::remove_all(prefix_, error);
    }

    // Repeated before each test, so after a failed install every test stops here and shows the
    // installer's output.
    void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.output; }

    // The installed program's environment: a home of its own, so that neither the user's
    // configuration nor their component list takes part.
    static std::vector<std::string> Environment() {
        return {"HOME=" + (prefix_ / "home").string()};
    }
    static std::string Program() { return (prefix_ / "bin/velvica").string(); }

    // Static because the tests are separate fixture objects that share one installation; inline so
    // that no definition outside the class is needed.
    static inline fs::path prefix_;
    static inline Outcome install_;
};

TEST_F(InstallTest, PutsEveryFileInItsPlace) {
    for (const char* file :
         {"bin/velvica", "lib/velvica/libkestrane.so", "lib/velvica/libtallywick.so",
          "lib/velvica/libvelvica_aac.so", "share/velvica/velvica.manifest",
          "share/applications/velvica.desktop", "share/icons/hicolor/scalable/apps/velvica.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    }
    std::size_t pictures = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(prefix_ / "share/velvica/textures")) {
        // Counts only .png files directly in the folder. The number has to agree with the "all 9
        // pictures loaded" line expected of the check further down.
        pictures += entry.path().extension() == ".png" ? 1 : 0;
    }
    EXPECT_EQ(pictures, 9u);
    // Nothing else beside the program: it finds its files in share/velvica/.
    EXPECT_FALSE(fs::exists(prefix_ / "bin/velvica.manifest"));
    EXPECT_FALSE(fs::exists(prefix_ / "bin/textures"));
}

// The launcher starts the installed program by name and shows the installed icon; the entry
// passes desktop-file-validate where that is installed (Debian package desktop-file-utils).
TEST_F(InstallTest, TheDesktopEntryNamesTheProgramAndItsIcon) {
    const fs::path entry = prefix_ / "share/applications/velvica.desktop";
    std::ifstream in(entry);
    ASSERT_TRUE(in) << entry;
    std::map<std::string, std::string> keys;
    std::string line;
    // Keys count only inside the [Desktop Entry] group. Other groups may hold keys of the same
    // name, such as an Exec of their own, which would otherwise overwrite these.
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (const std::size_t equals = line.find('='); inEntry && equals != line.npos) {
            // Lines without '=' have been passed over by now. The rest of the line after the first
            // '=' is the value, even if it contains another one.
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // Indexing the map gives an empty string for an absent key, so a missing entry shows up as a
    // failed comparison.
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Velvica");
    // Cuts off the arguments: "velvica %U" would give "velvica". With no space, find returns npos
    // and the whole value is kept.
    const std::string program = keys["Exec"].substr(0, keys["Exec"].find(' '));
    EXPECT_EQ(program, "velvica");
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "bin" / program)) << "Exec=" << keys["Exec"];
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/icons/hicolor/scalable/apps" /
                                    (keys["Icon"] + ".svg")))
        << "Icon=" << keys["Icon"];

    const std::string validator = "/usr/bin/desktop-file-validate";
    // The skip comes after the checks above, so those have been made even where the validator is
    // missing.
    if (::access(validator.c_str(), X_OK) != 0) {
        GTEST_SKIP()
            << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    }
    const Outcome validation = RunProgram({validator, entry.string()}, {});
    EXPECT_EQ(validation.exitCode, 0) << validation.output;
    // The output must be empty as well, so a mere warning fails the test even with exit code 0.
    EXPECT_EQ(validation.output, "");
}

TEST_F(InstallTest, TheInstalledProgramFindsItsComponentsAndArtwork) {
    const Outcome check = RunProgram({Program(), "--check"}, Environment());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string data = (prefix_ / "share/velvica").string();
    const std::string libraries = (prefix_ / "lib/velvica").string();
    // The paths are built from the prefix, so a program that picked up files from the build tree
    // or a system folder would not match.
    const std::vector<std::string> lines = {
        "manifest: " + data + "/velvica.manifest\n",
        "library: " + libraries + "/libkestrane.so\n",
        "library: " + libraries + "/libtallywick.so\n",
        "library: " + libraries + "/libvelvica_aac.so\n",
        "Kestrane: created\n",
        "Tallywick class: created\n",
        "AAC decoder: created\n",
        "artwork: " + data + "/textures/\n",
        "all 9 pictures loaded\n",
        "check passed\n",
    };
    // Each line is searched for on its own: order and additional output don't matter, while the
    // line break at the end rules out a longer line with the same beginning.
    for (const std::string& line : lines) {
        EXPECT_NE(check.output.find(line), std::string::npos) << line << "in:\n" << check.output;
    }
}

TEST_F(InstallTest, AMissingLibraryFailsTheCheck) {
    const fs::path library = prefix_ / "lib/velvica/libtallywick.so";
    // Kept inside the prefix but outside lib/velvica, so moving it is a plain rename and the
    // suite's clean-up still covers it.
    const fs::path aside = prefix_ / "libtallywick.so.aside";
    fs::rename(library, aside);
    const Outcome check = RunProgram({Program(), "--check"}, Environment());
    // Put back before any expectation is evaluated, because the other tests use the same
    // installation.
    fs::rename(aside, library);
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_NE(check.output.find("Tallywick class: FAILED"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("check FAILED"), std::string::npos) << check.output;
}

TEST_F(InstallTest, WithoutADisplayTheProgramSaysSoAndEnds) {
    // Forcing the x11 driver with a display number that has no server makes opening the window
    // fail, even on a machine with a desktop session running.
    const Outcome run =
        RunProgram({Program()}, {"HOME=" + (prefix_ / "home").string(), "DISPLAY=:9999",
                                 "WAYLAND_DISPLAY=velvica-test-none", "SDL_VIDEODRIVER=x11"});
    // The exit code is 0 in this case too, so the message is what tells it from a normal run.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("velvica: cannot open the player window"), std::string::npos)
        << run.output;
}

TEST_F(InstallTest, TheInstalledProgramRunsUnderXvfbAndStopsCleanly) {
    const std::optional<std::string> xvfb = test::XvfbServer::Find();
    if (!xvfb) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); scripts/setup installs it";
    }
    test::XvfbServer server(*xvfb);
    std::vector<std::string> environment = Environment();
    environment.push_back("DISPLAY=" + server.display());
    environment.push_back("SDL_VIDEODRIVER=x11");
    // The dummy driver lets the player run on machines without a sound device.
    environment.push_back("SDL_AUDIODRIVER=dummy");
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // RunProgram would block until the player ends, but here it has to be signalled while it is
    // running.
    const pid_t pid = Spawn({Program()}, environment, pipeFds[1]);
    ::close(pipeFds[1]);

    // Up and drawing the menu for a while; then SIGTERM, which SDL turns into a quit request
    // that closes the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    // With WNOHANG, 0 means that the child is still running. The message is built only on failure;
    // the player has ended by then, so ReadAll reaches the end of the pipe.
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the player ended early:\n"
                                                   << ReadAll(pipeFds[0]);
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Once the player has ended, this call both reaps it and fills in status, so no further wait
    // is needed after the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // After SIGKILL the blocking waitpid returns soon and leaves no zombie. The status then
        // reports a signal, so the WIFEXITED check fails as well.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the player did not end within 10 s of SIGTERM";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string output = ReadAll(pipeFds[0]);
    ::close(pipeFds[0]);
    // False if SIGTERM itself killed the process, so this shows that the player handled the
    // signal. The exit status on the next line has a meaning only when this holds.
    EXPECT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

}  // namespace
}  // namespace velvica
