/*
 * Drives the conforming review end to end: a change list with timecodes, identifier, text and a
 * result word per row is turned into items, checked by a validator, shown in a window and applied
 * to the project. The fixture builds a small fixed project, writes its line list with the real
 * export, and edits those rows to play the part of the external tool. Item and validator tests
 * feed rows in directly. The window tests go through review(), which opens a file, waits for
 * loading and reports the end of the run through a Session, and then compare state() strings from
 * before and after. Alert answers have to be queued before the step that raises the alert.
 */
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"
#include "SubtitleFormats/Conforming/ZNConformItemTable.h"
#include "SubtitleFormats/Conforming/ZNConformManager.h"
#include "SubtitleFormats/Conforming/ZNConformingPreviewView.h"
#include "SubtitleFormats/Conforming/ZNConformingWindowController.h"
#include "SubtitleFormats/Conforming/ZNDataExportAsTextForRozovarizuded.h"
#include "SubtitleTestSupport.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <map>

namespace zn::test {
namespace {

using A = ZNConformAction;

// A project of four lines and a marker, the change lists the conforming tool would return for
// it, and the review and apply driven as a user would.
class Conforming : public SubtitleTest {
protected:
    void SetUp() override
    {
        SubtitleTest::SetUp();
        alerts = installScriptedAlerts();
        ZNScene* scene = addScene(QStringLiteral("One"), 36000.0);
        const struct {
            const char* uuid;
            const char* character;
            double start;
            double duration;
            const char* text;
        } lines[] = {
            {"L1", "ANNA", 36001.0, 2.0, "One"},
            {"L2", "BEN", 36004.0, 2.0, "Two"},
            {"L3", "ANNA", 36008.0, 1.0, "Three"},
            {"L4", "BEN", 36010.0, 2.0, "Four"},
        };
        // Times are seconds from midnight, so 36001.0 is 10:00:01:00 and L1 runs to 10:00:03:00.
        // The expected numbers in the tests below are worked out from this table, so changing a
        // start or a duration here means recalculating them.
        for (const auto& l : lines)
            addLine(scene, QString::fromLatin1(l.character), l.start, l.duration, {QString::fromLatin1(l.text)})
                ->setUuid(QString::fromLatin1(l.uuid));
        auto* marker = context().insert<ZNTimelineMarker>();
        marker->setTime(36006.0);
        marker->setMarkingName(QStringLiteral("Cut"));
        marker->setUniqueKey(QStringLiteral("K1"));
        drainEvents();
        // Building the project must not count as something to undo. Later tests check that
        // canUndo() is false after a refused list, and that a single undo leads back to this
        // starting state.
        context().undoManager()->removeAllActions();
    }

    // Copies the project's timecode options at the moment of the call, so a test that changes the
    // frame rate gets the new setting from its next call. The const_cast is there because
    // project() is reached from a const method.
    std::shared_ptr<const ZNTimeCodeOption> option() const
    {
        return std::make_shared<const ZNTimeCodeOption>(*const_cast<Conforming*>(this)->project().timeCodeOption());
    }
    // Goes through seconds and back to text, for example 10:00:01:00 plus 5.0 gives 10:00:06:00.
    // The parsed value is dereferenced unchecked, so the timecode must be one the project's
    // options can read, without brackets.
    QString shifted(const QString& timecode, double seconds) const
    {
        return option()->timeCodeStringFromTimeInterval(*option()->timeCodeStringToTimeInterval(timecode) + seconds);
    }

