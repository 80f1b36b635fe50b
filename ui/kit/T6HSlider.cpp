/*
 * Draws a themed horizontal slider and widens the area in which it can be hit. A press in the
 * margin lands on the Surface, which converts the event to the slider's coordinates and calls the
 * slider's own handler, so both areas follow one route. That handler either opens the value menu
 * or passes the event on to juce::Slider, which changes the value. Painting first turns the value
 * into a SliderGeometry and then draws from that alone. The touch target listens to the slider,
 * and sync() keeps the surface aligned with it.
 */
#include "ui/kit/T6HSlider.h"

#include "ui/kit/Painters.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TypedNumber.h"

namespace tw6::ui::widgets {

namespace {

constexpr float kThumbRadius = 7.0f;
constexpr float kMinWidthForInset = 15.0f;  // narrower sliders draw a zero-length track at their centre
constexpr float kTrackHalf = 2.0f;
constexpr juce::uint8 kGradientStartAlpha = 0x4C;

}  // namespace

bool opensValueMenu(const juce::ModifierKeys& mods) { return mods.isPopupMenu() || mods.isCtrlDown(); }

bool isGestureKey(const juce::KeyPress& key) {
    const int code = key.getKeyCode();
    const bool arrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey ||
                       code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    return arrow && !key.getModifiers().isAnyModifierKeyDown();
}

// With w 100, h 20 and a value of 0.25 in 0..1, the track runs from 7 to 93, thumbX is 7 + 86 *
// 0.25 = 28.5 and the fill is 21.5 px wide. An empty or reversed range gives fraction 0 instead of
// dividing by zero, and a value outside the range is held at the nearer end.
SliderGeometry sliderGeometry(float w, float h, double v, double lo, double hi) {
    SliderGeometry g;
    g.left = w >= kMinWidthForInset ? kThumbRadius : 0.5f * w;
    g.right = w >= kMinWidthForInset ? w - kThumbRadius : 0.5f * w;
    g.fraction = lo >= hi ? 0.0f : static_cast<float>(juce::jlimit(0.0, 1.0, (v - lo) / (hi - lo)));
    g.thumbX = g.left + (g.right - g.left) * g.fraction;
    g.cy = 0.5f * h;
    g.track = {g.left, g.cy - kTrackHalf, std::max(g.right - g.left, 0.0f), 2 * kTrackHalf};
    g.fillWidth = std::max(g.thumbX - g.left, 0.0f);
    g.drawsFill = g.fillWidth > 0.5f;
    // The lower bound is tested first and wins when the slider is narrower than two radii: at w
    // 10, thumbX is 5 and the thumb is drawn at 7. std::clamp would not do here, since its bounds
    // would be reversed.
    g.thumbCx = g.thumbX < kThumbRadius ? kThumbRadius : std::min(g.thumbX, w - kThumbRadius);
    return g;
}

// The right and bottom edges lie outside the box, hence the + 1: for a box spanning x 10 to 20,
// both x 9 and x 20 are at distance 1.
int squaredDistanceTo(juce::Rectangle<int> box, juce::Point<int> p) {
    const int dx = p.x < box.getX() ? box.getX() - p.x : (p.x >= box.getRight() ? p.x - box.getRight() + 1 : 0);
    const int dy = p.y < box.getY() ? box.getY() - p.y : (p.y >= box.getBottom() ? p.y - box.getBottom() + 1 : 0);
    return dx * dx + dy * dy;
}

// ---------------------------------------------------------------------------

SliderTouchTarget::SliderTouchTarget(T6HSlider& owner) : slider(owner), surface(owner) {
    surface.setInterceptsMouseClicks(true, false);
    slider.addComponentListener(this);
    sync();
}

// Runs while the juce::Slider base still exists, because touchTarget is a member of T6HSlider and
// members are destroyed before bases.
SliderTouchTarget::~SliderTouchTarget() { slider.removeComponentListener(this); }

void SliderTouchTarget::sync() {
    juce::Component* parent = slider.getParentComponent();
    // Reparents only on a real change of parent, as this also runs for each move and resize. The
    // surface is added last, which puts it above the siblings present at that moment.
    if (surface.getParentComponent() != parent) {
        if (auto* old = surface.getParentComponent()) old->removeChildComponent(&surface);
        if (parent != nullptr) {
            surface.setVisible(false);
            parent->addChildComponent(surface);
        }
    }
    const auto b = slider.getBounds();
    // A slider at (20, 30) sized 100 x 16 gets a surface at (15, 25) sized 110 x 26. The inner max
    // keeps the size from going below zero.
    surface.setBounds(b.getX() - kMargin, b.getY() - kMargin, std::max(b.getWidth(), -2 * kMargin) + 2 * kMargin,
                      std::max(b.getHeight(), -2 * kMargin) + 2 * kMargin);
    surface.setVisible(slider.isVisible());
}

// Claims a point only in the margin: points on the slider itself are refused so that they reach it
// directly. Where the margins of two sliders overlap, the nearer slider wins, and on a tie the one
// whose surface comes first in child order. With one slider ending at y 16 and the next starting
// at 21, row 18 is 3 px from both and goes to the first.
bool SliderTouchTarget::Surface::hitTest(int x, int y) {
    juce::Component* parent = getParentComponent();
    if (parent == nullptr || !owner.isVisible() || !owner.isEnabled()) return false;
    const juce::Point<int> p = getPosition() + juce::Point<int>(x, y);
    if (owner.getBounds().contains(p)) return false;
    const int mine = squaredDistanceTo(owner.getBounds(), p);
    const int myIndex = parent->getIndexOfChildComponent(this);
    for (int i = 0; i < parent->getNumChildComponents(); ++i) {
        juce::Component* sibling = parent->getChildComponent(i);
        if (sibling == this || sibling == &owner || !sibling->isVisible()) continue;
        if (auto* other = dynamic_cast<Surface*>(sibling)) {
            if (!other->owner.isVisible() || !other->owner.isEnabled() || !other->getBounds().contains(p)) continue;
            const int theirs = squaredDistanceTo(other->owner.getBounds(), p);
            if (theirs < mine || (theirs == mine && i < myIndex)) return false;
            // Surfaces must not reach the general test below: getComponentAt would call the other
            // surface's hitTest, which would query this one in turn without end.
            continue;
        }
        if (sibling->getBounds().contains(p) && sibling->getComponentAt(p - sibling->getPosition()) != nullptr)
            return false;
    }
    return true;
}

void SliderTouchTarget::Surface::mouseMove(const juce::MouseEvent& e) {
    // The pointer is over the surface, not the slider, so the slider's cursor has to be copied
    // across.
    setMouseCursor(owner.getMouseCursor());
    owner.mouseMove(e.getEventRelativeTo(&owner));
}
void SliderTouchTarget::Surface::mouseEnter(const juce::MouseEvent& e) {
    setMouseCursor(owner.getMouseCursor());
    owner.mouseEnter(e.getEventRelativeTo(&owner));
}
void SliderTouchTarget::Surface::mouseExit(const juce::MouseEvent& e) { owner.mouseExit(e.getEventRelativeTo(&owner)); }
void SliderTouchTarget::Surface::mouseDown(const juce::MouseEvent& e) { owner.mouseDown(e.getEventRelativeTo(&owner)); }
void SliderTouchTarget::Surface::mouseDrag(const juce::MouseEvent& e) { owner.mouseDrag(e.getEventRelativeTo(&owner)); }
void SliderTouchTarget::Surface::mouseUp(const juce::MouseEvent& e) { owner.mouseUp(e.getEventRelativeTo(&owner)); }
void SliderTouchTarget::Surface::mouseDoubleClick(const juce::MouseEvent& e) {
    owner.mouseDoubleClick(e.getEventRelativeTo(&owner));
}
void SliderTouchTarget::Surface::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    owner.mouseWheelMove(e.getEventRelativeTo(&owner), w);
}

