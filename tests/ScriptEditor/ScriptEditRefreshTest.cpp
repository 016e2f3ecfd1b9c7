/*
 * Checks how the controller reacts to undo, to refresh notifications and to a changed default. The
 * refresh and the reselection after an undo run later from the event loop, so the tests first
 * clear what the fakes have recorded, then trigger the change, let events run and only then
 * compare. Counts matter as much as values here: several quick undos must end in one refresh and
 * one seek.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNModelNotifications.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zn::test {
namespace {

using RefreshTest = ScriptEditTest;

// Counts the posts of a notification with the document as sender.
struct PostCounter {
    // The callback holds this, so a counter has to stay at the address where it was built and must
    // not be copied or moved.
    PostCounter(const char* name, const void* sender)
        : observer(NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), sender,
                                                                   [this](const Notification& n) {
                                                                       ++count;
                                                                       last = n;
                                                                   }))
    {
    }
    int count = 0;
    Notification last;
    // Declared last, so it is set up after count and last have their initial values and destroyed
    // before them; the callback cannot reach members that do not exist.
    ScopedObserver observer;
};

TEST_F(RefreshTest, QuickUndosGiveOneRefreshAndOneReselect)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* l = line(s, 11, 1);
    ZNScriptEditController& c = start();
    selectInTree({l});
    // Events are drained after each change so that the three become separate undo steps, which the
    // loop further down takes back one by one: 22, 21, 20, then 11.
    for (int step = 0; step < 3; ++step) {
        l->setStartTime(20 + step);
        drainEvents();
    }
    PostCounter refreshes(kZNRefreshUserInterfaceNotification, document->notificationObject());
    // 99 is not the start of any line or scene here, so a seek to 99 can only come from restoring
    // the head, not from selecting the line.
    transport.time = 99;
    transport.seeks.clear();

    for (int step = 0; step < 3; ++step) {
        undo()->undo();
        // A single pass over the events instead of a full drain keeps the undos close together, so
        // that they fall within the delay of one refresh.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(runUntil([&] { return !transport.seeks.empty(); }));
    // Waiting stops at the first seek; draining again gives a surplus refresh or seek the chance
    // to show up in the counts.
    drainEvents();

    EXPECT_EQ(refreshes.count, 1) << "one updateDataForUndoRedo";
    EXPECT_EQ(transport.seeks, std::vector<double>{99.0}) << "one reselect, back to the head's time";
    EXPECT_EQ(l->startTime(), 11.0);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{l});
    EXPECT_EQ(timeline.autoScrolls, 1);
    (void)c;
}

TEST_F(RefreshTest, UndoingTheInsertionOfTheSelectedLineEmptiesTheSelectionAndRestoresTheHead)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    line(s, 11, 1);
    ZNScriptEditController& c = start();
    selectInTree({s});
    // The new line takes its start from the timeline's head, which is apart from the transport's
    // time; hence 15 here and 42 for the seek checked later.
    timeline.head = 15;
    c.addFilmedLine();
    drainEvents();
    ASSERT_EQ(c.currentlySelectedNodes().size(), 1u);
    ZNFilmedLine* added = c.currentlySelectedNodes().front();
    EXPECT_EQ(added->startTime(), 15.0);
    transport.time = 42;
    transport.seeks.clear();

    undoStep();
    ASSERT_TRUE(runUntil([&] { return !transport.seeks.empty(); }));

    EXPECT_TRUE(added->isDeleted());
    EXPECT_TRUE(selected().empty()) << "the vanished line is skipped";
    EXPECT_EQ(transport.seeks.back(), 42.0);
    EXPECT_EQ(s->child().size(), 1u);
}

TEST_F(RefreshTest, TheRefreshReasonChoosesWhatIsReloaded)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* l = line(s, 11, 1);
    ZNScriptEditController& c = start();
    selectInTree({s}); // re-selecting a scene reloads no timeline
    int layouts = 0;
    QObject::connect(&c.treeModel(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    struct Case {
        const char* reason;
        int reloads; // the full refresh reloads the timeline
        int layouts; // both the full refresh and "tcinput" re-sort the tree
    };
    // "pulling" reloads nothing, "tcinput" only sorts the tree again, and an unknown reason is
    // handled like a missing one, with the full refresh.
    for (const Case& k : {Case{"pulling", 0, 0}, Case{"tcinput", 0, 1}, Case{"other", 1, 1}, Case{nullptr, 1, 1}}) {
        SCOPED_TRACE(k.reason ? k.reason : "no reason");
        timeline.reloads = 0;
        layouts = 0;
        QVariantMap info;
        // Without a reason the key is left out altogether, not inserted with an empty value.
        if (k.reason)
            info.insert(QStringLiteral("reason"), QString::fromLatin1(k.reason));
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                 document->notificationObject(), info);
        drainEvents();
        EXPECT_EQ(timeline.reloads, k.reloads);
        EXPECT_EQ(layouts, k.layouts);
        EXPECT_EQ(selected(), std::vector<ManagedObject*>{s});
    }
    (void)l;
}

TEST_F(RefreshTest, UuidAutocopyFollowsTheDefault)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* a = line(s, 11, 1);
    ZNFilmedLine* b = line(s, 13, 1);
    start();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is shared with the whole process, so it gets a known text first; otherwise
    // leftovers could pass for a copy.
    clipboard->setText(QStringLiteral("something else"));
    selectInTree({a, b});

    defaults.setBool(QStringLiteral("zn_line_uuid_autocopy"), true);
    // One uuid per line of text, the line starting at 11 before the one at 13, with no newline at
    // the end.
    EXPECT_EQ(clipboard->text(), *a->uuid() + "\n" + *b->uuid()) << "switching on copies at once";
    selectInTree({s});
    EXPECT_TRUE(clipboard->text().isEmpty()) << "a scene alone leaves the clipboard empty";

    clipboard->setText(QStringLiteral("kept"));
    defaults.setInteger(QStringLiteral("warn_before_delete_number_of_lines"), 4);
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept")) << "another key changes nothing";
    defaults.setBool(QStringLiteral("zn_line_uuid_autocopy"), false);
    EXPECT_TRUE(clipboard->text().isEmpty()) << "switching off empties the clipboard";
}

} // namespace
} // namespace zn::test
