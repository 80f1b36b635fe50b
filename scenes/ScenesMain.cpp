// The scenes program: `tw6_scenes OUTDIR [SCENE...]` writes OUTDIR/SCENE.png
// for every named scene (all of them when none is named) at twice the logical
// size; `tw6_scenes --list` prints the names. It draws off screen and needs no
// display.
#include "scenes/Scenes.h"
#include "ui/kit/UiTypeface.h"

#include <cstdio>

namespace tw6::scenes {

std::vector<Scene>& registry() {
    static std::vector<Scene> scenes;
    return scenes;
}

}  // namespace tw6::scenes

namespace {

constexpr float kScale = 2.0f;

bool writeScene(const tw6::scenes::Scene& scene, const juce::File& folder) {
    std::unique_ptr<juce::Component> component = scene.build();
    const juce::Image image = component->createComponentSnapshot(component->getLocalBounds(), true, kScale);
    const juce::File file = folder.getChildFile(scene.name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk()) return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

}  // namespace

int main(int argc, char** argv) {
    // The toolkit installs its X error handlers only in a standalone
    // application; without them a scene that builds a window of its own (a
    // message box) on a bare X server, which has no window manager's atoms,
    // ends the program. The factory is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    // The scenes show the program's text in the program's typeface.
    const tw6::ui::widgets::UiTypeface typeface;
    const auto& scenes = tw6::scenes::registry();
    if (argc >= 2 && juce::String(argv[1]) == "--list") {
        for (const auto& s : scenes) std::printf("%s\n", s.name.toRawUTF8());
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: tw6_scenes OUTDIR [SCENE...] | --list\n");
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory()) {
        std::fprintf(stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i) wanted.add(argv[i]);
    int status = 0;
    for (const juce::String& name : wanted) {
        bool known = false;
        for (const auto& s : scenes) known = known || s.name == name;
        if (!known) {
            std::fprintf(stderr, "no scene named %s\n", name.toRawUTF8());
            status = 1;
        }
    }
    for (const auto& s : scenes) {
        if (!wanted.isEmpty() && !wanted.contains(s.name)) continue;
        if (!writeScene(s, folder)) {
            std::fprintf(stderr, "cannot write %s\n", s.name.toRawUTF8());
            status = 1;
            continue;
        }
        std::printf("%s\n", folder.getChildFile(s.name + ".png").getFullPathName().toRawUTF8());
    }
    return status;
}
