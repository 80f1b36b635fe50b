#include "app/ShellTrace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace tw6::maker {

bool traceEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv(kTraceVariable);
        return v != nullptr && std::string(v) == "1";
    }();
    return enabled;
}

void traceLine(const juce::String& text) {
    if (!traceEnabled()) return;
    // One write per line, flushed at once: the reader waits on it.
    const std::string line = text.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

juce::String focusedFieldText() {
    const auto* field = dynamic_cast<const juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
    return field != nullptr ? field->getText().replace("\n", "\\n") : juce::String();
}

void TraceFields::update(const std::string& field, const juce::String& value) {
    if (!traceEnabled()) return;
    auto [it, inserted] = last.try_emplace(field, value);
    if (!inserted && it->second == value) return;
    it->second = value;
    traceLine(juce::String(field) + ": " + value);
}

}  // namespace tw6::maker
