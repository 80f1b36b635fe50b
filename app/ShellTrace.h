// Milestones of the running program written where the environment asks for
// them: start-up done, the status line, the undo step on top, whether a job
// runs, the library's group and sample counts, whether the sample editor or
// a group's rename box is open, what the text field that has the keyboard
// holds and which dialog or menu takes the input. Scripts that drive the
// program wait for these lines instead of guessing how long a step takes.
//
// ZOV_RUDOD_TRACE=1 writes them to standard error. ZOV_RUDOD_TRACE_FILE=PATH
// writes them to the end of PATH instead, where nothing else writes: the
// toolkit writes to the program's standard output when it likes (a BEL for
// its alert sound), which would land before a line a script reads from a
// shared output, and the line would no longer read as written.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace tw6::maker {

inline constexpr const char* kTraceVariable = "ZOV_RUDOD_TRACE";
inline constexpr const char* kTraceFileVariable = "ZOV_RUDOD_TRACE_FILE";

// Read once: the environment does not change while the program runs. A
// trace file that cannot be opened is said on standard error, once, and
// leaves the trace off.
bool traceEnabled();

// One line "<text>\n" on the trace, when tracing.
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
