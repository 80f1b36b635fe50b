/*
 * Decides which room channels and articulations may be deleted, builds the menu for them, and
 * leads the overlay from menu to question to deletion. The logic functions only read the model and
 * produce entries and texts; the overlay methods show them and act on the answers. Both answers
 * arrive later through callbacks, so each step carries the edit count it was shown with and gives
 * up if the model has changed since. Item ids are the definition index plus one.
 */
#include "ui/editor/menus/DefMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "format/Definitions.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/FocusReturn.h"

namespace tw6::ui::zovedit {

namespace logic {

std::string channelLabelText(const std::string& name) {
    static constexpr char kRoom[] = "room";
    if (name.size() < 4) return name;
    // Only ASCII letters are folded, independent of locale: "ROOM 2" becomes "Room channel 2",
    // while "Hall" stays as it is.
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = name[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kRoom[i]) return name;
    }
    return "Room channel" + name.substr(4);
}

bool isDirectChannel(const ZovEditModel& model, const ZovEditDataSource* source, std::uint32_t d) {
    // Without a source there are no layer kinds to consult, so the first channel counts as Direct.
    if (source == nullptr) return d == 0;
    if (d >= model.channels.size()) return false;
    // The layer is found through the channel's source index, not its own position: channel 2 with
    // source index 0 is judged by layer 0. A negative index means no source layer, hence not
    // Direct.
    const std::int32_t from = model.channels[d].sourceIndex;
    if (from < 0) return false;
    const auto& layers = source->model().mtad.layers;
    if (static_cast<std::size_t>(from) >= layers.size()) return false;
    const auto& kind = layers[static_cast<std::size_t>(from)].kind;
    // A layer that states no kind counts as Direct.
    return !kind || *kind == fmt::kLayerKindDirect;
}

bool defDeletable(const ZovEditModel& model, const ZovEditDataSource* source, bool isChannel, std::uint32_t d) {
    const std::size_t count = model.defs(isChannel).size();
    // The last remaining definition cannot go. The range check lets callers pass an index from a
    // menu result or strip without testing it first.
    if (count < 2 || d >= count) return false;
    return !isChannel || !isDirectChannel(model, source, d);
}

std::vector<DefMenuItem> defMenuItems(const ZovEditModel& model, const ZovEditDataSource* source, bool isChannel,
                                      int segment, const std::vector<int>& stripList) {
    std::vector<DefMenuItem> items;
    if (segment < 0) return items;
    const auto& defs = model.defs(isChannel);
    // Segments count from 1, so segment 3 reads stripList[2]. Segment 0, or one past the strip's
    // end, falls through to the list of all definitions.
    if (segment >= 1 && static_cast<std::size_t>(segment) <= stripList.size()) {
        const int d = stripList[static_cast<std::size_t>(segment - 1)];
        // The sign is tested before the cast, which would turn -1 into a huge index.
        const bool ok = d >= 0 && defDeletable(model, source, isChannel, static_cast<std::uint32_t>(d));
        // The id is shifted by one because a popup menu reports 0 when dismissed, which would
        // otherwise mean definition 0.
        items.push_back({d + 1, isChannel ? "Delete room channel..." : "Delete articulation...", ok, false});
        if (!ok) {
            // The disabled entry alone would not say why, so a header gives the rule that blocks
            // it.
            items.push_back({0,
                             isChannel ? "Keep the Direct channel and at least one channel"
                                       : "Keep at least one articulation",
                             false, true});
        }
        return items;
    }
    // Protected definitions stay in the list but are disabled.
    for (std::uint32_t d : model.displayOrder(isChannel)) {
        const std::string& name = defs[d].name;
        items.push_back({static_cast<int>(d) + 1,
                         "Delete " + (isChannel ? channelLabelText(name) : name) + "...",
                         defDeletable(model, source, isChannel, d), false});
    }
    return items;
}

std::uint64_t samplesOnDef(const ZovEditModel& model, bool isChannel, std::uint32_t d) {
    std::uint64_t n = 0;
    // Walking the live index leaves out chips that remain in the array but are no longer live.
    for (const auto& [uid, index] : model.liveIndex) {
        const ZChip& chip = model.chips[index];
        // Only one of the two indices is compared, so samples on all pages of the other kind are
        // counted, as the question text says.
        if ((isChannel ? chip.channel : chip.articulation) == d) ++n;
    }
    return n;
}

std::string defDeleteTitle(bool isChannel) { return isChannel ? "Delete room channel" : "Delete articulation"; }

std::string defDeleteMessage(bool isChannel, const std::string& shownName, std::uint64_t n) {
    // For a channel "Room 2" with one sample this reads: Delete "Room channel 2" and its 1 sample.
    // The page named is of the other kind, since a channel's samples spread over articulations and
    // the reverse.
    return "Delete \"" + shownName + "\" and its " + std::to_string(n) + (n == 1 ? " sample" : " samples") +
           " from this ZOV? This includes samples on every " + (isChannel ? "articulation" : "room channel") +
           " page. You can undo this.";
}

juce::PopupMenu::Options defMenuPlacement(juce::Point<int> screenPoint) {
    // A target area of one pixel makes the menu open at the pointer instead of beside the whole
    // strip.
    return juce::PopupMenu::Options().withTargetScreenArea({screenPoint.x, screenPoint.y, 1, 1});
}

}  // namespace logic

