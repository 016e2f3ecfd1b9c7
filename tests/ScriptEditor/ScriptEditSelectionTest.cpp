/*
 * Checks what follows from a selection, whether it is made in the outline through selectInTree or
 * in code through selectScriptNode and selectScriptNodes. The effects are seen in four places: the
 * selection notifications collected in posts, the seeks of the transport, the locates sent to the
 * host and the words marked as selected. Some effects are immediate and others wait for the next
 * turn of the event loop, so where a test drains events is part of what it checks. Most
 * expectations concern the difference from the previous selection, so earlier selections in a test
 * matter.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNWord.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"

#include <cmath>

namespace zn::test {
namespace {

// Scene A starts at 10 with lines at 11 and 13, scene B at 30 with lines at 31 and 33.
class SelectionTest : public ScriptEditTest {
protected:
    void SetUp() override
    {
        ScriptEditTest::SetUp();
        a = scene(QStringLiteral("A"), 10);
        b = scene(QStringLiteral("B"), 30);
        a1 = line(a, 11, 1);
        a2 = line(a, 13, 1);
        b1 = line(b, 31, 1);
        b2 = line(b, 33, 1);
        start();
        // Attached after start(), so that posts collects nothing from building the document or
        // starting the controller.
        observer = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNScriptSelectionChangedNotification), document->notificationObject(),
            [this](const Notification& n) { posts.push_back(n); }));
    }
    // Looks only at the words of the default spoken line. The filmed line must have one, as it is
    // used without a check for null.
    static bool anyWordSelected(ZNFilmedLine* l)
    {
        for (ZNWord* w : l->currentlyDefaultSpokenLine()->word())
            if (w->isSelected())
                return true;
        return false;
    }

    ZNScene* a = nullptr;
    ZNScene* b = nullptr;
    ZNFilmedLine *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
    std::vector<Notification> posts;
    // Declared after posts and therefore destroyed before it, so the callback has a list to write
    // to for as long as it is attached.
    ScopedObserver observer;
};

TEST_F(SelectionTest, ASelectionSpanningScenesKeepsOneSceneOnTheNextTurn)
{
    struct Case {
        const char* what;
        std::vector<ZNFilmedLine*> before;
        std::vector<ZNFilmedLine*> after;
        std::vector<ZNFilmedLine*> kept;
    };
    // What counts is the lines added to the previous selection. In the first case these are a2, b1
    // and b2; the last of them is in B, so B stays. In the second they are a1, a2 and b1; the
    // first is in A, so A stays.
    const Case cases[] = {
        {"downward extension keeps the scene of the last new line", {a1}, {a1, a2, b1, b2}, {b1, b2}},
        {"upward extension keeps the scene of the first new line", {b2}, {a1, a2, b1, b2}, {a1, a2}},
        {"new lines of one scene replace the selection", {a1}, {a1, b2}, {b2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Emptying the selection first gives each case the same start, whatever the case before it
        // kept.
        selectInTree({});
        selectInTree({k.before.begin(), k.before.end()});
        posts.clear();
        selectInTree({k.after.begin(), k.after.end()});
        // Checked before events are drained: the one post still carries the whole selection, for
        // example all four lines, and the cut to one scene comes later.
        ASSERT_EQ(posts.size(), 1u) << "told at once, with what is selected at that moment";
        EXPECT_EQ(posts[0].userInfo.value(kZNScriptSelectionKey).value<ObjectList>().size(), qsizetype(k.after.size()));
        drainEvents();
        EXPECT_EQ(controller->currentlySelectedNodes(), k.kept);
    }
}

TEST_F(SelectionTest, DeselectingSomeLinesTellsNobody)
{
    selectInTree({a1, a2});
    posts.clear();
    host.locates.clear();
    selectInTree({a2});
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(host.locates.empty());
    EXPECT_EQ(controller->currentlySelectedNodes(), std::vector<ZNFilmedLine*>{a2});
}

TEST_F(SelectionTest, NewLinesLocateTheHostToTheFirstAndSelectItsFirstWord)
{
    // Given in reverse, to show that the lines are sorted by start before the first one is chosen
    // for the locate.
    selectInTree({a2, a1});
    ASSERT_EQ(posts.size(), 1u);
    const ObjectList lines = posts[0].userInfo.value(kZNScriptSelectionKey).value<ObjectList>();
    EXPECT_EQ(lines, (ObjectList{a1, a2})) << "sorted by start";
    EXPECT_EQ(host.locates, std::vector<double>{11.0});
    EXPECT_EQ(controller->prevSendMIDILocateTime(), 11.0);
    EXPECT_TRUE(anyWordSelected(a1));
    EXPECT_EQ(controller->prevSelectedFilmedLine(), a1);
}

TEST_F(SelectionTest, ASceneSelectedInTheOutlineSeeksOnceAndNotWhilePlaying)
{
    selectInTree({b});
    EXPECT_EQ(transport.seeks, std::vector<double>{30.0});
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].userInfo.value(kZNScriptSelectionKey).value<ManagedObject*>(), b);

    // Selecting a line of B in between does not make B count as a new scene when it is selected
    // again.
    selectInTree({b1});
    posts.clear();
    selectInTree({b});
    EXPECT_EQ(transport.seeks.size(), 1u) << "the same scene again neither posts nor seeks";
    EXPECT_TRUE(posts.empty());

    // While playing, the selection of another scene goes through without a seek, so the count
    // stays at 1. The flag set further down has the same effect on a stopped transport.
    transport.playing = true;
    selectInTree({a});
    EXPECT_EQ(transport.seeks.size(), 1u);
    transport.playing = false;
    controller->setShouldPreventSeekTimeBySelection(true);
    selectInTree({b});
    EXPECT_EQ(transport.seeks.size(), 1u);
    EXPECT_EQ(timeline.mask, false);
}

TEST_F(SelectionTest, SelectScriptNodeByKind)
{
    // A one-element list of the line already shown only reloads the timeline.
    controller->selectScriptNodes({a1});
    EXPECT_TRUE(anyWordSelected(a1));
    EXPECT_EQ(controller->prevSelectedFilmedLine(), a1);
    // Earlier selections may have reloaded the timeline too, so the check compares with the count
    // at this moment.
    const int reloads = timeline.reloads;
    posts.clear();
    controller->selectScriptNodes({a1});
    EXPECT_EQ(timeline.reloads, reloads + 1);
    EXPECT_TRUE(posts.empty());

    // A single line leaves no word selected.
    controller->selectScriptNode(a2);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{a2});
    EXPECT_FALSE(anyWordSelected(a2));
    // Selecting a single line by this route also clears the line remembered as last selected,
    // which the list variant sets.
    EXPECT_EQ(controller->prevSelectedFilmedLine(), nullptr);

    // A spoken line selects its filmed line.
    controller->selectScriptNode(b1->currentlyDefaultSpokenLine());
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{b1});

    // A scene is sought even when it was the last selected scene.
    controller->selectScriptNode(b);
    controller->selectScriptNode(b);
    // Two seeks to 30, unlike in the outline, where choosing the same scene again does not seek.
    EXPECT_EQ(transport.seeks, (std::vector<double>{30.0, 30.0}));

    controller->selectScriptNode(nullptr);
    EXPECT_TRUE(selected().empty());
}

TEST_F(SelectionTest, Queries)
{
    // With nothing selected the start time is NaN, which has to be tested with isnan because NaN
    // does not equal itself.
    EXPECT_TRUE(std::isnan(controller->selectedScriptNodeStartTime()));
    EXPECT_FALSE(controller->isEditing());
    selectInTree({a});
    EXPECT_EQ(controller->selectedScriptNodeStartTime(), 10.0);

    // A scene with some of its lines counts as lines; the scene is still the selected scene.
    selectInTree({a, a2, a1});
    EXPECT_EQ(controller->selectedScene(), a);
    EXPECT_EQ(controller->currentlySelectedNodes(), (std::vector<ZNFilmedLine*>{a1, a2}));
    EXPECT_FALSE(controller->onlyFilmedLinesSelected());
    EXPECT_EQ(controller->currentScene(), a);
    ManagedObject* first = nullptr;
    ManagedObject* last = nullptr;
    // a1 runs from 11 to 12 and a2 from 13 to 18, so the span begins with a1 and ends with a2.
    a2->setDuration(5); // ends at 18, after a1
    EXPECT_EQ(controller->selectedScriptNodeStartTime(&first, &last), 11.0);
    EXPECT_EQ(first, a1);
    EXPECT_EQ(last, a2);

    selectInTree({b2});
    EXPECT_TRUE(controller->onlyOneFilmedLineSelected());
    // The scene itself is not selected here; it is reported because its line is.
    EXPECT_EQ(controller->currentlySelectedScenes(), std::vector<ZNScene*>{b});
}

} // namespace
} // namespace zn::test
