// The cursor over what a drag pans (the sample editor's wave background and
// its overview strip). On X11 the toolkit builds its dragging-hand cursor by
// decoding an embedded GIF whose decoder first reads two bytes before its
// buffer, which the sanitizer build stops at the first hover; the platform's
// own move cursor says the same and comes from the cursor font.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::zovedit {

#if JUCE_LINUX
inline constexpr juce::MouseCursor::StandardCursorType kPanCursor = juce::MouseCursor::UpDownLeftRightResizeCursor;
#else
inline constexpr juce::MouseCursor::StandardCursorType kPanCursor = juce::MouseCursor::DraggingHandCursor;
#endif

}  // namespace tw6::ui::zovedit