    // The line list as the export writes it, then each row as the stand-in for the tool changes
    // it (by identifier); rows without a change come back as they went, with "SAME".
    using ToolChange = std::function<QStringList(const QStringList& row)>;
    QString conformingTool(const std::map<QString, ToolChange>& changes)
    {
        const QString listPath = dir.filePath(QStringLiteral("list.txt"));
        auto task = std::make_shared<ZNDataExportAsTextForRozovarizuded>(&document);
        task->setExportFileURL(listPath);
        EXPECT_TRUE(run(task).ok);
        QStringList out;
        for (const QString& row : QString::fromUtf8(readFile(listPath)).split(u'\n')) {
            QStringList columns = row.split(u'\t');
            // value(2) gives an empty string for a row with fewer than three columns, where
            // indexing would assert, so a short or blank row simply finds no change.
            const auto change = changes.find(columns.value(2));
            if (change != changes.end())
                columns = change->second(columns);
            else
                columns << QStringLiteral("SAME");
            out << columns.join(u'\t');
        }
        return writeNamed(QStringLiteral("changes.txt"), out.join(u'\n').toUtf8() + "\n");
    }
    // Shifts the in and out points by separate amounts, in seconds, and appends the result word as
    // a new last column. With different amounts the duration changes too. The shifts happen when
    // the returned function is called on a row.
    ToolChange moved(double in, double out, const char* word = "MOVED")
    {
        return [this, in, out, word](QStringList c) {
            c[0] = shifted(c[0], in);
            c[1] = shifted(c[1], out);
            return c << QString::fromLatin1(word);
        };
    }
    // Square brackets around a timecode say that this point was cut out of the picture. The word
    // CUT is appended, so the row passed in must not carry a result word yet. Shift first and
    // bracket afterwards, because shifted() has to parse the plain timecode.
    static QStringList bracketed(QStringList c, bool in, bool out)
    {
        if (in)
            c[0] = QStringLiteral("[%1]").arg(c[0]);
        if (out)
            c[1] = QStringLiteral("[%1]").arg(c[1]);
        return c << QStringLiteral("CUT");
    }

    // Skips the file and the window: rows go straight to the loader, which looks the identifiers
    // up in the fixture's project. Rows it cannot read yield no item, so the result may be shorter
    // than the input.
    std::vector<ZNConformResultItem> itemsOf(const QStringList& rows)
    {
        return ZNConformDataLoaderForConformaliser(rows, option()).conformResultItemsInContext(context());
    }
    QStringList actions(ZNConformResultItem& item) { return item.allPossibleActions(); }

