// Where this build and its source tree keep what the tests open or start: the
// small fixture files and the built programs. Each test program gets the
// definitions in one source file that the build writes into its own folder,
// so the absolute paths, which differ from one clone to the next, are
// compiled into that file alone and every other source compiles the same in
// any folder (and so comes out of the compiler cache). A program defines
// only the paths it uses.
#pragma once

namespace tw6::test {

// tests/fixtures in the source tree: small files made once with tools the
// build does not need.
const char* fixturesDir();
// The built programs.
const char* zovmakerPath();
const char* zovRudodPath();
const char* scenesPath();
// The test file system whose reads fail (tests/fuse); empty where libfuse 3
// was not found.
const char* failingFsPath();
// The library that makes every allocation that succeeds set errno (tests/
// preload), to preload into a built program; empty in the sanitizer build.
const char* errnoOnAllocationPath();

}  // namespace tw6::test
