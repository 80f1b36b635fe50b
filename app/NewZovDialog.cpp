/*
 * Shows the new-library form as a modal window and reads the user's answers back from its fields.
 * Typing updates which buttons may be used, while Return, Escape and the buttons all end in submit
 * or cancel. A submit is checked against the library's metadata room before it closes the dialog,
 * so the create result is given only for answers that passed. The result code carries no data: the
 * answers are read from the live fields, so they must be taken while the dialog still exists.
 */
#include "app/NewZovDialog.h"

#include "ui/kit/FocusReturn.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/TextStyles.h"

namespace tw6::maker {

namespace {

using ui::Tok;
using ui::colourOf;

// The create and cancel codes are what exitModalState passes on. The dismiss button, Escape and
// the window's close button all give the cancel code.
constexpr int kCreateResult = 1;
constexpr int kCancelResult = 0;

// Field style: entry text, its indents, and the corner of the well.
constexpr ui::TypeSpec kFieldType{16.0f, 400, 0.0f};
constexpr int kFieldIndentLeft = 14;
constexpr float kFieldCorner = 8.0f;

// The step buttons of a count: a big glyph, and the repeat a held button
// gives (first step after 400 ms, then every 90 ms, never faster than 40 ms).
constexpr ui::TypeSpec kStepType{20.0f, 400, 0.0f};
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 90;
constexpr int kRepeatMinimumMs = 40;
constexpr ui::TypeSpec kActionType{12.0f, 700, 0.5f};

// Count layout: padding, the caption and hint rows, and the control row.
constexpr int kCountPadX = 14;
// In a box 112 high the padding leaves 88; the caption and hint take 38 from the top and the
// controls 40 from the bottom, so 10 stay free between them.
constexpr int kCountPadY = 12;
constexpr int kCaptionRow = 18;
constexpr int kHintRow = 20;
constexpr int kControlRow = 40;
constexpr int kStepWidth = 34;
constexpr int kStepGap = 5;
constexpr float kCountCorner = 10.0f;

// Content layout, from the top of the working area.
constexpr int kPadX = 32;
constexpr int kPadY = 24;
constexpr int kHeadingRow = 34;
constexpr int kIntroRow = 26;
constexpr int kIntroGap = 22;
constexpr int kSectionCaptionRow = 18;
constexpr int kCaptionGap = 8;
constexpr int kFieldRow = 44;
constexpr int kSectionGap = 24;
constexpr int kCountsRow = 112;
constexpr int kCountGap = 12;
constexpr int kOptionalWidth = 66;
constexpr int kHelpGap = 6;
constexpr int kHelpRow = 20;
constexpr int kButtonRow = 38;
constexpr int kCreateWidth = 142;
constexpr int kDismissWidth = 98;
constexpr int kButtonGap = 12;
// The separator above the buttons, and the least width that shows it.
constexpr int kSeparatorFromBottom = 82;
// Twice kPadX plus one: at 65 the line is a single pixel long, and below that it would have no
// width.
constexpr int kSeparatorMinWidth = 65;

// A rounded rectangle's 1-pixel outline sits on the half-pixel grid inside
// the component; sizes never go below zero.
juce::Rectangle<float> outlineRect(int width, int height) {
    // A 1-pixel stroke reaches half a pixel to either side of its path. At width 100 the path runs
    // from 0.5 to 99.5, so the stroke covers exactly 0 to 100 and nothing is clipped.
    return {0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)), static_cast<float>(std::max(height - 1, 0))};
}

void styleAction(ui::widgets::T6Button& b, std::int32_t variant) {
    b.variant = variant;
    b.labelType = kActionType;
}

}  // namespace

// ---- FieldLook ----

void NewZovDialog::FieldLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&) {
    g.setColour(colourOf(Tok::well));
    g.fillRoundedRectangle(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
                           kFieldCorner);
}

void NewZovDialog::FieldLook::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    // The true argument also counts focus held by a child of the editor.
    g.setColour(colourOf(editor.hasKeyboardFocus(true) ? Tok::accent : Tok::edge));
    g.drawRoundedRectangle(outlineRect(width, height), kFieldCorner, 1.0f);
}

// ---- shared styles ----

void NewZovDialog::label(juce::Label& l, const juce::String& text, float size, int weight, ui::Tok token) {
    l.setText(text, juce::dontSendNotification);
    l.setFont(ui::widgets::designFont(ui::TypeSpec{size, weight, 0.0f}));
    l.setColour(juce::Label::textColourId, colourOf(token));
    // A label has a border of its own by default; without it the text lines up with the left edge
    // of the field or box it belongs to.
    l.setBorderSize(juce::BorderSize<int>(0));
}

