// The scenes program as its users run it: a folder on the command line, one
// PNG per scene in it, each at twice the scene's size.
#include "support/BuiltPaths.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

// The status stays -1 when the program cannot be started, which matches none of the exit codes the
// tests expect.
struct SceneRun {
    int status = -1;
    juce::String output;
};

SceneRun runScenes(const juce::StringArray& args) {
    juce::StringArray command{tw6::test::scenesPath()};
    command.addArray(args);
    juce::ChildProcess process;
    SceneRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut)) return run;
    // Read before waiting: a child that fills its output pipe would block until someone reads it,
    // and the wait would run out.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.status = static_cast<int>(process.getExitCode());
    return run;
}

TEST(ScenesProgram, WritesOnePngPerScene) {
    // createTempFile only picks an unused path, so the folder does not exist yet when the program
    // is given it.
    const juce::File folder = juce::File::createTempFile("scenes");
    const SceneRun list = runScenes({"--list"});
    ASSERT_EQ(list.status, 0);
    juce::StringArray names;
    // Without the trim, the line end after the last name could add an empty name, and the loop
    // below would look for a file called ".png".
    names.addLines(list.output.trim());
    EXPECT_TRUE(names.contains("kit-buttons"));
    EXPECT_TRUE(names.contains("kit-controls"));
    EXPECT_TRUE(names.contains("kit-surfaces-paper"));
    EXPECT_TRUE(names.contains("editor-chips"));

    // With a folder and no scene name, every listed scene must be written.
    const SceneRun all = runScenes({folder.getFullPathName()});
    ASSERT_EQ(all.status, 0) << all.output;
    for (const juce::String& name : names) {
        const juce::File png = folder.getChildFile(name + ".png");
        ASSERT_TRUE(png.existsAsFile()) << name;
        const juce::Image image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth() % 2, 0) << name;  // drawn at scale 2
        EXPECT_GT(image.getWidth(), 400) << name;
        // Not blank: the window background is opaque.
        EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 255) << name;
    }
    folder.deleteRecursively();
}

TEST(ScenesProgram, OneNamedSceneAndAnUnknownName) {
    const juce::File folder = juce::File::createTempFile("scenes");
    const SceneRun one = runScenes({folder.getFullPathName(), "kit-buttons"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.png").size(), 1);
    const juce::Image image = juce::ImageFileFormat::loadFrom(folder.getChildFile("kit-buttons.png"));
    // The scene is 820 wide and drawn at scale 2, so the image has 1640 pixels across.
    EXPECT_EQ(image.getWidth(), 2 * 820);
    const SceneRun unknown = runScenes({folder.getFullPathName(), "no-such-scene"});
    // Exit codes tell the failures apart: 1 for a scene name not known, 2 for a call without
    // arguments.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(runScenes({}).status, 2);
    folder.deleteRecursively();
}

}  // namespace
