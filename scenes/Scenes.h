// Named screens for review by eye: each scene builds a component at its own
// size, and the scenes program writes one PNG of each. A scene registers
// itself from its own source file, so adding one never edits the program.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/kit/Theme.h"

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

// The window's background under one component of the same size: the
// library editor paints no background of its own (the main window does).
class Backdrop : public juce::Component {
public:
    explicit Backdrop(std::unique_ptr<juce::Component> c) : content(std::move(c)) {
        setSize(content->getWidth(), content->getHeight());
        addAndMakeVisible(*content);
    }
    void paint(juce::Graphics& g) override { g.fillAll(tw6::ui::colourOf(tw6::ui::Tok::bg)); }
    void resized() override { content->setBounds(getLocalBounds()); }
    std::unique_ptr<juce::Component> content;
};

inline std::unique_ptr<juce::Component> onBackdrop(std::unique_ptr<juce::Component> c) {
    return std::make_unique<Backdrop>(std::move(c));
}

}  // namespace tw6::scenes
