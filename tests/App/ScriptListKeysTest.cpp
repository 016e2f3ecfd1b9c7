// The project window's keys pressed where a user presses them after clicking a line: in the
// script list, in the application with every part registered.

#include "App/ZNApplicationParts.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Document/Document.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineView.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A new project of one scene with three lines a few seconds apart, its window active, every scene
// open in the script list, the application's key router installed as the application installs it.
class ScriptListKeys : public ::testing::Test {
protected:
    // A failed ASSERT here returns at once and googletest then skips the test body, so the tests
    // may take the window, the three lines and the list as given.
    void SetUp() override
    {
        registerApplicationParts();
        // A filter on qApp sees a key before the widget it is sent to, which lets the router act
        // ahead of the list's own handling.
        qApp->installEventFilter(&router);
        shell.defaults.setBool(QStringLiteral("zn_video_scrub_enabled"), false);
        shell.launch();
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil(
            [&] {
                return shell.current() && shell.current()->mainWindow() && shell.current()->mainWindow()->isVisible();
            },
            30000));
        ObjectContext* context = shell.current()->document().managedObjectContext();
        ZNProject* project = shell.current()->document().project();
        auto* scene = context->insert<ZNScene>();
        scene->setProject(project);
        scene->setName(QStringLiteral("Harbour"));
        scene->setStart(10.0);
        ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context);
        const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
        for (int i = 0; i < 3; ++i) {
            // Starts are 10, 14 and 18; with the duration of 2 set below, the lines end at 12, 16
            // and 20. None overlaps the next, and they stand in the list in the order of their
            // index.
            ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(anna, scene, 10.0 + 4.0 * i,
                                                                                        QStringLiteral("Line"));
            line->updateSpokenLinesWithLanguageList(languages);
            line->setScriptText(QStringLiteral("Line number %1").arg(i + 1));
            line->setDuration(2.0);
            lines.push_back(line);
        }
        // The scene and lines were put straight into the context, not through the editor, so the
        // changes are flushed first and the UI is told of them after.
        context->processPendingChanges();
        editController().updateChangesToAllUI();
        drainEvents(10);
        window()->activateWindow();
        // Qt gives a widget the focus only in the active window; without this wait the
        // focusWidget() checks could fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        // A disabled QAction ignores trigger(), so the menu is validated against the new window
        // before an item is used.
        shell.app->validateMenuItems();
        // rowOf() walks with indexBelow(), which passes over the children of collapsed rows: with
        // the scenes closed it would find no line.
        shell.app->menuItem("expandAllScenesMenuItem")->trigger();
        drainEvents(5);
        list = window()->findChild<ZNScriptOutlineView*>();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        // A test may end with playback running, as the cast list's does; it is stopped while the
        // shell is still there.
        if (ZNMainWindowTransport* t = transport(); t && t->isPlaying())
            t->stop();
        qApp->removeEventFilter(&router);
    }
    QWidget* window() const { return shell.current()->mainWindow(); }
    ZNScriptEditController& editController() const
    {
        // The cast is to a reference, so a controller of another type throws std::bad_cast here
        // instead of giving a null to be used later.
        return dynamic_cast<ZNScriptEditingExtension&>(*shell.current()->scriptEditController()).controller();
    }
    ZNMainWindowTransport* transport() const { return shell.current()->timelinePlayController(); }
    // Goes down the rows from the first, entering open scenes, and compares the object each stands
    // for by address; an invalid index means the line is not shown.
    QModelIndex rowOf(const ZNFilmedLine* line) const
    {
        for (QModelIndex i = list->model()->index(0, 0); i.isValid(); i = list->indexBelow(i))
            if (i.data(ZNRepresentedObjectRole).value<ManagedObject*>() == line)
                return i;
        return {};
    }
    // As a user clicks a line: the list has the focus afterwards.
    void clickLine(const ZNFilmedLine* line)
    {
        // The ASSERTs below leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test too.
        const QModelIndex row = rowOf(line);
        ASSERT_TRUE(row.isValid());
        // visualRect() is in viewport coordinates; a row scrolled out of sight would put the click
        // outside the viewport.
        list->scrollTo(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        drainEvents(5);
        // The const_cast only makes the types of the two vectors agree; the line is not changed.
        ASSERT_EQ(editController().selectedFilmedLines(), std::vector<ZNFilmedLine*>{const_cast<ZNFilmedLine*>(line)});
        list->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), list);
    }

    // Declared before the shell and so destroyed after it.
    ZNKeyEquivalentRouter router;
    LaunchedShell shell;
    ZNScriptOutlineView* list = nullptr;
    // Not owned: the objects belong to the project's context and are valid only while it is.
    std::vector<ZNFilmedLine*> lines;
};

