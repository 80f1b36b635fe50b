// Files dragged onto the main window: when the window refuses them, the
// column under the pointer with its hint, the status kept and restored, and
// a drop that imports into the group under the pointer.
#include <gtest/gtest.h>

#include "app/FileDrop.h"
#include "app/MainComponent.h"
#include "editing/NewLibraryModel.h"
#include "support/HitFiles.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;

// Each case mounts a library with empty groups in the main component and calls its drag and drop
// callbacks directly, with points in that component's own coordinates. A drag only changes the
// highlighted group in the editor's model and the status text; an accepted drop starts a
// background job. Results are therefore read only after the job has ended and the message queue
// has been pumped. The sample files are written into the fixture's folder, and the outcome is
// judged by the live samples per group, the status and the import report.
class FileDropTest : public ShellTest {
protected:
    FileDropTest() : ShellTest("drop") {}
    // Replaces whatever editor was mounted, so references to the old editor or its model must not
    // be kept across a call. There is one column per group.
    void mountGroups(int groups) {
        maker::Setup setup;
        setup.name = "Drop";
        setup.dynamics = groups;
        setup.articulations = 1;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
        // The columns are laid out for the editor's size.
        main->editor()->refreshVisible();
    }
    // The centre of column i in the main component's coordinates.
    juce::Point<int> overColumn(int i) {
        auto* column = main->editor()->columns[i];
        return main->getLocalPoint(column, column->getLocalBounds().getCentre());
    }
    // Writes n short files, each with its own seed so that no two hold the same sound. A second
    // call reuses the names from "hit 0.wav" on and writes over them.
    juce::StringArray hits(int n) {
        juce::StringArray paths;
        for (int i = 0; i < n; ++i) {
            const juce::File f = folder.getChildFile("hit " + juce::String(i) + ".wav");
            test::HitShape shape;
            shape.frames = 4800;
            shape.seed = static_cast<std::uint32_t>(i + 1);
            test::writeHitFile(f.getFullPathName().toStdString(), shape, 16);
            paths.add(f.getFullPathName());
        }
        return paths;
    }
    // A sample stores its group's id, not its place on screen, so the id is turned into a position
    // before comparing. Samples that are no longer live are left out.
    int liveIn(int group) {
        int n = 0;
        auto& m = main->editor()->model();
        for (const auto& c : m.chips)
            if (m.isLive(c.uid) && m.bandPosition(c.band) == group) ++n;
        return n;
    }

};

TEST_F(FileDropTest, RefusedWithoutALibraryWhileBusyAndWithTheClipEditorOpen) {
    const juce::StringArray files{"/tmp/x.wav"};
    EXPECT_FALSE(main->isInterestedInFileDrag(files));
    // The drop is called although the drag was refused: it has to check the conditions itself and
    // start no job.
    main->filesDropped(files, 10, 10);
    EXPECT_FALSE(main->busy());

    mountGroups(3);
    EXPECT_TRUE(main->isInterestedInFileDrag(files));

    // The clip editor open (as the shell reads it).
    main->sampleEditorProbe = [] { return SampleEditorState{true, false}; };
    EXPECT_FALSE(main->isInterestedInFileDrag(files));
    const juce::Point<int> p = overColumn(1);
    // A real, readable file, so only the open clip editor can be what stops the import.
    main->filesDropped(hits(1), p.x, p.y);
    EXPECT_FALSE(main->busy());
    main->sampleEditorProbe = nullptr;
    EXPECT_TRUE(main->isInterestedInFileDrag(files));

    // The job spins on this local by reference, so it must be set and the job finished before the
    // test returns.
    std::atomic<bool> release{false};
    ASSERT_TRUE(main->startJob(false, "Saving and verifying zov...", [&](const std::atomic<bool>&, std::atomic<int>&) {
        while (!release.load()) std::this_thread::yield();
        return WorkerSlot::Completion{};
    }));
    EXPECT_FALSE(main->isInterestedInFileDrag(files));
    main->fileDragMove(files, p.x, p.y);  // nothing highlights while busy
    EXPECT_EQ(main->editor()->model().dropTargetGroup, -1);
    EXPECT_EQ(main->status(), "Saving and verifying zov...");
    main->filesDropped(files, p.x, p.y);
    release.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    test::pumpMessages(20);
    // Counted after the queue has run, so it covers both drops on column 1: the one under the clip
    // editor and the one made while busy.
    EXPECT_EQ(liveIn(1), 0);
}

