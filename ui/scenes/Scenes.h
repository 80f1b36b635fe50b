// Named screens for review by eye: each scene builds a component at its own
// size, and the scenes program writes one PNG of each. A scene registers
// itself from its own source file, so adding one never edits the program.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tw6::scenes {

struct Scene {
    juce::String name;
    std::function<std::unique_ptr<juce::Component>()> build;
};

std::vector<Scene>& registry();

struct Registration {
    Registration(const juce::String& name, std::function<std::unique_ptr<juce::Component>()> build) {
        registry().push_back({name, std::move(build)});
    }
};

}  // namespace tw6::scenes