// Call this before putting text into the editor: the toolkit applies a font and text colour to
// text added afterwards, not to what is already there. Both users of this style set their text
// after it.
void NewZovDialog::field(juce::TextEditor& e, const juce::String& titleText) {
    e.setName(titleText);
    e.setTitle(titleText);
    e.setMultiLine(false);
    e.setFont(ui::widgets::designFont(kFieldType));
    e.setIndents(kFieldIndentLeft, 0);
    e.setJustification(juce::Justification::centredLeft);
    // Typing right after the focus arrives replaces the whole content, such as the default name.
    e.setSelectAllWhenFocused(true);
    e.setScrollbarsShown(false);
    e.setColour(juce::TextEditor::textColourId, colourOf(Tok::textStrong));
    e.setColour(juce::TextEditor::highlightColourId, colourOf(Tok::accentWash));
    e.setColour(juce::TextEditor::highlightedTextColourId, colourOf(Tok::textStrong));
    e.setColour(juce::CaretComponent::caretColourId, colourOf(Tok::accent));
}

// ---- Count ----

NewZovDialog::Count::Count(const juce::String& captionText, const juce::String& hintText, int value, int minimumValue,
                           int maximumValue)
    : minimum(minimumValue), maximum(maximumValue) {
    for (auto* b : {&decrease, &increase}) {
        b->variant = ui::widgets::T6Button::Standard;
        b->labelType = kStepType;
        // The step buttons neither join the Tab order nor take the focus on a click, so stepping a
        // count leaves the entry's focus alone and does not set off onFocusLost.
        b->setWantsKeyboardFocus(false);
        b->setMouseClickGrabsKeyboardFocus(false);
        b->setRepeatSpeed(kRepeatDelayMs, kRepeatIntervalMs, kRepeatMinimumMs);
    }
    decrease.setName("Decrease " + captionText);
    decrease.setTitle("Decrease " + captionText);
    increase.setName("Increase " + captionText);
    increase.setTitle("Increase " + captionText);

    label(caption, captionText.toUpperCase(), 11.0f, 700, Tok::text);
    label(hint, hintText, 12.0f, 400, Tok::textDim);

    field(editor, captionText);
    // The filter limits the characters, not the value: 999 can be typed even where the maximum is
    // 3. Holding the range is left to value().
    editor.setInputRestrictions(kCountMaxDigits, kCountDigits);
    // Replaces the left indent and justification that field() has just set, so it has to follow
    // that call.
    editor.setIndents(0, 0);
    editor.setJustification(juce::Justification::centred);
    editor.setText(juce::String(value), juce::sendNotification);

    // The explicit this-> is needed because the constructor's parameter hides the method of the
    // same name. Stepping starts from the held value: with 250 typed and a maximum of 127, one
    // step down gives 126.
    decrease.onClick = [this] { set(this->value() - 1); };
    increase.onClick = [this] { set(this->value() + 1); };
    // Leaving the entry rewrites what was typed in its held form; typing
    // itself only moves the buttons' limits, so 250 stays on screen until then.
    editor.onFocusLost = [this] { set(this->value()); };
    editor.onTextChange = [this] { refreshButtons(); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&caption, &hint, &editor, &decrease, &increase})
        addAndMakeVisible(c);
    // Sets the buttons for the opening value, since no text change has reached refreshButtons yet.
    // A count that opens at its minimum starts with its decrease button disabled.
    refreshButtons();
}

// Return submits without the entry losing focus, so its text may not have been rewritten yet; that
// does no harm because value() clamps at every reading.
void NewZovDialog::Count::setSubmit(std::function<void()> submit, std::function<void()> cancel) {
    editor.onReturnKey = std::move(submit);
    editor.onEscapeKey = std::move(cancel);
}

void NewZovDialog::Count::set(int v) {
    editor.setText(juce::String(std::clamp(v, minimum, maximum)), juce::sendNotification);
    // Refreshed directly because the text notification may arrive later than this call, or not at
    // all when the text is unchanged.
    refreshButtons();
}

int NewZovDialog::Count::value() const {
    // The entry's text is the only store of the count, parsed afresh at each call. An empty entry
    // reads 0 and is then raised to the minimum, so a 1 to 127 count gives 1.
    return countValue(editor.getText().toStdString(), minimum, maximum);
}

void NewZovDialog::Count::refreshButtons() {
    // Compares the held value, not the typed one: 250 in a field that ends at 127 disables the
    // increase button while 250 is still on screen.
    const int v = value();
    decrease.setEnabled(v > minimum);
    increase.setEnabled(v < maximum);
}

void NewZovDialog::Count::paint(juce::Graphics& g) {
    const juce::Rectangle<float> whole = getLocalBounds().toFloat();
    g.setColour(colourOf(Tok::panel));
    g.fillRoundedRectangle(whole, kCountCorner);
    g.setColour(colourOf(Tok::edge));
    g.drawRoundedRectangle(outlineRect(getWidth(), getHeight()), kCountCorner, 1.0f);
}