// ---------------------------------------------------------------------------

T6HSlider::T6HSlider(const juce::String& name)
    : juce::Slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), touchTarget(*this) {
    setName(name);
    setTitle(name);
    setWantsKeyboardFocus(true);
    // The kit's own menu takes right-clicks; the toolkit's must stay off.
    setPopupMenuEnabled(false);
}

T6HSlider::~T6HSlider() = default;

juce::String T6HSlider::formatValue(double v) const {
    // fromUTF8 is needed because valueText returns bytes in a std::string, and a plain conversion
    // would spoil characters beyond ASCII.
    return juce::String::fromUTF8((valueText ? valueText(v) : logic::displayNumber(v, 2)).c_str());
}

void T6HSlider::showValueMenu() {
    const juce::String defaultText = isDoubleClickReturnEnabled() ? formatValue(getDoubleClickReturnValue()) : juce::String();
    showSliderValueMenu(valueEntry, *this, formatValue(getValue()), getTitle(), defaultText, unit);
}

void T6HSlider::mouseMove(const juce::MouseEvent& e) { juce::Slider::mouseMove(e); }
void T6HSlider::mouseEnter(const juce::MouseEvent& e) { juce::Slider::mouseEnter(e); }
void T6HSlider::mouseExit(const juce::MouseEvent& e) { juce::Slider::mouseExit(e); }

