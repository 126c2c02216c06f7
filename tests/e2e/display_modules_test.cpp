// The window and terminal back ends as modules of the built program: loaded
// only when chosen, found beside the program and in its install folder, and a
// module that cannot be loaded named on one line.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/fixtures.h"
#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::quoted;

constexpr char no_display_server[] = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
// SDL's dummy driver: a window that needs no display server.
constexpr char dummy_window[] = "SDL_VIDEODRIVER=dummy TAVLO_DISPLAY=window";
constexpr char choices[] = " (choose auto, window, terminal, png:DIR or none)\n";

bool loaded(const std::string& ld_debug_output, const std::string& library) {
  return ld_debug_output.find("file=" + library) != std::string::npos ||
         ld_debug_output.find("/" + library) != std::string::npos;
}

class DisplayModules : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("a.pic", test_pictures::solid(16, 16, test_pictures::red)); }

  // The program copied into a folder of its own, bin/, with no module.
  fs::path install() {
    const fs::path program = dir.path() / "bin" / "tavlo";
    fs::create_directories(program.parent_path());
    fs::copy_file(TAVLO_BINARY, program);
    return program;
  }

  test_support::CommandResult run(const fs::path& program, const std::string& env) {
    return test_support::run_shell("cd " + quoted(dir.path().string()) +
                                   " && env -u TAVLO -u COMSPEC " + env + " " +
                                   quoted(program.string()) + " -W0 a.pic 2>&1 </dev/null");
  }

  test_support::TempDir dir;
};

TEST_F(DisplayModules, HeadlessRunsLoadNeitherModuleNorItsLibraries) {
  const std::string envs[] = {"TAVLO_DISPLAY=none", "TAVLO_DISPLAY=png:out",
                              std::string(no_display_server) + "TAVLO_DISPLAY=auto"};
  for (const std::string& env : envs) {
    SCOPED_TRACE(env);
    const auto result = run(TAVLO_BINARY, env + " LD_DEBUG=files");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(loaded(result.output, "libdeflate.so")) << "the check sees what is loaded";
    for (const char* library : {"tavlo-window.so", "tavlo-terminal.so", "libSDL2", "libchafa"})
      EXPECT_FALSE(loaded(result.output, library)) << library;
  }
}

TEST_F(DisplayModules, EachModuleLoadsWithEverySymbolBound) {
  // The window opens on SDL's dummy driver and shows the picture.
  auto result = run(TAVLO_BINARY, std::string("LD_DEBUG=files ") + dummy_window);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(loaded(result.output, "tavlo-window.so"));
  EXPECT_TRUE(loaded(result.output, "libSDL2"));
  EXPECT_FALSE(loaded(result.output, "libchafa"));
  // The terminal's module is loaded, and it is the back end that refuses a pipe.
  result = run(TAVLO_BINARY, "LD_DEBUG=files TAVLO_DISPLAY=terminal");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(loaded(result.output, "libchafa"));
  EXPECT_NE(result.output.find("tavlo: TAVLO_DISPLAY: terminal: standard output is not a terminal" +
                               std::string(choices)),
            std::string::npos)
      << result.output;
}

TEST_F(DisplayModules, AreFoundInTheInstallFolderAndBesideTheProgram) {
  const fs::path program = install();
  const fs::path bin = program.parent_path();
  for (const fs::path& folder : {bin / TAVLO_MODULE_DIR, bin}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder);
    fs::copy_file(TAVLO_WINDOW_MODULE, folder / "tavlo-window.so");
    const auto result = run(program, dummy_window);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, banner);
    fs::remove(folder / "tavlo-window.so");
  }
}

TEST_F(DisplayModules, OneThatCannotBeLoadedIsOneLineWhenChosenAndPassedOverUnderAuto) {
  const fs::path bin = dir.path() / "bin";
  const fs::path install_folder = (bin / TAVLO_MODULE_DIR).lexically_normal();
  const std::string missing =
      "tavlo: TAVLO_DISPLAY: window: its module tavlo-window.so is in neither " +
      install_folder.string() + " nor " + bin.string() + choices;
  const struct {
    const char* name;
    fs::path module_file;  // what lies where the window's module should be; empty: nothing
    std::string message;   // all that is printed, or what it begins with
  } cases[] = {
      {"Missing", "", missing},
      {"NotAnObject", dir.path() / "a.pic",
       "tavlo: TAVLO_DISPLAY: window: cannot load its module (" +
           (bin / "tavlo-window.so").string()},
      {"AnotherLibrary", TAVLO_TERMINAL_MODULE,
       "tavlo: TAVLO_DISPLAY: window: " + (bin / "tavlo-window.so").string() +
           " is not a module of this program" + choices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin);
    const fs::path program = install();
    if (!c.module_file.empty()) fs::copy_file(c.module_file, bin / "tavlo-window.so");
    auto result = run(program, dummy_window);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.substr(0, c.message.size()), c.message);
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
    // Under auto the run goes on without a window.
    result = run(program, "SDL_VIDEODRIVER=dummy TAVLO_DISPLAY=auto");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, banner);
  }
  fs::remove_all(bin);
  const auto result = run(install(), "TAVLO_DISPLAY=terminal");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            "tavlo: TAVLO_DISPLAY: terminal: its module tavlo-terminal.so is in neither " +
                install_folder.string() + " nor " + bin.string() + choices);
}

}  // namespace
