// The UI kit's scenes: every button and control in every state, the stock
// controls in the kit's look-and-feel, and the surfaces and glyphs, each on
// the Indigo palette and on Paper.
#include "scenes/Scenes.h"
#include "ui/kit/Painters.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6HSlider.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/T6SegmentGroup.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/VectorIcons.h"

namespace {

using namespace tw6::ui;
using namespace tw6::ui::widgets;

// The flags are positional. A pressed widget also carries the first flag, the one hover sets,
// because a button held down is still under the mouse; the third flag marks active and the last
// disabled.
const VisualState kNormal{};
const VisualState kHover{true, false, false, false};
const VisualState kPressed{true, true, false, false};
const VisualState kActive{false, false, true, false};
const VisualState kDisabled{false, false, false, true};

// A board that draws widgets in chosen states through their paintState, with
// captions, over the window background. Widgets it owns are sized but never
// shown as children, so that every state can be drawn side by side.
class Board : public juce::Component {
public:
    // The mode is only stored here. Building a board leaves the theme as it is; the switch happens
    // each time the board paints.
    explicit Board(std::uint32_t paletteMode) : mode(paletteMode) { setLookAndFeel(&lookAndFeel); }
    // The look-and-feel is a member, so it is destroyed before the Component base. Letting go of
    // it first keeps the base from holding a pointer to a dead object.
    ~Board() override { setLookAndFeel(nullptr); }

    // Takes ownership and hands back a reference for further set-up. The reference stays good as
    // more widgets are added, since a growing vector moves the pointers and not the widgets
    // themselves.
    template <typename W>
    W& own(std::unique_ptr<W> w) {
        W& ref = *w;
        owned.push_back(std::move(w));
        return ref;
    }

    // Queues a drawing for later paints, with its origin moved to the given point. The function
    // may run many times, so whatever it captures by reference or pointer must live as long as the
    // board.
    void cell(juce::Point<int> at, std::function<void(juce::Graphics&)> draw) { ops.push_back({at, std::move(draw)}); }

    // The state is copied but the widget is held by reference, so pass only widgets the board
    // owns. One widget can be queued in many states, and it is drawn with the properties it has at
    // paint time, not those it had when queued.
    template <typename W>
    void widget(W& w, juce::Point<int> at, VisualState state) {
        cell(at, [&w, state](juce::Graphics& g) { w.paintState(g, state); });
    }

    void caption(juce::Point<int> at, const juce::String& text, TypeSpec style = type::microSm, Tok colour = Tok::textDim) {
        captions.push_back({at, text, style, colour});
    }

    // Captions go down first and the queued drawings after them, in the order they were added, so
    // a later cell covers an earlier one. The chosen palette is left switched on at the end,
    // because child components paint next and need it too.
    void paint(juce::Graphics& g) override {
        enterPalette();
        g.fillAll(colourOf(Tok::bg));
        for (const auto& c : captions) {
            g.setColour(colourOf(c.colour));
            g.setFont(designFont(c.style));
            g.drawText(c.text, c.at.x, c.at.y, 400, 16, juce::Justification::centredLeft, false);
        }
        for (const auto& op : ops) {
            // Undoes the origin shift and any colour, font or clip the drawing sets, so that the
            // next cell starts from the board's own corner.
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(op.at);
            op.draw(g);
        }
    }

    // JUCE calls this after the children have painted, which makes it the first point where the
    // old palette can come back without changing how they look.
    void paintOverChildren(juce::Graphics&) override { leavePalette(); }

private:
    struct Op {
        juce::Point<int> at;
        std::function<void(juce::Graphics&)> draw;
    };
    struct Caption {
        juce::Point<int> at;
        juce::String text;
        TypeSpec style;
        Tok colour;
    };

    // The palette is switched only while the board paints, so scenes of both
    // palettes can be written in one run.
    void enterPalette() {
        // There is one slot for the old mode, so each enter must be matched by a leave before the
        // next enter. A second enter in between would save the board's own mode and lose the real
        // one.
        saved = Theme::instance().mode;
        Theme::instance().mode = mode;
        Theme::instance().listeners.call([](Theme::Listener& l) { l.themeChanged(); });
    }
    void leavePalette() {
        Theme::instance().mode = saved;
        // Listeners hear of the way back as well as the way in, so anything that follows theme
        // changes does not stay on the board's palette.
        Theme::instance().listeners.call([](Theme::Listener& l) { l.themeChanged(); });
    }