void T6HSlider::mouseDown(const juce::MouseEvent& e) {
    // Set afresh on each press, before the menu opens, so the drag and release that follow can
    // tell whose press it was.
    menuPress = opensValueMenu(e.mods);
    if (menuPress) {
        showValueMenu();
        return;
    }
    juce::Slider::mouseDown(e);
}

void T6HSlider::mouseDrag(const juce::MouseEvent& e) {
    if (menuPress || !isEnabled()) return;
    juce::Slider::mouseDrag(e);
}

void T6HSlider::mouseUp(const juce::MouseEvent& e) {
    // The slider never received this press, so its release is swallowed too. Other releases are
    // passed on even when the slider is disabled, so a drag cut short by disabling still ends.
    if (menuPress) {
        menuPress = false;
        return;
    }
    juce::Slider::mouseUp(e);
}

void T6HSlider::mouseDoubleClick(const juce::MouseEvent& e) {
    if (isEnabled()) juce::Slider::mouseDoubleClick(e);
}

void T6HSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    juce::Slider::mouseWheelMove(e, w);
}

bool T6HSlider::keyPressed(const juce::KeyPress& key) {
    if (isEnabled() && isGestureKey(key)) {
        // One undo step per arrow press for owners that group drags.
        const ScopedDragNotification gesture(*this);
        // The result is computed before gesture is destroyed, so listeners get drag start, value
        // change and drag end in that order.
        return juce::Slider::keyPressed(key);
    }
    return juce::Slider::keyPressed(key);
}

void T6HSlider::paint(juce::Graphics& g) { paintState(g, componentState(*this)); }

void T6HSlider::paintState(juce::Graphics& g, const VisualState& state) {
    const PaintFrame frame(g, state);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const SliderGeometry geo = sliderGeometry(w, h, getValue(), getMinimum(), getMaximum());
    const juce::Colour fill = colourOf(accentIndex < 0 ? Tok::accent : hueToken(accentIndex));
    g.setColour(colourOf(Tok::track));
    g.fillRoundedRectangle(geo.track, kTrackHalf);
    if (geo.drawsFill) {
        const juce::Rectangle<float> bar(geo.left, geo.cy - kTrackHalf, geo.fillWidth, 2 * kTrackHalf);
        // The gradient spans the filled part rather than the whole track, so full colour is
        // reached at the thumb for any value. The other variant ignores accentIndex.
        if (variant == Gradient) {
            g.setGradientFill(juce::ColourGradient(fill.withAlpha(kGradientStartAlpha), geo.left, geo.cy, fill,
                                                   geo.left + geo.fillWidth, geo.cy, false));
        } else {
            g.setColour(colourOf(Tok::textDim));
        }
        g.fillRoundedRectangle(bar, kTrackHalf);
    }
    const juce::Colour thumb = colourOf(Tok::thumb);
    const float cx = geo.thumbCx;
    const float cy = geo.cy;
    if (!Theme::instance().isPaper()) {
        // Each ring is 1.5 px thick and centred on its radius: the first covers 7 to 8.5 px from
        // the centre, the second 8.5 to 10, so they adjoin the disc and each other without gaps.
        g.setColour(withAlphaScaled(thumb, 0.3f));
        g.drawRoundedRectangle(cx - 7.75f, cy - 7.75f, 15.5f, 15.5f, 7.75f, 1.5f);
        g.setColour(withAlphaScaled(thumb, 0.15f));
        g.drawRoundedRectangle(cx - 9.25f, cy - 9.25f, 18.5f, 18.5f, 9.25f, 1.5f);
    }
    g.setColour(thumb);
    g.fillEllipse(cx - kThumbRadius, cy - kThumbRadius, 2 * kThumbRadius, 2 * kThumbRadius);
}

}  // namespace tw6::ui::widgets