// ---------------------------------------------------------------------------

juce::String ZovEditOverlay::channelLabel(const std::string& name) {
    return juce::String::fromUTF8(logic::channelLabelText(name).c_str());
}

bool ZovEditOverlay::isDeletableDef(bool isChannel, std::uint32_t d) const {
    return logic::defDeletable(viewModel.model, viewModel.source(), isChannel, d);
}

void ZovEditOverlay::showDefMenu(bool isChannel, int segment, juce::Point<int> screenPoint) {
    if (segment < 0) return;
    // The order passed must be the one the strip displays, or the segment number would pick a
    // different definition.
    const std::vector<logic::DefMenuItem> items =
        logic::defMenuItems(viewModel.model, viewModel.source(), isChannel, segment,
                            isChannel ? channelOrder : articulationOrder);
    juce::PopupMenu menu;
    for (const logic::DefMenuItem& item : items) {
        const juce::String text = juce::String::fromUTF8(item.text.c_str());
        if (item.header) menu.addSectionHeader(text);
        else menu.addItem(item.id, text, item.enabled);
    }
    // The answer comes later: it needs the overlay still there and the
    // library as it was, else the choice no longer means what was shown.
    juce::Component::SafePointer<ZovEditOverlay> weak(this);
    const std::uint64_t counter = viewModel.model.editCount;
    widgets::showMenuReturningFocus(
        menu, logic::defMenuPlacement(screenPoint),
        [weak, isChannel, counter](int r) {
            if (weak != nullptr) weak->defMenuChosen(isChannel, counter, r);
        },
        widgets::FocusReturn(this));
}

void ZovEditOverlay::defMenuChosen(bool isChannel, std::uint64_t counter, int r) {
    // Results below 1 are a dismissal. An unchanged edit count means index d still names the
    // definition the menu showed.
    if (r < 1 || counter != viewModel.model.editCount) return;
    const std::uint32_t d = static_cast<std::uint32_t>(r - 1);
    if (!isDeletableDef(isChannel, d)) return;
    const std::string& stored = viewModel.model.defs(isChannel)[d].name;
    const std::string shown = isChannel ? logic::channelLabelText(stored) : stored;
    // Counted when the question is built, so the number shown belongs to the state that boxCounter
    // records.
    const std::uint64_t n = logic::samplesOnDef(viewModel.model, isChannel, d);
    juce::Component::SafePointer<ZovEditOverlay> weak(this);
    const std::uint64_t boxCounter = viewModel.model.editCount;
    const bool asked = widgets::showMessageBox(
        widgets::messageBoxOptions(widgets::MessageKind::Failure,
                                   juce::String::fromUTF8(logic::defDeleteTitle(isChannel).c_str()),
                                   juce::String::fromUTF8(logic::defDeleteMessage(isChannel, shown, n).c_str()), this,
                                   {"Delete", "Cancel"}),
        [weak, isChannel, d, boxCounter](int k) {
            if (weak != nullptr) weak->confirmDeleteDef(isChannel, d, boxCounter, k);
        },
        widgets::FocusReturn(this));
    // If the box could not be shown, no answer will come, so the status line reports it instead.
    if (!asked && deps.showStatus) deps.showStatus(widgets::kNoRoomForWindowStatus);
}

void ZovEditOverlay::confirmDeleteDef(bool isChannel, std::uint32_t d, std::uint64_t counter, int k) {
    // Only the first button, Delete, answers 1. The count is compared again because the model
    // could have been edited while the question was open.
    if (k != 1 || counter != viewModel.model.editCount) return;
    if (isDeletableDef(isChannel, d)) viewModel.model.deleteDef(isChannel, d);
    afterEdit();
}

}  // namespace tw6::ui::zovedit
