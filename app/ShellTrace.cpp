#include "app/ShellTrace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw6::maker {

namespace {

// The descriptor the trace goes to; -1 when it is off.
int openTrace() {
    const char* file = std::getenv(kTraceFileVariable);
    if (file != nullptr && *file != '\0') {
        // Appended to, never truncated: the script that reads it owns it and
        // may have read it already.
        const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) std::fprintf(stderr, "cannot write the trace to %s: %s\n", file, std::strerror(errno));
        return fd;
    }
    const char* on = std::getenv(kTraceVariable);
    return on != nullptr && std::string(on) == "1" ? STDERR_FILENO : -1;
}

int traceDescriptor() {
    static const int fd = openTrace();
    return fd;
}

}  // namespace

bool traceEnabled() { return traceDescriptor() >= 0; }

void traceLine(const juce::String& text) {
    const int fd = traceDescriptor();
    if (fd < 0) return;
    // One write per line, unbuffered: the reader waits on it.
    const std::string line = text.toStdString() + "\n";
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t put = ::write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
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