TEST_F(FileDropTest, TheColumnUnderThePointerAndTheHints) {
    mountGroups(3);
    main->setStatus("before the drag");
    const juce::StringArray files{"/tmp/x.wav"};
    auto& m = main->editor()->model();
    m.bands[2].name.clear();  // an empty name gives the hint with nothing after it

    const juce::Point<int> p1 = overColumn(1);
    main->fileDragEnter(files, p1.x, p1.y);
    EXPECT_EQ(m.dropTargetGroup, 1);
    // Positions count from 0 and the default names from 1, so position 1 is "Dynamic 2".
    EXPECT_EQ(main->status(), "Drop all samples into Dynamic 2");

    const juce::Point<int> p2 = overColumn(2);
    main->fileDragMove(files, p2.x, p2.y);
    EXPECT_EQ(m.dropTargetGroup, 2);
    EXPECT_EQ(main->status(), "Drop all samples into ");

    // The toolbar and the editor's header are on no column.
    for (juce::Point<int> off : {juce::Point<int>(5, 5), main->getLocalPoint(main->editor(), juce::Point<int>(40, 20))}) {
        main->fileDragMove(files, off.x, off.y);
        EXPECT_EQ(m.dropTargetGroup, -1);
        EXPECT_EQ(main->status(), "Drop to auto-sort samples into dynamic groups");
    }
    main->fileDragMove(files, p1.x, p1.y);
    // The status from before the enter comes back, not one of the hints set by the moves in
    // between.
    main->fileDragExit(files);
    EXPECT_EQ(m.dropTargetGroup, -1);
    EXPECT_EQ(main->status(), "before the drag");

    // An empty status is restored as empty.
    main->setStatus("");
    // An empty text is a status to restore like any other, not a sign that nothing was kept.
    main->fileDragEnter(files, p1.x, p1.y);
    main->fileDragExit(files);
    EXPECT_EQ(main->status(), "");
}

TEST_F(FileDropTest, ColumnQueryFollowsTheScrolledCanvas) {
    mountGroups(4);
    auto* editor = main->editor();
    for (int i = 0; i < editor->columns.size(); ++i) {
        auto* c = editor->columns[i];
        EXPECT_EQ(editor->columnAt(editor->getLocalPoint(c, c->getLocalBounds().getCentre())), i);
    }
    const juce::Rectangle<int> area = editor->columnsBounds;
    // The right and bottom edges are exclusive: an area at x 10 with width 300 has its right at
    // 310, while its last column of pixels is 309.
    EXPECT_EQ(editor->columnAt({area.getRight(), area.getCentreY()}), -1);   // right edge outside
    EXPECT_EQ(editor->columnAt({area.getX(), area.getBottom()}), -1);        // bottom edge outside
    EXPECT_EQ(editor->columnAt({area.getX(), area.getCentreY()}), 0);        // left edge inside
}

TEST_F(FileDropTest, ADropImportsIntoTheGroupUnderThePointer) {
    mountGroups(3);
    main->setStatus("ready");
    const juce::StringArray files = hits(2);
    const juce::Point<int> p = overColumn(1);
    main->fileDragEnter(files, p.x, p.y);
    main->filesDropped(files, p.x, p.y);
    // No exit follows a drop, so the drop itself clears the highlight, at once and before the
    // import has finished.
    EXPECT_EQ(main->editor()->model().dropTargetGroup, -1);
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    test::pumpMessages(20);
    EXPECT_EQ(liveIn(1), 2);
    EXPECT_EQ(main->status(), "2 samples imported");
    EXPECT_TRUE(main->lastImportReport().contains("All samples placed in Dynamic 2."));

    // Anywhere else places by level.
    const juce::StringArray more{folder.getChildFile("more.wav").getFullPathName()};
    test::HitShape shape;
    shape.frames = 4800;
    // The path above only names the file; it has to exist before the drop.
    test::writeHitFile(more[0].toStdString(), shape, 16);
    main->filesDropped(more, 5, 5);
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    test::pumpMessages(20);
    EXPECT_TRUE(main->lastImportReport().contains("Auto-sorted by recorded hit level."));
    // A message box may still be modal here. With none, or another kind of window, the cast gives
    // null and nothing is closed.
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    if (alert != nullptr) alert->exitModalState(1);
}

}  // namespace
}  // namespace tw6::maker