    std::uint32_t mode;
    std::uint32_t saved = 0;
    // Declared before the widgets and the queued drawings, and so destroyed after them: members go
    // in reverse order, and both may refer to it until they are gone.
    T6LookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<Op> ops;
    std::vector<Caption> captions;
};

// A grid with one column per state and one row per button. Each button is built once and drawn in
// all its columns, so the states differ by nothing but the flags passed to paintState.
std::unique_ptr<juce::Component> buttonsScene(std::uint32_t mode) {
    auto board = std::make_unique<Board>(mode);
    board->setSize(820, 580);
    const char* stateNames[] = {"NORMAL", "HOVER", "PRESSED", "ACTIVE", "DISABLED"};
    // Matched by index with the names above; change the order or the count in both, and in the
    // loops that run to 5.
    const VisualState states[] = {kNormal, kHover, kPressed, kActive, kDisabled};
    board->caption({20, 10}, "BUTTONS", type::sectionHead, Tok::textStrong);
    for (int s = 0; s < 5; ++s) board->caption({150 + s * 130, 34}, stateNames[s]);

    auto& standard = board->own(std::make_unique<T6Button>("Open"));
    standard.setSize(110, 30);
    auto& primary = board->own(std::make_unique<T6Button>("Save"));
    primary.variant = T6Button::Primary;
    primary.setSize(110, 30);
    auto& small = board->own(std::make_unique<T6Button>("Apply"));
    small.setSize(90, 10);
    auto& styled = board->own(std::make_unique<T6Button>("Create"));
    styled.labelType = type::body;
    styled.setSize(110, 36);
    struct Row {
        const char* name;
        T6Button* button;
    };
    const Row rows[] = {{"STANDARD", &standard}, {"PRIMARY", &primary}, {"10 PX HIGH", &small}, {"BODY LABEL", &styled}};
    int y = 54;
    for (const Row& r : rows) {
        board->caption({20, y + 8}, r.name);
        for (int s = 0; s < 5; ++s) board->widget(*r.button, {150 + s * 130, y}, states[s]);
        y += 46;
    }

    board->caption({20, y + 4}, "ICON BUTTONS", type::sectionHead, Tok::textStrong);
    y += 50;
    const std::pair<const char*, std::int32_t> icons[] = {
        {"ZOOM IN", T6IconButton::ZoomIn}, {"ZOOM OUT", T6IconButton::ZoomOut}, {"PLAY", T6IconButton::Play},
        {"STOP", T6IconButton::Stop},      {"UNDO", T6IconButton::Undo},        {"REDO", T6IconButton::Redo},
        {"CLOSE", T6IconButton::Close},    {"PLUS", T6IconButton::Plus},        {"MINUS", T6IconButton::Minus},
        {"SLIDERS", T6IconButton::Sliders},
    };
    // Icon buttons are shown without the pressed state, so these rows have their own shorter
    // lists, again paired by index.
    const VisualState iconStates[] = {kNormal, kHover, kActive, kDisabled};
    const char* iconStateNames[] = {"NORMAL", "HOVER", "ACTIVE", "DISABLED"};
    for (int s = 0; s < 4; ++s) board->caption({20, y + 6 + s * 40}, iconStateNames[s]);
    for (int i = 0; i < 10; ++i) {
        auto& b = board->own(std::make_unique<T6IconButton>(icons[i].first, icons[i].second));
        b.setSize(30, 30);
        // Columns are 68 px apart, which is tight for the longer names, so captions alternate
        // between two heights: with y at 288 the even ones sit at 258 and the odd ones at 272.
        board->caption({118 + i * 68, i % 2 == 0 ? y - 30 : y - 16}, icons[i].first);
        for (int s = 0; s < 4; ++s) board->widget(b, {120 + i * 68, y + s * 40}, iconStates[s]);
    }
    y += 4 * 40 + 10;
    board->caption({20, y + 8}, "WITH LABEL");
    auto& labelled = board->own(std::make_unique<T6IconButton>("Levels", T6IconButton::Sliders));
    labelled.label = "LEVELS";
    labelled.setSize(120, 30);
    for (int s = 0; s < 4; ++s) board->widget(labelled, {120 + s * 150, y}, iconStates[s]);
    return board;
}

// Two columns filled from the top down, each with its own running offset: y for the selectors and
// sliders on the left, y2 for the rest on the right. Adding a row moves everything below it in
// that column only, and the board's height is fixed.
std::unique_ptr<juce::Component> controlsScene(std::uint32_t mode) {
    auto board = std::make_unique<Board>(mode);
    board->setSize(820, 700);
    int y = 10;
    board->caption({20, y}, "SEGMENTED SELECTORS", type::sectionHead, Tok::textStrong);
    y += 26;
    auto& fade = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{"SMOOTH", "LIN", "EXP"}, "Fade shape"));
    fade.setSize(240, 30);
    board->caption({20, y + 8}, "STANDARD");
    board->widget(fade, {150, y}, kNormal);
    board->widget(fade, {410, y}, kDisabled);
    y += 42;
    // Built from its character code because a juce::String made from a plain char literal expects
    // ASCII.
    const juce::String plus = juce::String::charToString(static_cast<juce::juce_wchar>(0xFF0B));
    auto& strip = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{"ALL", "DIRECT", "ROOM A", "ROOM B", plus}, "Channels"));
    strip.variant = T6SegmentGroup::strip;
    strip.naturalWidths = true;
    strip.setSize(600, 28);
    // Counting from 0, ROOM A is selected and ROOM B is disabled, so one strip shows a selected, a
    // disabled and several plain segments.
    strip.setSelected(2);
    strip.setSegmentEnabled(3, false);
    board->caption({20, y + 8}, "STRIP, NATURAL");
    board->widget(strip, {150, y}, kNormal);
    y += 40;
    auto& tight = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{"CENTER", "EDGE", "SIDESTICK", "RIM"}, "Tight"));
    tight.naturalWidths = true;
    tight.setSize(220, 28);
    tight.setSelected(1);
    board->caption({20, y + 8}, "NATURAL, TIGHT");
    board->widget(tight, {150, y}, kNormal);
    y += 40;
    auto& compact = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{"1", "2", "4", "8", ""}, "Compact"));
    compact.variant = T6SegmentGroup::compact;
    // One icon slot per segment, so that index 4 exists before it is written. That segment's text
    // is empty and its icon stands in for it.
    compact.icons.resize(5);
    compact.icons[4] = vicon::path(vicon::Glyph::Plus, {0, 0, 20, 20}, 20);
    compact.setSize(200, 22);
    compact.setSelected(2);
    board->caption({20, y + 6}, "COMPACT, ICON");
    board->widget(compact, {150, y}, kNormal);
    auto& none = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{"A", "B"}, "None"));
    // An index of -1 leaves no segment selected. The group after this one has no segments at all,
    // the other edge case for painting.
    none.setSelected(-1);
    none.setSize(120, 26);
    board->widget(none, {410, y}, kNormal);
    auto& empty = board->own(std::make_unique<T6SegmentGroup>(juce::StringArray{}, "Empty"));
    empty.setSize(80, 26);
    board->widget(empty, {560, y}, kNormal);
    y += 44;

    board->caption({20, y}, "SLIDERS", type::sectionHead, Tok::textStrong);
    y += 24;
    // Adds one captioned slider row and moves y down by 28, through the reference capture, so the
    // order of the calls is the order on the board.
    auto slider = [&](const char* caption, T6HSlider::Variant variant, int accent, double value, VisualState state, int width = 240) {
        auto& s = board->own(std::make_unique<T6HSlider>(caption));
        // The range goes first so that the value is set against 0 to 100 and not against whatever
        // range the slider started with.
        s.setRange(0, 100);
        s.setValue(value, juce::dontSendNotification);
        s.variant = variant;
        s.accentIndex = accent;
        s.setSize(width, 20);
        board->caption({20, y + 2}, caption);
        board->widget(s, {150, y}, state);
        y += 28;
    };
    slider("GRADIENT ACCENT", T6HSlider::Gradient, -1, 62, kNormal);
    // Hues 0 to 5 get the values 15, 30, 45, 60, 75 and 90, so the fills step up row by row.
    for (int hue = 0; hue <= 5; ++hue) slider(("GRADIENT HUE " + std::to_string(hue)).c_str(), T6HSlider::Gradient, hue, 15 + hue * 15, kNormal);
    slider("PLAIN (GAIN)", T6HSlider::Plain, -1, 40, kNormal);
    slider("AT MINIMUM", T6HSlider::Gradient, -1, 0, kNormal);
    slider("DISABLED", T6HSlider::Gradient, 1, 70, kDisabled);
    slider("NARROW (12 PX)", T6HSlider::Gradient, -1, 50, kNormal, 12);

    int x2 = 440;
    // Level with the first slider row: the left column has also reached 226 when its sliders
    // begin.
    int y2 = 226;
    board->caption({x2, y2}, "DROP CHIP", type::sectionHead, Tok::textStrong);
    y2 += 24;
    const VisualState chipStates[] = {kNormal, kHover, kDisabled};
    for (int s = 0; s < 3; ++s) {
        auto& chip = board->own(std::make_unique<T6DropChip>("Drum type"));
        chip.addItem("SNARE", 2);
        chip.setSize(110, 24);
        board->widget(chip, {x2 + s * 120, y2}, chipStates[s]);
        // The selected item's text is the combo box's label, drawn over the chip.
        board->cell({x2 + s * 120, y2}, [state = chipStates[s]](juce::Graphics& g) {
            juce::Graphics::ScopedSaveState saved(g);
            // The layer fades the text as a whole to the disabled opacity. It must be closed again
            // under the same condition, or the layers no longer pair up.
            if (state.disabled) g.beginTransparencyLayer(kDisabledOpacity);
            g.setColour(colourOf(Tok::textStrong));
            g.setFont(designFont(type::dropChip));
            g.drawText("SNARE", 8, 0, 80, 24, juce::Justification::centredLeft, false);
            if (state.disabled) g.endTransparencyLayer();
        });
    }
    y2 += 40;
    board->caption({x2, y2}, "TOOLTIP AND MENU", type::sectionHead, Tok::textStrong);
    y2 += 24;
    // This is the board's own look-and-feel, set in its constructor, so the pointer stays valid
    // for as long as the queued drawings do.
    auto* lf = &board->getLookAndFeel();
    board->cell({x2, y2}, [lf](juce::Graphics& g) {
        // Only the width and height of the result are used. The large parent area leaves the
        // tooltip room for its natural size.
        const auto b = lf->getTooltipBounds("Import audio files", {0, 0}, {0, 0, 1000, 1000});
        lf->drawTooltip(g, "Import audio files", b.getWidth(), b.getHeight());
    });
    board->cell({x2, y2 + 34}, [lf](juce::Graphics& g) {
        juce::PopupMenu::Options options;
        lf->drawPopupMenuBackgroundWithOptions(g, 220, 64, options);
        // The two 28 px items and a 4 px margin above and below make up the 64 px background. The
        // first item is drawn highlighted and the second plain.
        lf->drawPopupMenuItem(g, {4, 4, 212, 28}, false, true, true, false, false,
                              juce::String::fromUTF8("Type a value\xE2\x80\xA6"), "", nullptr, nullptr);
        lf->drawPopupMenuItem(g, {4, 32, 212, 28}, false, true, false, false, false, "Reset to default (0)", "", nullptr, nullptr);
    });
    y2 += 110;
    board->caption({x2, y2}, "STOCK CONTROLS", type::sectionHead, Tok::textStrong);
    y2 += 24;
    auto& field = board->own(std::make_unique<juce::TextEditor>("field"));
    field.setText("Snare top");
    field.setColour(juce::TextEditor::backgroundColourId, colourOf(Tok::well));
    field.setColour(juce::TextEditor::textColourId, colourOf(Tok::textStrong));
    field.setColour(juce::TextEditor::outlineColourId, colourOf(Tok::edge));
    field.setBounds(x2, y2, 200, 28);
    // The stock controls are real children, unlike the widgets drawn through paintState. They
    // paint themselves between paint and paintOverChildren, while the board's palette is on, and
    // inherit its look-and-feel.
    board->addAndMakeVisible(field);
    y2 += 36;
    const char* radios[] = {"Room A", "Room B"};
    for (int i = 0; i < 2; ++i) {
        auto& r = board->own(std::make_unique<juce::ToggleButton>(radios[i]));
        // A shared non-zero group id makes sibling buttons exclusive, so turning one on turns the
        // other off.
        r.setRadioGroupId(7);
        r.setToggleState(i == 0, juce::dontSendNotification);
        r.setColour(juce::ToggleButton::textColourId, colourOf(Tok::text));
        r.setBounds(x2 + i * 110, y2, 100, 24);
        board->addAndMakeVisible(r);
    }
    y2 += 30;
    auto& check = board->own(std::make_unique<juce::ToggleButton>("Trim silence on import"));
    check.setToggleState(true, juce::dontSendNotification);
    check.setBounds(x2, y2, 240, 24);
    board->addAndMakeVisible(check);
    y2 += 30;
    auto& combo = board->own(std::make_unique<juce::ComboBox>("combo"));
    combo.addItem("44100 Hz", 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    combo.setColour(juce::ComboBox::backgroundColourId, colourOf(Tok::well));
    combo.setColour(juce::ComboBox::outlineColourId, colourOf(Tok::edge));
    combo.setColour(juce::ComboBox::arrowColourId, colourOf(Tok::textDim));
    combo.setColour(juce::ComboBox::textColourId, colourOf(Tok::text));
    combo.setBounds(x2, y2, 160, 26);
    board->addAndMakeVisible(combo);
    auto& label = board->own(std::make_unique<juce::Label>("label", "-6.0 dB"));
    label.setColour(juce::Label::outlineColourId, colourOf(Tok::edge));
    label.setColour(juce::Label::backgroundColourId, colourOf(Tok::well));
    label.setColour(juce::Label::textColourId, colourOf(Tok::textStrong));
    label.setJustificationType(juce::Justification::centred);
    label.setBounds(x2 + 180, y2, 90, 26);
    board->addAndMakeVisible(label);
    y2 += 36;
    auto& vbar = board->own(std::make_unique<juce::ScrollBar>(true));
    vbar.setRangeLimits(0, 100);
    // The arguments are start and size: this thumb covers 20 to 50, and the horizontal one below
    // covers 50 to 90.
    vbar.setCurrentRange(20, 30);
    // With y2 at 580 here, both bars end at 700, exactly the board's bottom edge.
    vbar.setBounds(x2, y2, 20, 120);
    board->addAndMakeVisible(vbar);
    auto& hbar = board->own(std::make_unique<juce::ScrollBar>(false));
    hbar.setRangeLimits(0, 100);
    hbar.setCurrentRange(50, 40);
    hbar.setBounds(x2 + 30, y2 + 100, 300, 20);
    board->addAndMakeVisible(hbar);
    return board;
}

