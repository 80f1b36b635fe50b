// The fixture of the shell's tests: a main component of its own for each
// test, its settings file in a fresh folder under the test's temporary
// folder, and no audio device unless the test asks for the paced one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/MainComponent.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {

class ShellTest : public testing::Test {
protected:
    // `folderName` names the test's folder; `sized` gives the window the
    // size the flows lay the editor out at.
    explicit ShellTest(const char* folderName, bool sized = true) : folderName_(folderName), sized_(sized) {}

    void SetUp() override { start(TestAudio::None); }
    void TearDown() override {
        main.reset();
        // Whatever the component posted on its way out is delivered first.
        tw6::test::pumpMessages(20);
        folder.deleteRecursively();
    }

    // A new main component with the given audio, in a new folder.
    void start(TestAudio audio) {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(folderName_, "", false);
        ASSERT_TRUE(folder.createDirectory());
        MainComponent::Options options;
        options.settingsFile = folder.getChildFile("ZOV Rudod.settings");
        options.audio = audio;
        main = std::make_unique<MainComponent>(options);
        if (sized_) main->setSize(1400, 900);
    }

    juce::File folder;
    std::unique_ptr<MainComponent> main;

private:
    const char* folderName_;
    bool sized_;
};

}  // namespace tw6::maker