    // Every line as uuid|start|duration by uuid, then the markers as key@time.
    std::string state()
    {
        QStringList out;
        for (ZNScene* scene : project().allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                out << QStringLiteral("%1|%2|%3")
                           .arg(line->uuid().value_or(QString()))
                           .arg(line->startTime(), 0, 'f', 3)
                           .arg(line->durationTime(), 0, 'f', 3);
        // Sorting before the markers are added keeps the marker at the end and makes the string
        // independent of scene order. A line that changes place in time therefore keeps its
        // position in the string.
        out.sort();
        for (ZNTimelineMarker* marker : context().fetch<ZNTimelineMarker>())
            out << QStringLiteral("%1@%2").arg(marker->uniqueKey()).arg(marker->markingTime(), 0, 'f', 3);
        return out.join(u' ').toStdString();
    }

    // Outcome of one run, filled in by the manager's completion callback. While ended is false the
    // review is still open, and ok and error mean nothing yet.
    struct Session {
        bool ended = false;
        bool ok = false;
        ZNError error;
    };
    // Opens the review on a change list and waits until its items are in.
    ZNConformingWindowController* review(const QString& path, Session& session)
    {
        // The callback writes through a reference to the caller's Session, so that object has to
        // live until the run has ended.
        manager.openConformaliserFileFrom(path, [&session](bool ok, const ZNError& error) {
            session = {true, ok, error};
        });
        ZNConformingWindowController* window = manager.conformingWindowController();
        // A file that is refused as a whole ends the session before there is anything to review.
        // Callers get null then and find the reason in session.error.
        if (!window || session.ended)
            return nullptr;
        // Items arrive asynchronously, so lines() is not worth reading until loading is over. The
        // extra drain lets events queued by the loading run before the caller looks at the window.
        EXPECT_TRUE(runUntil([&] { return !window->isLoading(); }, 20000));
        drainEvents();
        return window;
    }
    // Finds the row by its identifier, so tests do not depend on the order in which the window
    // lists its items. An unknown identifier records a failure and gives -1.
    int rowOf(ZNConformingWindowController* window, const char* id)
    {
        for (std::size_t i = 0; i < window->lines().size(); ++i)
            if (window->lines()[i].lineID() == QLatin1String(id))
                return int(i);
        ADD_FAILURE() << id;
        return -1;
    }
    // Picks an action the way the combo box in the table would. The model takes a position in the
    // row's own list of offered actions and not the action value, so the position is looked up by
    // name first: for a row offering Leave and Drop, Drop is 1. An action the row does not offer
    // fails the test before anything is set.
    void choose(ZNConformingWindowController* window, const char* id, A action)
    {
        const int row = rowOf(window, id);
        ZNConformItemTableModel* model = window->conformItemArrayController();
        const QModelIndex cell = model->index(row, ZNConformItemTableModel::ActionColumn);
        const int index = int(cell.data(ZNConformItemTableModel::kActionsRole)
                                  .toStringList()
                                  .indexOf(ZNConformResultItem::actionNameForAction(action)));
        ASSERT_GE(index, 0) << id;
        ASSERT_TRUE(model->setData(cell, index, Qt::EditRole));
    }

    // Stands in for the user at alerts. Answers are queued as button positions with enqueue(), and
    // requests() records the alerts shown, which lets tests check both their wording and that none
    // appeared.
    ScriptedAlertService* alerts = nullptr;
    ZNConformManager manager{document};
};

// The result is worked out from the times and brackets and not copied from the last column: the
// row marked MOVED whose times equal the line's own comes out as SAME. Likewise a row marked CUT
// becomes DROPPED or RESPOT depending on whether both points or one were cut.
TEST_F(Conforming, RowsBecomeItemsWithTheirResultAnchorsAndOfferedActions)
{
    // L1 lasts two seconds, which explains the anchored times. With in at 36005 and the out cut,
    // the new out is 36005 + 2 = 36007; with out at 36012 and the in cut, the new in is 36012 - 2
    // = 36010. An in after its out anchors at the in, giving 36009 to 36011. When both points are
    // readable but the duration changes, as from 2 to 3 seconds, Conform stays the default and
    // both anchors are offered beside it.
    const struct {
        const char* row;
        const char* result;
        A defaultAction;
        QStringList offered;
        double changedIn, changedOut;
        const char* inChange; // with the default action
        double conformedIn; // with the default action
    } cases[] = {
        // Both points cut out: the user chooses to drop.
        {"[10:00:01:00]\t[10:00:03:00]\tL1\tOne\tCUT",
         "DROPPED",
         A::Leave,
         {"Leave", "Drop"},
         36001.0,
         36003.0,
         "10:00:01:00",
         36001.0},
        // The out point cut: anchored at the new in, keeping the duration.
        {"10:00:05:00\t[10:00:03:00]\tL1\tOne\tCUT",
         "RESPOT",
         A::AnchorIn,
         {"Leave", "Drop", "Anchor In"},
         36005.0,
         36007.0,
         "10:00:01:00 -> 10:00:05:00",
         36005.0},
        {"[10:00:01:00]\t10:00:12:00\tL1\tOne\tCUT",
         "RESPOT",
         A::AnchorOut,
         {"Leave", "Drop", "Anchor Out"},
         36010.0,
         36012.0,
         "10:00:01:00 -> X",
         36010.0},
        {"10:00:09:00\t10:00:08:00\tL1\tOne\tMOVED",
         "INVALID?",
         A::AnchorIn,
         {"Leave", "Drop", "Anchor In", "Anchor Out"},
         36009.0,
         36011.0,
         "10:00:01:00 -> 10:00:09:00",
         36009.0},
        {"10:00:11:00\t10:00:13:00\tL1\tOne\tMOVED",
         "MOVED",
         A::Conform,
         {"Leave", "Drop", "Conform"},
         36011.0,
         36013.0,
         "10:00:01:00 -> 10:00:11:00",
         36011.0},
        {"10:00:11:00\t10:00:14:00\tL1\tOne\tMOVED",
         "MOVED",
         A::Conform,
         {"Leave", "Drop", "Conform", "Anchor In", "Anchor Out"},
         36011.0,
         36014.0,
         "10:00:01:00 -> 10:00:11:00",
         36011.0},
        {"10:00:01:00\t10:00:03:00\tl1\tOne\tMOVED",
         "SAME",
         A::Leave,
         {"Leave", "Drop", "Conform"},
         36001.0,
         36003.0,
         "10:00:01:00",
         36001.0},
        // A text quoting a timecode is text: it neither fails the row nor becomes its out.
        {"10:00:11:00\t10:00:13:00\tL1\tAt 10:00:59:00 he goes\tMOVED",
         "MOVED",
         A::Conform,
         {"Leave", "Drop", "Conform"},
         36011.0,
         36013.0,
         "10:00:01:00 -> 10:00:11:00",
         36011.0},
        {"10:00:08:00\t10:00:08:00\tMarker_K1\tCut\tMOVED",
         "MOVED",
         A::Conform,
         {"Leave", "Drop", "Conform"},
         36008.0,
         36008.0,
         "10:00:06:00 -> 10:00:08:00",
         36008.0},
        {"10:00:06:00\t10:00:06:00\tMarker_K1\tCut\t",
         "SAME",
         A::Leave,
         {"Leave", "Drop"},
         36006.0,
         36006.0,
         "10:00:06:00",
         36006.0},
        // Gone from the project: only ignored.
        {"10:00:08:00\t10:00:08:00\tMarker_K9\tCut\tMOVED",
         "MOVED",
         A::Ignore,
         {"Ignore"},
         0.0,
         0.0,
         "10:00:08:00",
         0.0},
        {"[10:00:08:00]\t[10:00:09:00]\tL9\tGone\t",
         "DROPPED",
         A::Ignore,
         {"Ignore"},
         0.0,
         0.0,
         "Already Dropped",
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<ZNConformResultItem> items = itemsOf({QString::fromLatin1(c.row)});
        // Has to stop the test on failure, since the checks below index into the vector.
        ASSERT_EQ(items.size(), 1u);
        ZNConformResultItem& item = items[0];
        EXPECT_EQ(item.result(), QLatin1String(c.result));
        EXPECT_EQ(item.selectedAction(), c.defaultAction);
        EXPECT_EQ(actions(item), c.offered);
        EXPECT_DOUBLE_EQ(item.changedInTime(), c.changedIn);
        EXPECT_DOUBLE_EQ(item.changedOutTime(), c.changedOut);
        EXPECT_EQ(item.timecodeInChange(), QLatin1String(c.inChange));
        EXPECT_DOUBLE_EQ(item.conformedInTime(), c.conformedIn);
        // In this table Ignore is the default exactly for the two rows whose identifier is not in
        // the project, so it doubles as the expected value of missing().
        EXPECT_EQ(item.missing(), c.defaultAction == A::Ignore);
    }

    // Drop chosen for a dropped line: its place is shown going.
    std::vector<ZNConformResultItem> items = itemsOf({QStringLiteral("[10:00:01:00]\t[10:00:03:00]\tL1\tOne\t")});
    // Both calls belong together: the first selects the action and the second brings the texts and
    // the colour in line with it. With the default Leave, the same cut points show the plain
    // 10:00:01:00 in the table above.
    items[0].findIndexOfAction(A::Drop);
    items[0].updateWithSelectedActionChange();
    EXPECT_EQ(items[0].timecodeInChange(), QStringLiteral("10:00:01:00 -> X"));
    EXPECT_EQ(items[0].color(), QColor(Qt::lightGray));
    // Gone from the project with one point cut: the row's own texts.
    items = itemsOf({QStringLiteral("10:00:08:00\t[10:00:09:00]\tL9\tGone\t")});
    // With both points cut a missing row reads "Already Dropped"; with one cut the columns are
    // shown as they came, brackets included.
    EXPECT_EQ(items[0].timecodeInChange(), QStringLiteral("10:00:08:00"));
    EXPECT_EQ(items[0].timecodeOutChange(), QStringLiteral("[10:00:09:00]"));
    // The line found: its character and colour come with it; a marker's name is "Marker".
    items = itemsOf({QStringLiteral("10:00:11:00\t10:00:13:00\tL1\tOne\t"),
                     QStringLiteral("10:00:08:00\t10:00:08:00\tMarker_K1\tCut\t")});
    EXPECT_EQ(items[0].character(), QStringLiteral("ANNA"));
    EXPECT_EQ(items[1].character(), QStringLiteral("Marker"));
}

TEST_F(Conforming, ARowKeepsItsTrimmedColumnsAndFindsTheFirstLineWithItsUuidInAnyCase)
{
    // A second line with L2's uuid, added after it: the first keeps the uuid, as a fetch of one
    // would find; so does a row naming it in another case.
    ZNFilmedLine* first = nullptr;
    // Runs before the duplicate is added, while one line alone has this uuid, so it is certain
    // which object is meant by the first.
    for (ZNFilmedLine* line : context().fetch<ZNFilmedLine>())
        if (line->uuid() == QStringLiteral("L2"))
            first = line;
    ASSERT_TRUE(first);
    addLine(project().allSortedScenes().front(), QStringLiteral("CLAIRE"), 36020.0, 1.0, {QStringLiteral("Again")})
        ->setUuid(QStringLiteral("L2"));
    drainEvents();

    // Blanks around a column are trimmed but those inside the text stay, and columns after the
    // fifth are ignored. The second row differs in the case of its identifier and must reach the
    // same line.
    std::vector<ZNConformResultItem> items =
        itemsOf({QStringLiteral(" 10:00:05:00 \t10:00:07:00\t L2 \t  Two, later \t MOVED \textra\tcolumns"),
                 QStringLiteral("10:00:05:00\t10:00:07:00\tl2\tTwo\tMOVED")});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].timecodeIn(), QStringLiteral("10:00:05:00"));
    EXPECT_EQ(items[0].timecodeOut(), QStringLiteral("10:00:07:00"));
    EXPECT_EQ(items[0].lineID(), QStringLiteral("L2"));
    EXPECT_EQ(items[0].text(), QStringLiteral("Two, later"));
    EXPECT_EQ(items[0].result(), QStringLiteral("MOVED"));
    for (const ZNConformResultItem& item : items) {
        EXPECT_FALSE(item.missing());
        // Comparing object ids tells the two lines with the same uuid apart. The character and
        // start time confirm it: the later line would give CLAIRE and 36020.
        EXPECT_EQ(item.originalObjectId(), first->objectId());
        EXPECT_EQ(item.character(), QStringLiteral("BEN"));
        EXPECT_DOUBLE_EQ(item.originalInTime(), 36004.0);
    }
}

TEST_F(Conforming, TheInAndOutAreComparedAsTimesNotTexts)
{
    // As text "-00:00:02:00" sorts after "-00:00:01:00", and "99+10" after "100+00": the rows
    // would be invalid and the lines anchored at a time the tool never gave.
    std::vector<ZNConformResultItem> items = itemsOf({QStringLiteral("-00:00:02:00\t-00:00:01:00\tL1\tOne\tMOVED")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].valid());
    EXPECT_EQ(items[0].selectedAction(), A::Conform);
    // Times before zero are kept with their sign and not clamped.
    EXPECT_DOUBLE_EQ(items[0].changedInTime(), -2.0);

    // Switches the project to a notation with a plus sign. itemsOf() fetches the options afresh
    // for each call, so the rows below are read in it without further setup.
    project().setTimeCodeOptionWithFramerate(24.0f, false, true);
    items = itemsOf({QStringLiteral("99+10\t100+00\tL1\tOne\tMOVED")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].valid()) << items[0].invalidReason().value_or(QString()).toStdString();
    EXPECT_EQ(items[0].result(), QStringLiteral("MOVED"));

    // The same two timecodes swapped make a row that really is invalid, which shows that the check
    // above passed because of the order and not because checking was skipped.
    items = itemsOf({QStringLiteral("100+00\t99+10\tL1\tOne\tMOVED")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].invalidReason(), QStringLiteral("Timecode In (100+00) is after than Timecoee Out(99+10)."));
    EXPECT_EQ(items[0].result(), QStringLiteral("INVALID?"));
    EXPECT_EQ(items[0].color(), QColor(Qt::red));
}

// The validator is stricter than the loader, and the two are compared on the same rows. The
// validator gives one message for the first row it refuses, counting from 1, while the loader
// leaves out what it cannot read and carries on.
TEST_F(Conforming, TheValidatorNamesTheFirstBadRow)
{
    const QString good = QStringLiteral("10:00:11:00\t10:00:13:00\tL1\tOne\tMOVED");
    // makesItem marks where the two disagree. At 25 frames per second the frames run from 00 to
    // 24, so 10:00:11:25 is refused by the validator, yet the loader still makes an item of it. A
    // missing column or an unreadable timecode yields no item.
    const struct {
        QString bad;
        const char* message; // of the bad row as the third
        bool makesItem;
    } cases[] = {
        {"10:00:11:00\t10:00:13:00\tL1\tOne", "Line 3: Not enough columns 4 (10:00:11:00, 10:00:13:00, L1, One)",
         false},
        // Beyond the frame rate: refused here, read by the item all the same.
        {"10:00:11:25\t10:00:13:00\tL1\tOne\t", "Line 3: InvalidTimeCode (10:00:11:25)", true},
        {"[10:00:01:00]\t[10:00:03:99]\tL1\tOne\t", "Line 3: InvalidTimeCode ([10:00:03:99])", true},
        // A timecode only in the first column: the row is named, not left out unseen.
        {"10:00:11:00\t\tL1\tOne\t", "Line 3: Can't translate timecode ''", false},
        {"at once\t10:00:13:00\tL1\tOne\t", "Line 3: InvalidTimeCode (at once)", false},
        {"10:00:11:00\t[]\tL1\tOne\t", "Line 3: Can't translate timecode '[]'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad.toStdString());
        // The good row after the bad one shows that the loader does not stop there: four items if
        // the bad row can be read, otherwise three.
        const QStringList rows{good, good, c.bad, good};
        ZNConformDataValidatorForConformaliser validator(rows, option());
        EXPECT_FALSE(validator.validate());
        EXPECT_EQ(validator.validationResultMessage(), QLatin1String(c.message));
        EXPECT_EQ(itemsOf(rows).size(), c.makesItem ? 4u : 3u);
    }
    // A quoted timecode in the text, even one that could not be read, is no concern of the
    // validator.
    ZNConformDataValidatorForConformaliser validator(
        {good, QStringLiteral("10:00:11:00\t10:00:13:00\tL1\tAt 10:00:99:99\tMOVED")}, option());
    EXPECT_TRUE(validator.validate()) << validator.validationResultMessage().toStdString();
}

// Covers the outcomes together: L1 and the marker move, L2 is dropped, L3 is anchored at its new
// in, and L4 is left in place although the tool moved it.
TEST_F(Conforming, AReviewedChangeListMovesAndDropsTheLinesAsOneUndoStep)
{
    const std::string before = state();
    // For L3, moved() shifts the in by three seconds to 10:00:11:00 and adds its word as a fifth
    // column; mid(0, 4) takes that word off again so that CUT can take its place. The out stays at
    // 10:00:09:00, before the new in, but being bracketed it does not make the row invalid.
    const QString path = conformingTool({
        {"L1", moved(5.0, 5.0)},
        {"L2", [](QStringList c) { return bracketed(c, true, true); }},
        {"L3", [this](QStringList c) { return bracketed(moved(3.0, 0.0)(c).mid(0, 4), false, true); }},
        {"L4", moved(5.0, 5.0)},
        {"Marker_K1", moved(2.0, 2.0)},
    });
    Session session;
    ZNConformingWindowController* window = review(path, session);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->canConform());
    EXPECT_TRUE(alerts->requests().empty());
    // Four lines and the marker, since the export lists markers as rows too.
    ASSERT_EQ(window->lines().size(), 5u);
    EXPECT_EQ(window->lines()[std::size_t(rowOf(window, "L3"))].result(), QStringLiteral("RESPOT"));
    // A line with both points cut defaults to Leave, so dropping it takes a deliberate choice.
    // Leaving L4 overrides the default Conform.
    choose(window, "L2", A::Drop);
    choose(window, "L4", A::Leave);
    EXPECT_EQ(state(), before) << "the review changes nothing";

    // No answer is queued, and the scripted service then lets the confirmation through, so the run
    // goes on to the end.
    window->findChild<QPushButton*>(QStringLiteral("conformButton"))->click();
    ASSERT_TRUE(runUntil([&] { return session.ended; }, 20000));
    EXPECT_TRUE(session.ok) << session.error.message.toStdString();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Project will change"));
    // The moved count is three: L1, L3 and the marker. L4 is not counted because its chosen action
    // is Leave, but it is part of the total of five.
    EXPECT_TRUE(alerts->requests()[0].message.startsWith(
        QStringLiteral("1 lines and markers will be dropped and 3 will be moved. The total number of lines and "
                       "markers is 5.")))
        << alerts->requests()[0].message.toStdString();
    drainEvents(8);
    // L1 goes from 36001 to 36006. L3 starts at 36011 and keeps its one second, L4 stays at 36010,
    // and the marker goes from 36006 to 36008. L2 is absent because it was dropped.
    EXPECT_EQ(state(), "L1|36006.000|2.000 L3|36011.000|1.000 L4|36010.000|2.000 K1@36008.000");

    // Edit ▸ Undo says what it takes back.
    EXPECT_EQ(context().undoManager()->undoActionName(), QStringLiteral("Conform"));
    // One undo has to bring back the dropped line as well as the old times, so the deletion and
    // the moves must share an undo group.
    context().undoManager()->undo();
    drainEvents(8);
    EXPECT_EQ(state(), before);
}

TEST_F(Conforming, NothingToDoEndsWithoutAQuestionAndReviewKeepsTheWindow)
{
    // The tool moved L1; the user leaves it.
    const std::string before = state();
    Session session;
    ZNConformingWindowController* window = review(conformingTool({{"L1", moved(1.0, 1.0)}}), session);
    ASSERT_NE(window, nullptr);
    alerts->enqueue(1); // "Review"
    // L1 still has its default Conform here, so the confirmation appears. Answering "Review"
    // returns to the open window without ending the session.
    window->startConform();
    drainEvents(8);
    EXPECT_FALSE(session.ended);
    EXPECT_TRUE(window->isVisible());
    choose(window, "L1", A::Leave);
    // The other rows came back unchanged and default to Leave, so after the choice above nothing
    // is left to apply. The run ends successfully without asking, which is why the request count
    // stays at one.
    window->startConform();
    ASSERT_TRUE(runUntil([&] { return session.ended; }, 20000));
    EXPECT_TRUE(session.ok);
    EXPECT_EQ(alerts->requests().size(), 1u);
    drainEvents(8);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(context().undoManager()->canUndo());
}

// Two kinds of trouble are told apart. A file without rows or not in UTF-8 ends the session at
// once with an error, whereas a malformed row opens the review, which asks whether to go on.
TEST_F(Conforming, BadChangeListsSayWhyAndChangeNothing)
{
    const std::string before = state();
    // Exactly one of error and question is set in each case. In latin1.txt the byte E9 followed by
    // a tab is no valid UTF-8 sequence. In csv.txt the second row is fine, but the message names
    // the first, whose commas leave it a single column.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error; // the session's; null: the review asks whether to go on
        const char* question;
    } cases[] = {
        {"empty.txt", "", "The change list “empty.txt” holds no rows.", nullptr},
        {"blank.txt", " \n\t\r\n\n", "The change list “blank.txt” holds no rows.", nullptr},
        {"latin1.txt", "10:00:06:00\t10:00:08:00\tL1\tCaf\xe9\tMOVED\n",
         "The change list “latin1.txt” is not UTF-8 text.", nullptr},
        {"short.txt", "10:00:06:00\t10:00:08:00\tL1\n", nullptr,
         "Line 1: Not enough columns 3 (10:00:06:00, 10:00:08:00, L1)"},
        {"csv.txt", "10:00:06:00,10:00:08:00,L1,One,MOVED\n10:00:06:00\t10:00:08:00\tL1\tOne\tMOVED\n", nullptr,
         "Line 1: Not enough columns 1 (10:00:06:00,10:00:08:00,L1,One,MOVED)"},
        {"words.txt", "in\tout\tL1\tOne\tMOVED\n", nullptr, "Line 1: InvalidTimeCode (in)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the alerts of the previous case, so that the count of one below belongs to this
        // case alone.
        alerts->clear();
        alerts->enqueue(1); // "Cancel" when the review asks
        Session session;
        ZNConformingWindowController* window = review(writeNamed(QString::fromLatin1(c.name), c.bytes), session);
        if (c.error) {
            EXPECT_TRUE(session.ended);
            EXPECT_FALSE(session.ok);
            EXPECT_EQ(session.error.message, QString::fromUtf8(c.error));
        } else {
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(runUntil([&] { return session.ended; }, 20000));
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Invalid Input Conforming Data"));
            EXPECT_EQ(alerts->requests()[0].message, QString::fromUtf8(c.question));
            EXPECT_FALSE(session.ok);
            // Cancelling is reported as a failure with an error of its own kind, so ok alone does
            // not tell it from a real error.
            EXPECT_TRUE(znIsUserCancelled(session.error));
        }
        drainEvents(8);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(context().undoManager()->canUndo());
    }
    Session session;
    // Nothing was written under this name, so opening fails before a review exists.
    EXPECT_EQ(review(dir.filePath(QStringLiteral("none.txt")), session), nullptr);
    EXPECT_TRUE(session.error.message.startsWith(QStringLiteral("The change list “none.txt” cannot be read")));
}

// Going on after the warning leaves out the unreadable row and applies the rest.
TEST_F(Conforming, ProceedingPastABadRowConformsTheRowsThatCouldBeRead)
{
    const QString path = writeNamed(QStringLiteral("mixed.txt"), "10:00:06:00\t10:00:08:00\tL1\tOne\tMOVED\n"
                                                                 "10:00:20:00\t10:00:22:00\tL2\n"
                                                                 "10:00:11:00\t10:00:12:00\tL3\tThree\tMOVED\n");
    // The question comes up while the list is loading, inside review(), so the answer must be
    // queued before that call.
    alerts->enqueue(0); // "Proceed"
    Session session;
    ZNConformingWindowController* window = review(path, session);
    ASSERT_NE(window, nullptr);
    drainEvents(4);
    EXPECT_TRUE(window->canConform());
    EXPECT_EQ(window->lines().size(), 2u);
    window->startConform();
    ASSERT_TRUE(runUntil([&] { return session.ended; }, 20000));
    drainEvents(8);
    // L2 keeps its place because its row had three columns and made no item. L4 and the marker are
    // not in the list at all, and being absent leaves them alone instead of dropping them.
    EXPECT_EQ(state(), "L1|36006.000|2.000 L2|36004.000|2.000 L3|36011.000|1.000 L4|36010.000|2.000 K1@36006.000");
}

// The preview shows original times in an upper band and conformed times in a lower one, along a
// shared time axis. The test clicks into it and then samples pixels of a rendered image.
TEST_F(Conforming, ThePreviewSelectsTheRowsUnderAClick)
{
    Session session;
    // L1 and L2 both move onto 10:00:20:00-10:00:22:00; the marker stays.
    ZNConformingWindowController* window =
        review(conformingTool({{"L1", moved(19.0, 19.0)}, {"L2", moved(16.0, 16.0)}}), session);
    ASSERT_NE(window, nullptr);
    ZNConformingPreviewView* preview = window->previewView();
    ASSERT_GT(preview->oneSecondInPoints(), 0.0);
    // Takes a time for the horizontal position and a fraction of the height for the vertical one.
    // The event is sent and handled before sendEvent() returns, so the table's selection can be
    // read at once. The identifiers are sorted because selectedRows() promises no order.
    auto click = [&](double time, double fraction) {
        const double y = fraction * preview->height();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(preview->timeIntervalToPoints(time), y),
                          preview->mapToGlobal(QPointF(0, 0)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(preview, &press);
        QStringList ids;
        for (const QModelIndex& row : window->conformItemTableView()->selectionModel()->selectedRows())
            ids << window->lines()[std::size_t(row.row())].lineID();
        ids.sort();
        return ids;
    };
    EXPECT_EQ(click(36021.0, 0.9), (QStringList{"L1", "L2"})) << "the conformed band";
    EXPECT_EQ(click(36002.0, 0.1), QStringList{"L1"}) << "the original band";
    // Depends on the click before it: L1 is still selected from there. At 36021 a hit in the lower
    // band would have selected L2 as well.
    EXPECT_EQ(click(36021.0, 0.5), QStringList{"L1"}) << "between the bands nothing changes";
    EXPECT_EQ(preview->selectedResultItems().size(), 1u);
    // Drawn whole and in part, the selection included: each band where its items are, white
    // between the bands and where no item is.
    QImage image(preview->size(), QImage::Format_ARGB32);
    preview->render(&image);
    const int h = preview->height();
    // A QColor made from a pixel value ignores its alpha, so the comparison with white is about
    // colour alone.
    auto pixel = [&](double time, double fraction) {
        return QColor(image.pixel(int(preview->timeIntervalToPoints(time)), int(fraction * h)));
    };
    // L3 runs from 36008 to 36009 and does not move, so its middle must be painted in both bands.
    EXPECT_NE(pixel(36008.5, 0.2), QColor(Qt::white)) << "L3 where it was";
    EXPECT_NE(pixel(36008.5, 0.8), QColor(Qt::white)) << "L3 where it stays";
    EXPECT_EQ(pixel(36008.5, 0.5), QColor(Qt::white)) << "between the bands";
    // L4, the last line in the original times, ends at 36012, so the upper band is empty here even
    // though the axis reaches on to the moved lines.
    EXPECT_EQ(pixel(36015.0, 0.2), QColor(Qt::white)) << "no line there before";
    EXPECT_NE(pixel(36021.0, 0.8), QColor(Qt::white)) << "L1 and L2 moved there";
    // Paints with a small clip rectangle; the point is that partial painting runs through, as no
    // pixels are compared afterwards.
    preview->repaint(QRect(0, 0, 50, 100));
    window->cancelConform();
    ASSERT_TRUE(runUntil([&] { return session.ended; }, 20000));
    EXPECT_TRUE(znIsUserCancelled(session.error));

    // Every row missing: no scale, only the background.
    Session other;
    window = review(writeNamed(QStringLiteral("gone.txt"), "10:00:06:00\t10:00:08:00\tL9\tOne\tMOVED\n"), other);
    ASSERT_NE(window, nullptr);
    // Without an item found in the project there is no time span to scale to. Zero is the agreed
    // value for that, and code converting between times and points has to allow for it.
    EXPECT_EQ(window->previewView()->oneSecondInPoints(), 0.0);
    window->cancelConform();
}

} // namespace
} // namespace zn::test
