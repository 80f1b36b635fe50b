#include <juce_audio_formats/juce_audio_formats.h>
#include <iostream>
int main() {
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    for (int i = 0; i < m.getNumKnownFormats(); ++i) std::cout << m.getKnownFormat(i)->getFormatName() << "\n";
    return 0;
}
