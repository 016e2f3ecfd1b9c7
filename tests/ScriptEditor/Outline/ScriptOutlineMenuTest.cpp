/*
 * Drives the script outline through its context menu, detail popovers and column headers, then
 * checks the lines, languages, alerts and service calls that result. OutlineMenu builds one scene
 * whose four lines alternate between two characters, and provides a FakeTranscription as the
 * transcription service while a test runs. Menu tests call prepareContextMenu() with a cell first,
 * since the enabled states and clicked items follow from it. FakeLoopCounter answers from the
 * thread pool, so a test has to pump events before it reads the counted text.
 */
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "MainWindow/ZNOutlineView.h"
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/Outline/ZNTranscriptionService.h"
#include "ScriptEditor/Outline/OutlineTestSupport.h"
#include "ScriptEditor/Pickers/ZNSceneDetailEditPopoverView.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

namespace zn::test {
namespace {

TEST(DetailPopover, TextAreaSizes)
{
    EXPECT_DOUBLE_EQ(znPopoverTextHeight(10.0, -3.0, 0.0, std::nullopt), 114.0);
    EXPECT_DOUBLE_EQ(znPopoverTextHeight(10.0, 3.0, 1.0, qint64(2)), 38.0);
    // The width fits 500 times the factor, and a missing factor gives the same 600 as a factor of
    // 1.2.
    EXPECT_DOUBLE_EQ(znPopoverTextWidth(1.5), 750.0);
    EXPECT_DOUBLE_EQ(znPopoverTextWidth(std::nullopt), 600.0);
}

TEST(DetailPopover, LoopTexts)
{
    struct Case {
        qint64 scene;
        QStringList loops;
        std::optional<qint64> reel;
        const char* text;
    };
    // Once a reel is shown the text says "Loops" even for a single loop, as in "Scene 3, Reel 2,
    // Loops 7"; without a reel one loop gives "Loop". An empty loop list and scene 0 each replace
    // the whole text.
    const Case cases[] = {
        {3, {"7", "8"}, std::nullopt, "Scene 3, Loops 7, 8"},
        {3, {"7", "8"}, 1, "Scene 3, Reel 1, Loops 7, 8"},
        {3, {"7"}, std::nullopt, "Scene 3, Loop 7"},
        {3, {"7"}, 2, "Scene 3, Reel 2, Loops 7"},
        {3, {"7"}, 0, "Scene 3, Loop 7"}, // reel 0 is no reel once counted
        {3, {}, std::nullopt, "No Loop?"},
        {0, {"7"}, std::nullopt, "Invalid Loops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(znLoopCountText({true, c.loops, c.scene}, c.reel), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(znUncountedLoopText(4, 2), QStringLiteral("Scene 4, Reel 2"));
    // Unlike the counted text above, the uncounted one does print reel 0.
    EXPECT_EQ(znUncountedLoopText(4, 0), QStringLiteral("Scene 4, Reel 0"));
    EXPECT_EQ(znUncountedLoopText(4, std::nullopt), QStringLiteral("Scene 4"));
}

// Counts on the thread pool and answers what it was told to, or nothing once cancelled.
class FakeLoopCounter final : public ZNLoopCounting {
public:
    // The flag is atomic because cancel() is called from the popover's side while a pool thread
    // reads it.
    class Op final : public Operation {
    public:
        void cancel() override { cancelled = true; }
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<Operation> start(const Request& request, Finish finish) override
    {
        requests.push_back(request);
        auto op = std::make_shared<Op>();
        // Leaving answer empty keeps a count running for as long as a test wants, so the closing
        // of the popover can be checked during a count.
        if (!answer)
            return op; // never finishes by itself
        // The job holds its own reference to op and a copy of the answer. It can therefore still
        // run after the caller has dropped the operation or the test has reset answer. finish is
        // called on the pool thread, not on the thread that called start().
        QThreadPool::globalInstance()->start([op, finish, result = *answer] {
            ZNLoopCounting::Result r = result;
            // A cancelled job still calls finish, but with completed set to false, so the receiver
            // has to look at that flag before using the numbers.
            r.completed = r.completed && !op->cancelled;
            finish(r);
        });
        return op;
    }
    std::optional<Result> answer;
    std::vector<Request> requests;
};

// Records the tasks asked for; each task fills the lines' secondary texts as told.
class FakeTranscription final : public ZNTranscriptionService {
public:
    struct Asked {
        std::vector<ObjectId> lines;
        QString from;
        QString to;
        bool overwrite = false;
    };
    class Task final : public ZNTranscriptionTask {
    public:
        // Keeps a reference to the fake, which therefore has to outlive each task it hands out.
        Task(FakeTranscription& owner, Asked asked) : m_owner(owner), m_asked(std::move(asked)) { }
        // Logs the request at start() and not when the task is made, so asked counts the tasks
        // that were really started. The completion is called before start() returns, without an
        // error.
        void start(bool overwrite, std::function<void(std::optional<ZNError>)> completion) override
        {
            m_asked.overwrite = overwrite;
            m_owner.asked.push_back(m_asked);
            completion(std::nullopt);
        }

    private:
        FakeTranscription& m_owner;
        Asked m_asked;
    };
    bool canTranscript() const override { return usable; }
    std::unique_ptr<ZNTranscriptionTask> taskFor(Document&, const std::vector<ObjectId>& lines, const QString& from,
                                                 const QString& to) override
    {
        // The false is a placeholder; start() overwrites it with the user's choice.
        return std::make_unique<Task>(*this, Asked{lines, from, to, false});
    }
    // Set to false to play a service that isn't set up, which leads the outline to its alert
    // instead of a task.
    bool usable = true;
    std::vector<Asked> asked;
};

class OutlineMenu : public OutlineTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as everything below uses the context and the default
        // language.
        OutlineTest::SetUp();
        fr = context()->insert<ZNLanguage>();
        fr->setCode(QStringLiteral("fr"));
        fr->setName(QStringLiteral("French"));
        fr->setIsDefault(false);
        anna = character(QStringLiteral("ANNA"));
        ben = character(QStringLiteral("BEN"));
        s1 = scene(QStringLiteral("One"), 0.0);
        for (int i = 0; i < 4; ++i) {
            // The lines start at 1, 4, 7 and 10 s and last 2 s each. Even indexes belong to ANNA
            // and odd ones to BEN, which the tests below rely on.
            ZNFilmedLine* l = line(s1, 1.0 + i * 3.0, 2.0, i % 2 ? ben : anna, QStringLiteral("line %1").arg(i));
            // Gives each line a spoken line for both languages, so the secondary column has a
            // French text to show and fill.
            l->updateSpokenLinesWithLanguageList({language, fr});
            lines.push_back(l);
        }
        // Hands out a pointer to a member of the fixture, so TearDown has to withdraw it again.
        providePart(kZNTranscriptionService, &service);
    }
    void TearDown() override
    {
        // Withdrawn before the base fixture is torn down and before service is destroyed, so
        // nobody can fetch a pointer to a dead object.
        withdrawPart(kZNTranscriptionService);
        OutlineTest::TearDown();
    }
    // Lines are children of their scene in the tree, so the scenes are expanded and the pending
    // events handled before a test asks for a line's index.
    void openExpanded()
    {
        open();
        view->expandAllScenes();
        drainEvents();
    }
    QModelIndex at(ManagedObject* o, ZNOutlineColumn column = ZNOutlineColumn::Script) const
    {
        return indexOf(o, column);
    }
    bool enabled(const char* item) const { return view->contextMenuItemEnabled(QString::fromLatin1(item)); }

    ZNLanguage* fr = nullptr;
    ZNCharacter* anna = nullptr;
    ZNCharacter* ben = nullptr;
    ZNScene* s1 = nullptr;
    std::vector<ZNFilmedLine*> lines;
    FakeTranscription service;
};

TEST_F(OutlineMenu, OneLineCommandsNeedOneClickedLine)
{
    openExpanded();
    // Nothing has been selected by the test yet, so the click alone decides which line the
    // commands apply to.
    view->prepareContextMenu(at(lines[1]));
    for (const char* item : {"splitLineMenuItem", "splitSceneMenuItem", "spotStartMenuItem", "spotEndMenuItem"})
        EXPECT_TRUE(enabled(item)) << item;
    view->prepareContextMenu(at(s1));
    for (const char* item :
         {"splitLineMenuItem", "splitSceneMenuItem", "spotStartMenuItem", "spotEndMenuItem", "doneMenuItem"})
        EXPECT_FALSE(enabled(item)) << item;
    selectInTree({lines[0], lines[1]});
    view->prepareContextMenu(at(lines[1])); // inside a selection of two
    EXPECT_FALSE(enabled("splitLineMenuItem"));
    // Marking as done works on several lines, whereas splitting needs exactly one.
    EXPECT_TRUE(enabled("doneMenuItem"));
    EXPECT_EQ(view->clickedItems().size(), 2u);
    view->prepareContextMenu(at(lines[3])); // outside it: that line alone
    EXPECT_TRUE(enabled("splitLineMenuItem"));
    EXPECT_EQ(view->clickedItems(), (std::vector<ManagedObject*>{lines[3]}));
}

TEST_F(OutlineMenu, ColourTagsOnlyInTheScriptColumns)
{
    openExpanded();
    view->prepareContextMenu(at(lines[0], ZNOutlineColumn::Character));
    EXPECT_FALSE(enabled("colourTagMenuItem"));
    view->prepareContextMenu(at(lines[0], ZNOutlineColumn::Secondary));
    EXPECT_TRUE(enabled("colourTagMenuItem"));
    // The secondary column counts for a line but not for a scene; a scene takes a colour tag in
    // the script column.
    view->prepareContextMenu(at(s1, ZNOutlineColumn::Secondary));
    EXPECT_FALSE(enabled("colourTagMenuItem"));
    view->prepareContextMenu(at(s1, ZNOutlineColumn::Script));
    EXPECT_TRUE(enabled("colourTagMenuItem"));
}

TEST_F(OutlineMenu, TranscriptionNeedsALineAndTheSecondaryColumn)
{
    openExpanded();
    view->prepareContextMenu(at(lines[0]));
    EXPECT_TRUE(enabled("transcribeMenuItem"));
    view->prepareContextMenu(at(s1));
    EXPECT_FALSE(enabled("transcribeMenuItem"));
    view->setColumnHidden(ZNOutlineColumn::Secondary, true);
    // The menu is prepared again after the column is hidden, because the states belong to the
    // latest preparation.
    view->prepareContextMenu(at(lines[0]));
    EXPECT_FALSE(enabled("transcribeMenuItem"));
}

TEST_F(OutlineMenu, MergingTheLastLineOfACharacterChangesNothing)
{
    openExpanded();
    view->prepareContextMenu(at(lines[3])); // BEN's last line
    QAction* merge = view->contextMenu()->findChild<QAction*>(QStringLiteral("mergeLinesMenuItem"));
    ASSERT_NE(merge, nullptr);
    // Enabled by hand because a disabled QAction ignores trigger(). This way the command itself
    // has to cope with there being no later line of BEN to merge with.
    merge->setEnabled(true);
    merge->trigger();
    drainEvents();
    for (ZNFilmedLine* l : lines)
        EXPECT_FALSE(l->isDeleted());
}

TEST_F(OutlineMenu, WithoutAServiceTheUserIsOfferedItsSettings)
{
    service.usable = false;
    openExpanded();
    int opened = 0;
    view->setOpenServiceSettings([&opened] { ++opened; });
    view->prepareContextMenu(at(lines[0]));
    // The answer is the index of a button and is queued before the command, so that it is waiting
    // when the alert comes up.
    alerts->enqueue(0); // "Config..."
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Can't Transcript"));
    EXPECT_EQ(opened, 1);
    // Choosing the settings ends the command: no task is started afterwards.
    EXPECT_TRUE(service.asked.empty());
}

TEST_F(OutlineMenu, EmptySecondaryTextsStartWithoutAQuestion)
{
    openExpanded();
    // A secondary text of just "*" counts as empty, so this line doesn't cause a question either.
    lines[2]->setSecondaryScriptText(QStringLiteral("*"));
    selectInTree({lines[2], lines[0]});
    view->prepareContextMenu(at(lines[2]));
    view->transcriptClickedLines();
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    ASSERT_EQ(service.asked.size(), 1u);
    // In script order, from the earliest line's languages.
    EXPECT_EQ(service.asked[0].lines, (std::vector<ObjectId>{lines[0]->objectId(), lines[2]->objectId()}));
    EXPECT_EQ(service.asked[0].to, QStringLiteral("fr"));
    EXPECT_FALSE(service.asked[0].overwrite);
}

TEST_F(OutlineMenu, FilledTextsAskToSkipOrOverwrite)
{
    openExpanded();
    // One filled line among the selected ones is enough to bring up the question.
    lines[1]->setSecondaryScriptText(QStringLiteral("déjà"));
    selectInTree({lines[0], lines[1]});
    view->prepareContextMenu(at(lines[0]));
    alerts->enqueue(1); // "Overwrite"
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Skip", "Overwrite", "Cancel"}));
    ASSERT_EQ(service.asked.size(), 1u);
    EXPECT_TRUE(service.asked[0].overwrite);

    // The clicked lines are still those of the last prepareContextMenu(), so the same question
    // comes up again. Cancelling leaves the number of started tasks at 1.
    alerts->enqueue(2); // "Cancel"
    view->transcriptClickedLines();
    drainEvents();
    EXPECT_EQ(service.asked.size(), 1u);

    // A line outside the selection: that line alone, once.
    view->prepareContextMenu(at(lines[3]));
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(service.asked.size(), 2u);
    EXPECT_EQ(service.asked[1].lines, (std::vector<ObjectId>{lines[3]->objectId()}));
}

TEST_F(OutlineMenu, TheDetailEditorTogglesForTheSelectedLine)
{
    openExpanded();
    selectInTree({lines[1]});
    // The toggle works on the tree's selection and not on a clicked row, hence the selection just
    // before.
    view->toggleScriptDetailEditorForSelectedItem();
    drainEvents();
    ASSERT_NE(view->lineDetailPopover(), nullptr);
    EXPECT_TRUE(view->lineDetailPopover()->isVisible());
    EXPECT_TRUE(view->detailEditorShown());
    EXPECT_EQ(view->lineDetailPopoverText()->toPlainText(), QStringLiteral("line 1"));
    EXPECT_EQ(view->lineDetailPopoverText()->width(), 600); // the project's factor of 1.2 gives 600
    view->lineDetailPopoverText()->setPlainText(QStringLiteral("changed in the popover"));
    // The second toggle closes the editor; the text typed in it has to be in the line afterwards.
    view->toggleScriptDetailEditorForSelectedItem();
    drainEvents();
    EXPECT_FALSE(view->detailEditorShown());
    EXPECT_EQ(lines[1]->scriptText(), QStringLiteral("changed in the popover"));
}

TEST_F(OutlineMenu, DoneSelectedLinesMarksEverySelectedLine)
{
    openExpanded();
    selectInTree({lines[0], lines[2]});
    view->makeSelectedLinesDone(true);
    EXPECT_TRUE(lines[0]->isDone());
    EXPECT_TRUE(lines[2]->isDone());
    EXPECT_FALSE(lines[1]->isDone());
    view->makeSelectedLinesDone(false);
    EXPECT_FALSE(lines[0]->isDone());
}

TEST_F(OutlineMenu, LineDetailPopoverIsOneUndoStepHoweverItCloses)
{
    openExpanded();
    // Taken before the first popover opens. Each round below has to return to this text through a
    // single undo, which is also what lets the next round start alike.
    const QString before = lines[1]->scriptText();
    const std::vector<std::pair<const char*, std::function<void()>>> closings = {
        {"click outside", [this] { view->lineDetailPopover()->hide(); }},
        {"Escape", [this] { QTest::keyClick(view->lineDetailPopoverText(), Qt::Key_Escape); }},
        {"Return", [this] { QTest::keyClick(view->lineDetailPopoverText(), Qt::Key_Return); }},
        {"another line",
         [this] {
             view->showDetailEditorOfLine(lines[2]);
             view->lineDetailPopover()->hide();
         }},
        {"toggle", [this] { view->toggleScriptDetailEditorForSelectedItem(); }},
    };
    for (const auto& [how, closing] : closings) {
        SCOPED_TRACE(how);
        selectInTree({lines[1]});
        view->showDetailEditorOfLine(lines[1]);
        drainEvents();
        ZNScriptDetailEditPopoverView* popover = view->lineDetailPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(popover->isVisible());
        // Opening the popover has begun an undo group that stays open while the user types.
        EXPECT_GE(undo()->groupingLevel(), 1);
        // Two separate changes follow, so that one undo bringing back the first text proves they
        // were grouped; ungrouped, it would stop at "first".
        popover->scriptTextView()->setPlainText(QStringLiteral("first"));
        EXPECT_EQ(lines[1]->scriptText(), QStringLiteral("first")) << "the row follows each change";
        popover->scriptTextView()->setPlainText(QStringLiteral("second"));
        closing();
        drainEvents();
        EXPECT_FALSE(popover->isVisible());
        EXPECT_EQ(lines[1]->scriptText(), QStringLiteral("second"));
        undo()->undo(); // refused while the popover's group would still be open
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_EQ(lines[1]->scriptText(), before) << "one undo takes all the typing back";
        view->toggleScriptDetailEditorForSelectedItem(); // clears the flags a self-closed popover left
        // If there were no flags to clear, the toggle above has opened the editor instead. A
        // second toggle shuts it, so the next way of closing starts from the same state.
        if (view->detailEditorShown())
            view->toggleScriptDetailEditorForSelectedItem();
        view->lineDetailPopover()->close();
    }
}

// The popover is made once and shown for each line in turn: opening it on the next line must
// not write the text it still shows from the last one into it.
TEST_F(OutlineMenu, LineDetailPopoverOpenedOnAnotherLineLeavesEachLinesText)
{
    openExpanded();
    const std::vector<std::pair<const char*, std::function<void()>>> closings = {
        {"Escape", [this] { QTest::keyClick(view->lineDetailPopoverText(), Qt::Key_Escape); }},
        {"toggle", [this] { view->toggleScriptDetailEditorForSelectedItem(); }},
        {"still open", [] {}},
    };
    for (const auto& [how, closing] : closings) {
        SCOPED_TRACE(how);
        selectInTree({lines[0]});
        view->showDetailEditorOfLine(lines[0]);
        drainEvents();
        ASSERT_EQ(view->lineDetailPopoverText()->toPlainText(), QStringLiteral("line 0"));
        closing();
        drainEvents();
        selectInTree({lines[2]});
        view->showDetailEditorOfLine(lines[2]);
        drainEvents();
        EXPECT_EQ(view->lineDetailPopoverText()->toPlainText(), QStringLiteral("line 2"));
        // Both lines are checked because a mix-up could go either way: the old text written into
        // the new line, or the new text into the old one.
        EXPECT_EQ(lines[2]->scriptText(), QStringLiteral("line 2"));
        EXPECT_EQ(lines[0]->scriptText(), QStringLiteral("line 0"));
        view->lineDetailPopover()->close();
        drainEvents();
        EXPECT_EQ(lines[2]->scriptText(), QStringLiteral("line 2"));
        if (view->detailEditorShown())
            view->toggleScriptDetailEditorForSelectedItem();
    }
}

TEST_F(OutlineMenu, LineDetailPopoverTypingKeepsTheNonBreakingSpaces)
{
    // One arg() call fills both %1 places. QPlainTextEdit::toPlainText() turns non-breaking spaces
    // into ordinary ones, so writing its result straight back to the line would lose them at the
    // first keystroke.
    const QString text = QStringLiteral("Quoi%1? Non%1!").arg(QChar(QChar::Nbsp));
    lines[1]->setScriptText(text);
    openExpanded();
    selectInTree({lines[1]});
    view->showDetailEditorOfLine(lines[1]);
    drainEvents();
    QPlainTextEdit* field = view->lineDetailPopoverText();
    ASSERT_NE(field, nullptr);
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" Si"));
    EXPECT_EQ(lines[1]->scriptText(), text + QStringLiteral(" Si")) << "the row follows each keystroke";
    // Return closes the popover and must not end up in the text as a line break.
    QTest::keyClick(field, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(lines[1]->scriptText(), text + QStringLiteral(" Si"));
}

// Typing in a row's cell and then asking for the popover: the popover shows what was typed, and
// typing on in it keeps that.
TEST_F(OutlineMenu, DetailPopoverOpenedDuringACellEditShowsTheTypedText)
{
    openExpanded();
    s1->setName(QStringLiteral("One"));
    // A line and a scene are both tried, because they have separate popovers: a multi-line
    // QPlainTextEdit for the line and a QLineEdit for the scene's name.
    const std::vector<std::pair<ZNScriptNode*, QString>> nodes = {
        {lines[1], QStringLiteral("line 1 typed")},
        {s1, QStringLiteral("One typed")},
    };
    for (const auto& [node, typed] : nodes) {
        SCOPED_TRACE(typed.toStdString());
        selectInTree({node});
        view->startEditScriptTextFor(node);
        drainEvents();
        ZNScriptTextEditor* cell = nullptr;
        // The cell's editor is a child of the viewport. Hidden editors may be found there too, so
        // the visible one is taken.
        for (ZNScriptTextEditor* e : view->outline()->viewport()->findChildren<ZNScriptTextEditor*>())
            if (e->isVisible())
                cell = e;
        ASSERT_NE(cell, nullptr);
        cell->moveCursor(QTextCursor::End);
        QTest::keyClicks(cell, QStringLiteral(" typed"));
        // Asked for while the cell is still being edited: the typed text has to reach the node
        // before the popover reads it, or the popover would show the old text and write that back.
        view->toggleScriptDetailEditorForSelectedItem();
        drainEvents();
        EXPECT_EQ(node->scriptText(), typed);
        QWidget* popover = nullptr;
        if (node == s1) {
            auto* scenePopover = view->outline()->findChild<ZNSceneDetailEditPopoverView*>();
            ASSERT_NE(scenePopover, nullptr);
            QLineEdit* name = scenePopover->scriptTextView();
            EXPECT_EQ(name->text(), typed);
            // Moves the cursor to the end without selecting, so the "!" is added to the name and
            // doesn't replace part of it.
            name->end(false);
            QTest::keyClicks(name, QStringLiteral("!"));
            popover = scenePopover;
        } else {
            QPlainTextEdit* text = view->lineDetailPopoverText();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->toPlainText(), typed);
            text->moveCursor(QTextCursor::End);
            QTest::keyClicks(text, QStringLiteral("!"));
            popover = view->lineDetailPopover();
        }
        EXPECT_EQ(node->scriptText(), typed + QStringLiteral("!"));
        popover->close();
        view->toggleScriptDetailEditorForSelectedItem();
        drainEvents();
    }
}

TEST_F(OutlineMenu, LineDetailPopoverShowsTheLineAndItsLoops)
{
    openExpanded();
    // The popover is given the address of this local object, so setLoopCounter(nullptr) has to
    // come before the end of the test.
    FakeLoopCounter counter;
    ZNLoopCounting::Result counted;
    counted.completed = true;
    counted.loopNumbers = {QStringLiteral("7"), QStringLiteral("8")};
    counted.sceneNumber = 3;
    counter.answer = counted;
    // Opened and closed once just to have the popover created; the counter can't be set on it
    // before that.
    view->showDetailEditorOfLine(lines[1]);
    ZNScriptDetailEditPopoverView* popover = view->lineDetailPopover();
    ASSERT_NE(popover, nullptr);
    popover->close();

    popover->setLoopCounter(&counter);
    s1->setReelNumber(1);
    view->showDetailEditorOfLine(lines[1]);
    EXPECT_EQ(popover->editingLineLanguageNameTextField()->text(),
              QStringLiteral("Line #%1: %2").arg(lines[1]->lineNumber()).arg(language->name().value_or(QString())));
    // One row for two languages: the default one is named in the heading above and not repeated in
    // the table.
    ASSERT_EQ(popover->otherLanguagesTable()->rowCount(), 1);
    EXPECT_EQ(popover->otherLanguagesTable()->item(0, 0)->text(), QStringLiteral("French"));
    ASSERT_EQ(counter.requests.size(), 1u);
    EXPECT_EQ(counter.requests[0].characterNames, QStringList{QStringLiteral("BEN")});
    EXPECT_EQ(counter.requests[0].sceneUUIDs, QStringList{s1->uuid().value_or(QString())});
    EXPECT_TRUE(popover->isCalculatingLoopCount());
    // The pool thread delivers its answer, but the popover takes it up through the event loop, so
    // waiting and draining alternate. The limit of 600 rounds with waits of up to 100 ms, about a
    // minute, keeps a lost answer from hanging the test.
    for (int i = 0; i < 600 && popover->isCalculatingLoopCount(); ++i) {
        QThreadPool::globalInstance()->waitForDone(100);
        drainEvents();
    }
    EXPECT_EQ(popover->loopCountTextField()->text(), QStringLiteral("Scene 3, Reel 1, Loops 7, 8"));
    popover->close();

    // A count still running when the popover closes is cancelled; its late answer changes nothing.
    counter.answer.reset();
    view->showDetailEditorOfLine(lines[1]);
    EXPECT_TRUE(popover->isCalculatingLoopCount());
    popover->close();
    EXPECT_FALSE(popover->isCalculatingLoopCount());
    EXPECT_EQ(popover->loopCountTextField()->text(), QStringLiteral("Loop ?"));

    // No counter in the application yet: "Loop ?" at once. A line without character: no count.
    popover->setLoopCounter(nullptr);
    view->showDetailEditorOfLine(lines[1]);
    EXPECT_EQ(popover->loopCountTextField()->text(), QStringLiteral("Loop ?"));
    popover->close();
    lines[2]->setCharacter(nullptr);
    view->showDetailEditorOfLine(lines[2]);
    // Without a character there is nothing to count, so the scene and reel appear at once in the
    // uncounted form instead of "Loop ?".
    EXPECT_EQ(popover->loopCountTextField()->text(), QStringLiteral("Scene %1, Reel 1").arg(s1->sceneNumber()));
    popover->close();
}

TEST_F(OutlineMenu, SecondaryLanguageIsPickedFromTheColumnHeader)
{
    openExpanded();
    auto* de = context()->insert<ZNLanguage>();
    de->setCode(QStringLiteral("de"));
    de->setName(QStringLiteral("German"));
    de->setIsDefault(false);
    // French begins as the secondary language, so the pick below has to clear one flag as well as
    // set another.
    fr->setIsSecondary(true);

    EXPECT_TRUE(view->tableColumnHeaderDidSelect(int(ZNOutlineColumn::Script), {})) << "other columns show the menu";
    // The result tells the header whether to show its column menu: false means that the language
    // popover has opened instead.
    EXPECT_FALSE(view->tableColumnHeaderDidSelect(int(ZNOutlineColumn::Secondary), {5, 5}));
    ZNScriptSecondaryLanguagePopoverView* popover = view->secondaryLanguagePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    ASSERT_EQ(popover->secondaryLanguages().size(), 2u) << "all but the default one";
    // The row is looked up because the test doesn't depend on the order of the list.
    const auto row = std::find(popover->secondaryLanguages().begin(), popover->secondaryLanguages().end(), de) -
                     popover->secondaryLanguages().begin();
    // Picking a row closes the popover and moves the secondary flag from French to German, so that
    // one of the two carries it.
    popover->pickRow(int(row));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(de->isSecondary().value_or(false));
    EXPECT_FALSE(fr->isSecondary().value_or(false));

    // One language: the column's header shows the column menu as any other.
    ASSERT_TRUE(context()->deleteObject(de, nullptr));
    ASSERT_TRUE(context()->deleteObject(fr, nullptr));
    // Has the context process both deletions before the header is asked again; just the default
    // language is left then.
    context()->processPendingChanges();
    EXPECT_TRUE(view->tableColumnHeaderDidSelect(int(ZNOutlineColumn::Secondary), {5, 5}));
}

} // namespace
} // namespace zn::test
