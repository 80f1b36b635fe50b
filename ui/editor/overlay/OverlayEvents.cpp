// The overlay's side of the chip and column events: it forwards each event to
// the pure rules of ChipEvents, ChipMenu and GroupMenu, shows the menus and
// questions, and ends every change with the after-edit refresh. Asynchronous
// menus and alerts hold only a weak reference: an answer that arrives after
// the overlay is gone does nothing.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/columns/ChipEvents.h"
#include "ui/editor/columns/ColumnLayout.h"
#include "ui/editor/menus/ChipMenu.h"
#include "ui/editor/menus/GroupMenu.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/FocusReturn.h"

namespace tw6::ui::zovedit {

namespace {

juce::String fromUtf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

// The target area is a single pixel at the given screen position, so the menu opens at the click
// and not beside a whole component.
juce::PopupMenu::Options at(juce::Point<int> screenPos) {
    return juce::PopupMenu::Options().withTargetScreenArea({screenPos.x, screenPos.y, 1, 1});
}

// A delete question; without room for its box it is not asked, and the
// status line says why.
void ask(juce::Component* owner, const logic::DeleteQuestion& q, std::function<void(int)> answered,
         const std::function<void(const juce::String&)>& status) {
    // The answer handlers further down delete on result 1 only; every other result leaves the
    // library as it is.
    if (widgets::showMessageBox(widgets::messageBoxOptions(widgets::MessageKind::Failure, fromUtf8(q.title),
                                                           fromUtf8(q.message), owner, {"Delete", "Cancel"}),
                                std::move(answered), widgets::FocusReturn(owner)))
        return;
    if (status) status(widgets::kNoRoomForWindowStatus);
}

}  // namespace

// Checks for a refusal before running the command, so a refused edit never reaches runCmd and the
// user gets the reason in a message. False covers a null command, a refusal and a failed run
// alike; a caller cannot tell them apart from the result.
bool ZovEditOverlay::runWithinRoom(std::unique_ptr<logic::ZovCmd> cmd, std::span<const maker::RecordText> texts,
                                   std::string_view what, const juce::String& title) {
    if (cmd == nullptr) return false;
    if (auto refusal = maker::editRefusal(viewModel, *cmd, texts, what)) {
        widgets::showMessage(widgets::MessageKind::Failure, title, fromUtf8(*refusal), this, widgets::FocusReturn(this),
                             deps.showStatus);
        return false;
    }
    return viewModel.model.runCmd(std::move(cmd));
}

// The callbacks capture the overlay by plain pointer, unlike the menu and question answers below,
// so a column must not call them once the overlay is gone.
BandColumn::Callbacks ZovEditOverlay::columnCallbacks() {
    BandColumn::Callbacks cb;
    cb.onBandMenu = [this](int group, juce::Point<int> p) { showBandMenu(group, p); };
    cb.onDeleteBand = [this](int group) { confirmDeleteBand(group); };
    cb.onRenameBand = [this](int group, const std::string& typed) {
        if (auto cmd = logic::renameGroupCmd(viewModel.model, group, typed)) {
            // The span handed on only views this local array, which is enough because
            // runWithinRoom uses it before returning.
            const maker::RecordText texts[] = {maker::groupNameText(static_cast<std::size_t>(group))};
            runWithinRoom(std::move(cmd), texts, "this name", "Cannot rename the group");
        }
        // Runs even when there was no command or it was refused, so every rename attempt ends in a
        // refresh.
        afterEdit();
    };
    cb.onChipClick = [this](std::uint64_t uid, const juce::ModifierKeys& mods) {
        // Command and Ctrl count as the same modifier here. A click changes the selection and not
        // the library, so the light refresh is enough.
        logic::clickSample(viewModel.model, uid, mods.isCommandDown() || mods.isCtrlDown(), mods.isShiftDown());
        refreshVisible();
    };
    cb.onChipAudition = [this](std::uint64_t uid) { viewModel.requestAudition(uid); };
    cb.onChipMute = [this](std::uint64_t uid, bool muted) {
        viewModel.model.setChipMute(uid, muted);
        afterEdit();
    };
    cb.onChipDrag = [this](std::uint64_t uid, juce::Point<int> p) { dragChip(uid, p); };
    cb.onChipDrop = [this](std::uint64_t uid, bool commit) { dropChip(uid, commit); };
    cb.onChipMenu = [this](std::uint64_t uid, juce::Point<int> p) { showChipMenu(uid, p); };
    cb.onChipOpen = [this](std::uint64_t uid) { openClipEditor(uid); };
    cb.onBackgroundClick = [this] {
        if (logic::clearSelection(viewModel.model)) refreshVisible();
    };
    return cb;
}

// Called for each move of a drag. The first call for a uid dresses and shows the ghost, later ones
// only move it; the column under the pointer is kept in the model's dropTargetGroup, where
// dropChip picks it up.
void ZovEditOverlay::dragChip(std::uint64_t uid, juce::Point<int> screenPos) {
    auto& m = viewModel.model;
    if (!m.isLive(uid)) return;
    // Canvas coordinates include the scroll offset: with the canvas scrolled by 200 pixels, a
    // pointer 50 pixels into the viewport gives x = 250, which compares directly with the columns'
    // own positions.
    const juce::Point<int> p = canvas.getLocalPoint(nullptr, screenPos);
    std::vector<std::pair<int, int>> extents;
    for (const BandColumn* c : columns) extents.emplace_back(c->getX(), c->getWidth());
    const int target = logic::dropTargetAt(extents, p.x);

    if (dragUid != uid) {
        const logic::GhostLook look = logic::ghostLook(m, uid);
        dragGhost.label = fromUtf8(look.name);
        // The mask keeps the index within 0 to 15, so 17 would pick entry 1, and the OR makes the
        // colour fully opaque.
        dragGhost.colour = juce::Colour(0xFF000000u | logic::kT5GroupColours[look.colourIndex & 15]);
        dragGhost.count = look.count;
        dragGhost.setSize(logic::ghostWidth(columns.isEmpty() ? 0 : columns[0]->getWidth()), logic::kGhostHeight);
        dragGhost.setVisible(true);
        columnsArea.addAndMakeVisible(dragGhost);
    }
    // The ghost is a child of columnsArea and not of the scrolled canvas, so the pointer is
    // converted again. Half the ghost's size is taken off to centre it: at x = 200, a ghost 80
    // wide starts at 160.
    const juce::Point<int> q = columnsArea.getLocalPoint(nullptr, screenPos);
    dragGhost.setTopLeftPosition(q.x - dragGhost.getWidth() / 2, q.y - dragGhost.getHeight() / 2);
    dragGhost.setVisible(true);
    dragUid = uid;
    m.dropTargetGroup = target;
    // Redraws the headers, so the target column shows its drop wash.
    relayoutBounds();
}

// Ends the drag whether or not it commits. The target is read before it is reset to -1, and all
// drag state is cleared before the samples move, so either refresh that follows draws no drop
// wash.
void ZovEditOverlay::dropChip(std::uint64_t uid, bool commit) {
    auto& m = viewModel.model;
    const int target = m.dropTargetGroup;
    m.dropTargetGroup = -1;
    dragGhost.setVisible(false);
    columnsArea.removeChildComponent(&dragGhost);
    dragUid = 0;
    // False means no samples were moved, but the refresh is still needed to take the wash off the
    // target column's header.
    if (!logic::dropSamples(m, uid, target, commit)) {
        refreshVisible();
        return;
    }
    afterEdit();
}

void ZovEditOverlay::showChipMenu(std::uint64_t uid, juce::Point<int> screenPos) {
    const auto items = logic::chipMenuItems(viewModel.model, uid, channelOrder, articulationOrder,
                                            [](const std::string& n) { return channelLabel(n).toStdString(); });
    if (items.empty()) return;
    juce::Component::SafePointer<ZovEditOverlay> self(this);
    // The targets are fixed when the menu opens, so a selection that changes before the answer
    // does not change which samples the choice applies to.
    const std::vector<std::uint64_t> targets = logic::gestureTargets(viewModel.model, uid);
    widgets::showMenuReturningFocus(
        logic::toPopupMenu(items), at(screenPos),
        [self, targets](int result) {
            if (self != nullptr) self->chipMenuChosen(targets, result);
        },
        widgets::FocusReturn(this));
}

// ConfirmDelete changes nothing yet: the removal waits for the answer to a second question.
// OpenEditor takes the first target, so the list must not be empty in that case.
void ZovEditOverlay::chipMenuChosen(const std::vector<std::uint64_t>& targets, int result) {
    switch (logic::applyChipMenuResult(viewModel.model, history, targets, result)) {
        case logic::ChipMenuAction::Nothing: break;
        case logic::ChipMenuAction::Refresh: afterEdit(); break;
        case logic::ChipMenuAction::ConfirmDelete: confirmDelete(targets); break;
        case logic::ChipMenuAction::OpenEditor: openClipEditor(targets.front()); break;
    }
}

void ZovEditOverlay::confirmDelete(std::vector<std::uint64_t> uids) {
    if (uids.empty()) return;
    juce::Component::SafePointer<ZovEditOverlay> self(this);
    // The answer carries its own copy of the uids, so the samples removed are the ones the
    // question was built from. Uids name samples directly, so no EditTicket is needed as for a
    // group's position.
    ask(this, logic::sampleDeleteQuestion(viewModel.model, uids), [self, uids](int result) {
        if (self != nullptr) self->deleteAnswered(uids, result);
    }, deps.showStatus);
}

void ZovEditOverlay::deleteAnswered(const std::vector<std::uint64_t>& uids, int result) {
    if (result != 1) return;
    logic::removeSamples(viewModel.model, uids);
    afterEdit();
}

void ZovEditOverlay::deleteSelectedSamples() {
    const auto& selection = viewModel.model.selection;
    if (selection.empty()) return;
    // Copies the selection, so later clicks cannot alter the pending delete.
    confirmDelete({selection.begin(), selection.end()});
}

void ZovEditOverlay::showBandMenu(int group, juce::Point<int> screenPos) {
    const auto items = logic::groupMenuItems(viewModel.model, group);
    if (items.empty()) return;
    juce::Component::SafePointer<ZovEditOverlay> self(this);
    // The group is known only by its position, so the ticket records the model's state as the menu
    // opens, and bandMenuChosen drops the choice if that state is no longer current.
    const logic::EditTicket ticket = logic::EditTicket::of(viewModel.model);
    widgets::showMenuReturningFocus(
        logic::toPopupMenu(items), at(screenPos),
        [self, group, ticket](int result) {
            if (self != nullptr) self->bandMenuChosen(group, ticket, result);
        },
        widgets::FocusReturn(this));
}

void ZovEditOverlay::bandMenuChosen(int group, logic::EditTicket ticket, int result) {
    if (result == logic::kDeleteGroupItem && ticket.current(viewModel.model)) confirmDeleteBand(group);
}

void ZovEditOverlay::confirmDeleteBand(int group) {
    // Without a question for this group, nothing is asked and nothing is deleted.
    const auto question = logic::groupDeleteQuestion(viewModel.model, group);
    if (!question) return;
    juce::Component::SafePointer<ZovEditOverlay> self(this);
    // A fresh ticket covers the time the question stays open; the menu's ticket was already
    // checked before this call, and the delete button arrives here without one.
    const logic::EditTicket ticket = logic::EditTicket::of(viewModel.model);
    ask(this, *question, [self, group, ticket](int result) {
        if (self != nullptr) self->deleteBandAnswered(group, ticket, result);
    }, deps.showStatus);
}

void ZovEditOverlay::deleteBandAnswered(int group, logic::EditTicket ticket, int result) {
    // The position was read off the screen before the answer: after any
    // other edit it may name another group, so the answer is dropped.
    if (result != 1 || !ticket.current(viewModel.model)) return;
    logic::deleteGroup(viewModel.model, group);
    afterEdit();
}

void ZovEditOverlay::openClipEditor(std::uint64_t uid) { openSampleEditor(uid); }

}  // namespace tw6::ui::zovedit