void NewZovDialog::Count::resized() {
    juce::Rectangle<int> inner = getLocalBounds().reduced(kCountPadX, kCountPadY);
    caption.setBounds(inner.removeFromTop(kCaptionRow));
    hint.setBounds(inner.removeFromTop(kHintRow));
    juce::Rectangle<int> row = inner.removeFromBottom(kControlRow);
    // Both buttons are cut off before the entry gets the rest. In a box 200 wide, 172 remain
    // inside the padding, 104 between the buttons, and 94 for the entry after its gaps.
    decrease.setBounds(row.removeFromLeft(kStepWidth));
    increase.setBounds(row.removeFromRight(kStepWidth));
    editor.setBounds(row.reduced(kStepGap, 0));
}

// ---- Content ----

NewZovDialog::Content::Content(NewZovDialog& dialog) : owner(dialog) {
    label(heading, "New ZOV", 26.0f, 700, Tok::textStrong);
    label(intro, "Set up your instrument, then import its samples.", 14.0f, 400, Tok::text);
    label(nameCaption, "ZOV NAME", 11.0f, 700, Tok::text);
    label(namesCaption, "ARTICULATION NAMES", 11.0f, 700, Tok::text);
    label(optionalNote, "Optional", 12.0f, 400, Tok::textDim);
    label(namesHelp, "Separate names with commas. You can rename them later.", 12.0f, 400, Tok::textDim);

    field(nameField, "ZOV name");
    // The create button's change handler is attached only further down, so the button keeps its
    // initial enabled state, which suits this non-blank name.
    nameField.setText(kDefaultLibraryName, juce::sendNotification);
    field(namesField, "Articulation names");
    // A placeholder is drawn, not held as text: an untouched field still reads as empty and yields
    // no names.
    namesField.setTextToShowWhenEmpty(kNamesPlaceholder, colourOf(Tok::textDim));

    styleAction(dismissButton, ui::widgets::T6Button::Standard);
    styleAction(createButton, ui::widgets::T6Button::Primary);

    // Child components without a look of their own inherit this one, which is how the name, names
    // and count entries all get the rounded well and outline.
    setLookAndFeel(&look);

    auto doSubmit = [this] { submit(); };
    auto doCancel = [this] { cancel(); };
    nameField.onReturnKey = doSubmit;
    nameField.onEscapeKey = doCancel;
    // Uses the trimming rule, so a name of three spaces disables the button just as an empty one
    // does.
    nameField.onTextChange = [this] { createButton.setEnabled(createAllowed(nameField.getText().toStdString())); };
    namesField.onReturnKey = doSubmit;
    namesField.onEscapeKey = doCancel;
    for (Count* c : {&dynamicsCount, &roomsCount, &articulationsCount}) c->setSubmit(doSubmit, doCancel);
    dismissButton.onClick = doCancel;
    createButton.onClick = doSubmit;

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &heading, &intro, &nameCaption, &namesCaption, &optionalNote, &namesHelp, &nameField, &namesField,
             &dynamicsCount, &roomsCount, &articulationsCount, &dismissButton, &createButton})
        addAndMakeVisible(c);
    // The size set here runs resized() and is also the one the window fits itself to when it takes
    // the content over.
    setSize(kContentWidth, kContentHeight);
}

// The toolkit does not own a look-and-feel; it has to be detached before the members are
// destroyed, or the component would refer to one that is gone.
NewZovDialog::Content::~Content() { setLookAndFeel(nullptr); }

// Return in a field comes here without passing through the button, so the button's state has to be
// tested again.
void NewZovDialog::Content::submit() {
    // isEnabled counts the parents: a disabled dialog cannot create either.
    if (!createButton.isEnabled()) return;
    // The dialog stays open with what was typed, so that it can be shortened.
    if (auto refusal = newLibraryRefusal(owner.answers())) {
        // The refusal is UTF-8 and may quote a typed name, so it is converted explicitly. The
        // focus goes back to the name field once the box closes.
        ui::widgets::showMessage(ui::widgets::MessageKind::Failure, "Cannot create the zov",
                                 juce::String::fromUTF8(refusal->c_str()), this, ui::widgets::FocusReturn(&nameField),
                                 owner.showStatus, owner.roomForWindow);
        return;
    }
    // Ends the modal state without deleting anything here; the fields stay readable through
    // answers() for whoever handles the result.
    owner.exitModalState(kCreateResult);
}

void NewZovDialog::Content::cancel() { owner.exitModalState(kCancelResult); }

