#pragma once

#include <QString>

// Where this build's tree and programs are, for tests, benchmarks and fuzz replays. The paths live in one file that
// the build writes, not in the compile flags or sources of the programs that use them: every other compile is then
// the same in any clone of the tree, and the compiler cache of one clone serves another.
namespace buildpaths {

// The checkout's root folder.
QString sourceDir();
// The app's shipped resources (language tables, settings, images).
QString resources();
// Where tests put their screenshots and pictures unless the environment names another folder.
QString testArtifacts();
// The PDF fixtures the build writes before the tests run (tests/CMakeLists.txt); missing in a build without tests.
QString madePdfFixtures();
// The app's program, its web and media module, the emulator and the PDF tool of this build.
QString app();
QString webMediaModule();
QString emulator();
QString qvpdf();

}  // namespace buildpaths
