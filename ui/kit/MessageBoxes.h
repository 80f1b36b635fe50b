// The one way the program builds and shows a message box: its look (title,
// text, buttons, the icon of what it tells) and the room its window needs.
//
// The toolkit paints a new window at once, through an image of the
// window's size that it never checks: a box opened without room for it
// ends the program. A box opens only where its window has room, drawn from
// the memory reserve when that is what it takes. A message that still finds
// no room is put in the status line at once, never left waiting; a question
// that finds none is not asked, and the status line says why.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>

#include "ui/kit/FocusReturn.h"
#include "ui/kit/MemoryReserve.h"

namespace tw6::ui::widgets {

// What a box tells. A failure (an action that could not be done, or was
// refused) shows the warning icon, so that it is not taken for a mere
// report; a report shows the information icon; a question the question
// icon; a prompt (a choice among the ways on, such as saving first) the
// toolkit's default, the information icon.
enum class MessageKind { Report, Failure, Question, Prompt };

// The box: `title`, `text` and `buttons` (one "OK" when empty) over `owner`,
// with the icon of its `kind`.
juce::MessageBoxOptions messageBoxOptions(MessageKind kind, const juce::String& title, const juce::String& text,
                                          juce::Component* owner, const juce::StringArray& buttons = {});

// The status line's word for a box or dialog that found no room.
inline constexpr const char* kNoRoomForWindowStatus =
    "Not enough memory to open that window. Close other programs and try again.";

// What a message put in the status line in place of its box reads.
juce::String messageStatusText(const juce::String& title, const juce::String& text);

// Whether a new box or dialog has room for its window (the largest the
// program opens) and `more` besides, by `check` (empty: the program's rule,
// roomForWindows); the memory reserve is given up where that is what it
// takes.
bool roomForNewWindow(std::size_t more = 0, const RoomCheck& check = {});

// Shows the box asynchronously and returns true where its window has room;
// its answer first gives the focus back, then reaches `answered` (may be
// empty). Without room nothing is shown and the result is false.
bool showMessageBox(const juce::MessageBoxOptions& options, std::function<void(int)> answered, FocusReturn focus,
                    const RoomCheck& check = {});

// A message with one "OK": in its box where there is room, else its title
// and text go to `status` at once. A failure goes to `status` at once in
// any case, before its box: what the status line said before (a "Saved
// ..." of the last save) would otherwise stand beside the box, as if the
// step had not failed. True where the box opened.
bool showMessage(MessageKind kind, const juce::String& title, const juce::String& text, juce::Component* owner,
                 FocusReturn focus, const std::function<void(const juce::String&)>& status,
                 const RoomCheck& check = {});

}  // namespace tw6::ui::widgets