// Space plays and stops, w and q step a frame and Ctrl+Down selects the next line, with the
// focus on the list, whose own search would otherwise take the letters and Space.
TEST_F(ScriptListKeys, TheWindowsKeysActBeforeTheListsOwnSearch)
{
    ASSERT_NO_FATAL_FAILURE(clickLine(lines[0]));
    ZNMainWindowTransport* t = transport();
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->isPlaying());

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return t->isPlaying(); })) << "Space in the script list plays";
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return !t->isPlaying(); })) << "and Space again stops";
    EXPECT_EQ(QApplication::focusWidget(), list) << "the list has the focus again, not the note beside it";
    EXPECT_EQ(editController().selectedFilmedLines(), std::vector<ZNFilmedLine*>{lines[0]});

    const double before = t->currentTime();
    QTest::keyClick(list, Qt::Key_W);
    EXPECT_TRUE(runUntil([&] { return t->currentTime() > before; }))
        << "w steps a frame on from " << before << ", at " << t->currentTime();
    const double stepped = t->currentTime();
    // One frame is about 0.04 s at 25 frames a second, so 0.1 lets a single step through and fails
    // a jump of a second.
    EXPECT_LT(stepped - before, 0.1);
    // Compared with the stepped time, not the first one: q has to go back, but need not land
    // exactly on the start.
    QTest::keyClick(list, Qt::Key_Q);
    EXPECT_TRUE(runUntil([&] { return t->currentTime() < stepped; })) << "q steps a frame back";

    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    drainEvents(5);
    EXPECT_EQ(editController().selectedFilmedLines(), std::vector<ZNFilmedLine*>{lines[1]});
    EXPECT_EQ(QApplication::focusWidget(), list) << QApplication::focusWidget()->metaObject()->className();
}

// Space is Play/Stop in any list of the window, the cast's too, before the list's own search.
TEST_F(ScriptListKeys, SpacePlaysFromTheCastList)
{
    ASSERT_NO_FATAL_FAILURE(clickLine(lines[0]));
    QTableView* cast = nullptr;
    // The last table both visible and enabled wins, so hidden or disabled ones are passed over.
    for (QTableView* table : window()->findChildren<QTableView*>())
        if (table->isVisible() && table->isEnabled())
            cast = table;
    ASSERT_NE(cast, nullptr);
    cast->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), cast);
    QTest::keyClick(cast, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return transport()->isPlaying(); }));
    EXPECT_EQ(shell.app->menuItem("playMenuItem")->shortcut(), QKeySequence(Qt::Key_Space));
}

// Typing in a line's text keeps Space and the letters: nothing plays or steps.
TEST_F(ScriptListKeys, TheLinesTextEditorKeepsItsKeys)
{
    ASSERT_NO_FATAL_FAILURE(clickLine(lines[1]));
    auto* outline = dynamic_cast<ZNScriptEditorViewController*>(list->scriptEditorViewController());
    ASSERT_NE(outline, nullptr);
    outline->startEditScriptTextFor(lines[1]);
    // Lets the editor appear before it is looked for among the viewport's children.
    drainEvents();
    QPlainTextEdit* editor = nullptr;
    for (QPlainTextEdit* open : list->viewport()->findChildren<QPlainTextEdit*>())
        if (open->isVisible())
            editor = open;
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    const double before = transport()->currentTime();
    // End drops any selection and puts the cursor last, so the typing appends: "Line number 2"
    // becomes "Line number 2 w".
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" w"));
    // Gives a wrongly routed key time to act; checked at once, the tests that nothing played or
    // moved could pass too early.
    drainEvents(5);
    EXPECT_TRUE(editor->toPlainText().endsWith(QStringLiteral(" w"))) << editor->toPlainText().toStdString();
    EXPECT_FALSE(transport()->isPlaying());
    EXPECT_EQ(transport()->currentTime(), before);
}

// Ctrl+Right nudges the clicked line later; the Edit menu then offers to undo the nudge by name.
TEST_F(ScriptListKeys, ANudgedLineIsUndoneByName)
{
    ASSERT_NO_FATAL_FAILURE(clickLine(lines[2]));
    const double start = lines[2]->startTime();
    QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
    drainEvents(5);
    ASSERT_GT(lines[2]->startTime(), start);
    QMenu* edit = nullptr;
    // The title may carry a mnemonic mark, as in "&Edit"; it is removed from a copy, so the menu
    // keeps it.
    for (QAction* top : window()->findChild<QMenuBar*>()->actions())
        if (top->text().remove(u'&') == QStringLiteral("Edit"))
            edit = top->menu();
    ASSERT_NE(edit, nullptr);
    // Emitting the signal runs what the menu does on opening without a popup, which could hold up
    // the test; the undo text is read between the two signals.
    emit edit->aboutToShow();
    QAction* undo = shell.app->menuItem("undoMenuItem");
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Nudge Line"));
    emit edit->aboutToHide();
    undo->trigger();
    drainEvents(10);
    EXPECT_DOUBLE_EQ(lines[2]->startTime(), start);
}

} // namespace
} // namespace zn::test
