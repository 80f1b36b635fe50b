// Milestones of the running program written to standard error when the
// environment asks for them (ZOV_RUDOD_TRACE=1): start-up done, the status
// line, the undo step on top, whether a job runs, the library's group and
// sample counts, whether the sample editor or a group's rename box is open,
// what the text field that has the keyboard holds and which dialog or menu
// takes the input. Scripts that drive the program wait for these lines
// instead of guessing how long a step takes.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace tw6::maker {

inline constexpr const char* kTraceVariable = "ZOV_RUDOD_TRACE";

// Read once: the environment does not change while the program runs.
bool traceEnabled();

// One line "<text>\n" on standard error, when tracing.
void traceLine(const juce::String& text);

// The text of the text field that has the keyboard, on one line (a line
// break as "\\n"); empty when none has it. A script reads back what it
// typed before it confirms: synthesized keys can arrive doubled or lost.
juce::String focusedFieldText();

// Writes "<field>: <value>" each time a field's value differs from the one
// written last (the first value of a field is written too).
class TraceFields {
public:
    void update(const std::string& field, const juce::String& value);

private:
    std::map<std::string, juce::String> last;
};

}  // namespace tw6::maker
