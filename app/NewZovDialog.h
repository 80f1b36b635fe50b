// NewZovDialog is the modal window in which the user sets up an empty library
// before importing anything: its name, the numbers of dynamic groups, room
// channels and articulations, and optionally the articulation names. It ends
// its modal state with 1 (create) or 0 (cancel) and never deletes itself: its
// owner reads the answers and then deletes it, content and all.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "app/NewLibrarySetup.h"
#include "ui/kit/MemoryReserve.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

class NewZovDialog : public juce::DialogWindow {
public:
    // The text fields' own look: a filled well with a rounded outline that
    // takes the accent colour while the field has keyboard focus.
    class FieldLook : public juce::LookAndFeel_V4 {
    public:
        void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    // A labelled integer entry with "-" and "+". The value is never stored:
    // it is read back from the text, held within the range.
    class Count : public juce::Component {
    public:
        Count(const juce::String& captionText, const juce::String& hintText, int value, int minimum, int maximum);
        explicit Count(const CountSpec& field) : Count(field.caption, field.hint, field.initial, field.minimum, field.maximum) {}

        // Return in the entry runs `submit`, Escape runs `cancel`.
        void setSubmit(std::function<void()> submit, std::function<void()> cancel);
        // Holds v within the range and writes it into the entry.
        void set(int v);
        int value() const;

        void paint(juce::Graphics& g) override;
        void resized() override;

        const int minimum;
        const int maximum;
        juce::Label caption;
        juce::Label hint;
        juce::TextEditor editor;
        ui::widgets::T6Button decrease{"-"};
        ui::widgets::T6Button increase{"+"};

    private:
        void refreshButtons();
    };

    class Content : public juce::Component {
    public:
        explicit Content(NewZovDialog& owner);
        ~Content() override;

        void paint(juce::Graphics& g) override;
        void resized() override;

        // Ends the dialog with 1, but only while CREATE ZOV is enabled.
        void submit();
        // Ends the dialog with 0.
        void cancel();

        NewZovDialog& owner;
        FieldLook look;
        juce::Label heading;
        juce::Label intro;
        juce::Label nameCaption;
        juce::Label namesCaption;
        juce::Label optionalNote;
        juce::Label namesHelp;
        juce::TextEditor nameField;
        juce::TextEditor namesField;
        Count dynamicsCount{kDynamicsCount};
        Count roomsCount{kRoomsCount};
        Count articulationsCount{kArticulationsCount};
        ui::widgets::T6Button dismissButton{"CANCEL"};
        ui::widgets::T6Button createButton{"CREATE ZOV"};
    };

    static constexpr int kContentWidth = 620;
    static constexpr int kContentHeight = 520;

    // The whole dialog, sized to its content; not yet shown.
    NewZovDialog();
    ~NewZovDialog() override;

    // Cancels: the modal state ends with 0.
    void closeButtonPressed() override;
    // The keys the window gets go on to the name field.
    void focusGained(FocusChangeType cause) override;

    Content& content() { return *contentPtr; }
    // Where a refusal goes when its box finds no room: the owner's status
    // line. The room is asked of `roomForWindow` (empty: the address space).
    std::function<void(const juce::String&)> showStatus;
    ui::widgets::RoomCheck roomForWindow;
    // What the user entered, as the new library is built from it.
    NewLibraryAnswers answers() const;

    // The text styles of the dialog's labels, shared by the content and the
    // counts: the text (no change message), the font of {size, weight, 0},
    // the colour of `token` and no border.
    static void label(juce::Label& label, const juce::String& text, float size, int weight, ui::Tok token);
    // A single-line entry in the dialog's style, named and titled `titleText`.
    static void field(juce::TextEditor& editor, const juce::String& titleText);

protected:
    // A dialog kept off the desktop, for drawing its content without a display.
    explicit NewZovDialog(bool onDesktop);

private:
    Content* contentPtr = nullptr;  // owned by the window
};

}  // namespace tw6::maker