std::unique_ptr<juce::Component> surfacesScene(std::uint32_t mode) {
    auto board = std::make_unique<Board>(mode);
    board->setSize(640, 420);
    board->caption({20, 10}, "CARDS AND GLOW", type::sectionHead, Tok::textStrong);
    // Placed at the origin, so the coordinates inside are the board's own.
    board->cell({0, 0}, [](juce::Graphics& g) {
        paintCard(g, {30, 40, 170, 110}, 16, Tok::panel);
        // The glow is painted before the card on the same rectangle, so the card covers its inside
        // and only the part beyond the edge shows.
        paintPanelGlow(g, {230, 40, 170, 110}, 16);
        paintCard(g, {230, 40, 170, 110}, 16, Tok::panel);
        paintCard(g, {430, 40, 170, 110}, 10, Tok::popup);
    });
    board->caption({40, 160}, "CARD (PANEL, RADIUS L)");
    board->caption({240, 160}, "CARD WITH GLOW");
    board->caption({440, 160}, "POPUP CARD (RADIUS M)");
    board->caption({20, 190}, "GLYPHS", type::sectionHead, Tok::textStrong);
    const char* glyphNames[] = {"CLOSE", "PLUS", "MINUS", "SLIDERS"};
    for (int i = 0; i < 4; ++i) board->caption({20, 222 + i * 50}, glyphNames[i]);
    board->cell({0, 0}, [](juce::Graphics& g) {
        // Same order as the captions' names, which are matched by row.
        const vicon::Glyph glyphs[] = {vicon::Glyph::Close, vicon::Glyph::Plus, vicon::Glyph::Minus, vicon::Glyph::Sliders};
        const float sizes[] = {8, 14, 17.5f, 28, 44};
        g.setColour(colourOf(Tok::text));
        for (int i = 0; i < 4; ++i)
            for (int s = 0; s < 5; ++s) {
                // Rows are centred on 230, 280, 330 and 380, the middle of the 16 px captions that
                // start at 222 and step by 50.
                const juce::Point<float> centre(140.0f + static_cast<float>(s) * 70.0f, 230.0f + static_cast<float>(i) * 50.0f);
                // The small rectangle gives the centre; the size is passed separately.
                g.fillPath(vicon::path(glyphs[i], juce::Rectangle<float>(0, 0, 2, 2).withCentre(centre), sizes[s]));
            }
    });
    return board;
}

// These objects are constructed as the program starts, but each board is built only when its
// function is called. Mode 0 gives the plain names and mode 1 the paper ones.
const tw6::scenes::Registration kButtons("kit-buttons", [] { return buttonsScene(0); });
const tw6::scenes::Registration kButtonsPaper("kit-buttons-paper", [] { return buttonsScene(1); });
const tw6::scenes::Registration kControls("kit-controls", [] { return controlsScene(0); });
const tw6::scenes::Registration kControlsPaper("kit-controls-paper", [] { return controlsScene(1); });
const tw6::scenes::Registration kSurfaces("kit-surfaces", [] { return surfacesScene(0); });
const tw6::scenes::Registration kSurfacesPaper("kit-surfaces-paper", [] { return surfacesScene(1); });

}  // namespace