void NewZovDialog::Content::paint(juce::Graphics& g) {
    g.fillAll(colourOf(Tok::bg));
    if (getWidth() >= kSeparatorMinWidth) {
        g.setColour(colourOf(Tok::edge));
        // The line lies 20 pixels above the buttons: 82 from the bottom, less the 24 of padding
        // and the 38 of the button row.
        g.fillRect(kPadX, getHeight() - kSeparatorFromBottom, getWidth() - 2 * kPadX, 1);
    }
}

void NewZovDialog::Content::resized() {
    const juce::Rectangle<int> work = getLocalBounds().reduced(kPadX, kPadY);
    juce::Rectangle<int> area = work;
    heading.setBounds(area.removeFromTop(kHeadingRow));
    intro.setBounds(area.removeFromTop(kIntroRow));
    area.removeFromTop(kIntroGap);
    // The name field sits right under its caption; the names field below
    // keeps a gap, which leaves the help line clear of the separator.
    nameCaption.setBounds(area.removeFromTop(kSectionCaptionRow));
    nameField.setBounds(area.removeFromTop(kFieldRow));
    area.removeFromTop(kSectionGap);

    juce::Rectangle<int> counts = area.removeFromTop(kCountsRow);
    // Integer division may leave up to two pixels over, and the last column takes them. With 500
    // to share, the first two get 158 each and the third 160.
    const int column = (counts.getWidth() - 2 * kCountGap) / 3;
    dynamicsCount.setBounds(counts.removeFromLeft(column));
    counts.removeFromLeft(kCountGap);
    roomsCount.setBounds(counts.removeFromLeft(column));
    counts.removeFromLeft(kCountGap);
    articulationsCount.setBounds(counts);
    area.removeFromTop(kSectionGap);

    juce::Rectangle<int> captions = area.removeFromTop(kSectionCaptionRow);
    optionalNote.setBounds(captions.removeFromRight(kOptionalWidth));
    namesCaption.setBounds(captions);
    area.removeFromTop(kCaptionGap);
    namesField.setBounds(area.removeFromTop(kFieldRow));
    area.removeFromTop(kHelpGap);
    // The rows and gaps end 424 pixels below the top, padding included. With the separator 82 from
    // the bottom, the content must be at least 506 high to keep the two from meeting.
    namesHelp.setBounds(area.removeFromTop(kHelpRow));

    // The buttons are placed from the bottom of the working area, independent of the rows above.
    // An area lower than one button row is not trimmed at all, as the trim never goes below zero.
    juce::Rectangle<int> buttons = work.withTrimmedTop(std::max(work.getHeight() - kButtonRow, 0));
    createButton.setBounds(buttons.removeFromRight(kCreateWidth));
    buttons.removeFromRight(kButtonGap);
    dismissButton.setBounds(buttons.removeFromRight(kDismissWidth));
}

// ---- the window ----

NewZovDialog::NewZovDialog() : NewZovDialog(true) {}

// The third base argument makes Escape act as the close button, which covers the moments when no
// text field holds the keys. With onDesktop false no desktop window is created.
NewZovDialog::NewZovDialog(bool onDesktop) : juce::DialogWindow("New ZOV", colourOf(Tok::bg), true, onDesktop) {
    setTitleBarButtonsRequired(juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    contentPtr = new Content(*this);
    // The window owns the content from here on, and contentPtr merely keeps its concrete type
    // within reach. The true argument resizes the window to fit the content.
    setContentOwned(contentPtr, true);
}

// Deletes the content while this class's own members still exist, because the content holds a
// reference back to the dialog. Left to the base class, that would happen after they are gone.
NewZovDialog::~NewZovDialog() { clearContentComponent(); }

// Only ends the modal state; the window does not delete itself.
void NewZovDialog::closeButtonPressed() { exitModalState(kCancelResult); }

void NewZovDialog::focusGained(FocusChangeType) {
    // The window system's focus reaches a new window after its owner gave
    // the name field the keys, and the toolkit then hands them to the window
    // itself, where typing and Return do nothing: the name field takes them
    // back (its focus rule selects all of what it holds).
    if (contentPtr != nullptr && contentPtr->nameField.isShowing()) contentPtr->nameField.grabKeyboardFocus();
}

// Counts come out already held in range, even one still being typed, while both texts are passed
// on as typed and are trimmed later by the setup rules. The content must still exist when this is
// called.
NewLibraryAnswers NewZovDialog::answers() const {
    NewLibraryAnswers a;
    a.name = contentPtr->nameField.getText().toStdString();
    a.dynamics = contentPtr->dynamicsCount.value();
    a.rooms = contentPtr->roomsCount.value();
    a.articulations = contentPtr->articulationsCount.value();
    a.namesText = contentPtr->namesField.getText().toStdString();
    return a;
}

}  // namespace tw6::maker
