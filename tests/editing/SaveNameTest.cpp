// A save name keeps its dots: only ".zov" or an audio extension is taken for
// the file's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/SaveName.h"
#include "support/SaveNameCases.h"

namespace tw6::maker {
namespace {

const std::vector<std::string> kAudio{".wav", ".aiff", ".flac", ".ogg", ".mp3"};

TEST(SaveName, DotsInsideANameStay) {
    for (const test::SaveNameCase& c : test::kSaveNameCases)
        EXPECT_EQ(zovFileName(c.given, kAudio), c.file) << c.given;
}

TEST(SaveName, EdgesOfTheExtension) {
    const struct {
        const char* given;
        const char* file;
    } cases[] = {
        {".zov", ".zov.zov"},      // a leading dot hides the file; it is no extension
        {".hidden.wav", ".hidden.zov"},
        {"Kit.", "Kit..zov"},      // an empty extension is nothing to replace
        {"Kit.Wav", "Kit.zov"},
        {"Kit.wave", "Kit.wave.zov"},
        {"Kit.zov.wav", "Kit.zov.zov"},
    };
    for (const auto& c : cases) EXPECT_EQ(zovFileName(c.given, kAudio), c.file) << c.given;
    // Without an audio list only ".zov" is the file's own.
    EXPECT_EQ(zovFileName("kick.wav", {}), "kick.wav.zov");
}

}  // namespace
}  // namespace tw6::maker
