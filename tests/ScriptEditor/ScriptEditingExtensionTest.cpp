/*
 * Tests the script editor from the outside, in a real shell document with its window, tree and
 * sheets. Makers registered by extension name let the shell build the editor and the find windows,
 * and the tests reach the controller through the shell's interfaces. A document is made or opened,
 * its window shown and the events drained before the project's context is used. After objects are
 * inserted, the tree is rearranged before lines are selected. The tests then go through commands,
 * splitting, renumbering after a reopen, and finding.
 */
#include "Document/Document.h"
#include "Document/ZNDocumentStore.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "ScriptEditor/Find/ZNScriptEditorWindows.h"
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"
#include "ScriptEditor/LineSplit/ZNLineSplitPointSelectWindowController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/TestUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace zn::test {
namespace {

// An untitled project shown in its window, with one scene of the project to put lines in.
struct ShownProject {
    // Only the shell is owned here. The context and the scene are plain pointers got through its
    // document, so they are to be used only while the shell is held.
    std::unique_ptr<ZNShellDocument> shell;
    ObjectContext* context = nullptr;
    ZNScene* scene = nullptr;
};

// Returns an empty result if the factory can't make the document, so callers check the shell
// before they use the rest. The window is shown and events are drained first because the project
// is read only then; the scene is attached to that project.
ShownProject showUntitledProjectWithAScene(ZNShellDocumentFactory& factory)
{
    ShownProject shown;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    if (!made)
        return shown;
    shown.shell.reset(dynamic_cast<ZNShellDocument*>(made->release()));
    shown.shell->showWindows();
    drainEvents();
    shown.context = shown.shell->document().managedObjectContext();
    shown.scene = shown.context->insert<ZNScene>();
    shown.scene->setProject(shown.shell->document().project());
    return shown;
}

// The shell reaches the controller only through the registered maker and the shell's interfaces.
TEST(ScriptEditingExtension, TheShellsKeysAndMenusReachTheController)
{
    installScriptedAlerts();
    // The maker is registered before any document is made, and is called with the document that
    // the editor is to serve.
    ScopedDocumentExtensionMaker maker(QString::fromLatin1(kZNScriptEditingExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptEditingExtension>(document);
    });
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    ASSERT_TRUE(made);
    // The factory's result gives up ownership of a general document pointer, which is cast to the
    // shell type and owned from here on.
    std::unique_ptr<ZNShellDocument> shell(dynamic_cast<ZNShellDocument*>(made->release()));
    // Asked for before the project is read: the tree follows the project that comes.
    ZNMainWindowScriptEditing* editing = shell->scriptEditController();
    ASSERT_NE(editing, nullptr);
    shell->showWindows();
    drainEvents();
    Document& document = shell->document();
    ASSERT_NE(document.project(), nullptr);

    ObjectContext* context = document.managedObjectContext();
    auto* scene = context->insert<ZNScene>();
    scene->setProject(document.project());
    scene->setStart(10);
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna"), context);
    std::vector<ZNFilmedLine*> lines;
    for (double start : {11.0, 13.0, 15.0}) {
        lines.push_back(
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(anna, scene, start, QStringLiteral("L")));
        // The line was made without spoken lines, so they are added here for the languages of the
        // project.
        lines.back()->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
    }

    ZNScriptEditController& controller = dynamic_cast<ZNScriptEditingExtension&>(*editing).controller();
    // The scene and lines were put straight into the context, so the tree is rebuilt before one of
    // its nodes is selected.
    controller.treeModel().rearrangeObjects();
    // Lines exist but none is selected, so the command has no line to go on from and must be
    // disabled.
    EXPECT_FALSE(shell->validateDocumentCommand(ZNDocumentCommand::SelectNextLine));

    controller.selectScriptNode(lines[0]);
    EXPECT_TRUE(editing->isEditing());
    ASSERT_TRUE(shell->validateDocumentCommand(ZNDocumentCommand::SelectNextLine));
    shell->performDocumentCommand(ZNDocumentCommand::SelectNextLine);
    // From the line at 11 the command goes to the one at 13, and the selection moves there instead
    // of growing.
    EXPECT_EQ(controller.currentlySelectedNodes(), std::vector<ZNFilmedLine*>{lines[1]});

    QString title;
    // The menu title is handed back through the pointer and carries the character's name. Callers
    // that need only the answer pass null.
    EXPECT_TRUE(editing->canPerformScriptCommand(ZNScriptCommand::NextLineOfCharacter, &title));
    EXPECT_EQ(title, QStringLiteral("Next line of 'Anna'"));
    // The clipboard is shared by the whole application, so text left by another test could
    // otherwise enable the command.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(editing->canPerformScriptCommand(ZNScriptCommand::AdvancedPaste, nullptr)) << "nothing to paste";

    // Copying comes first because the clipboard was just emptied. Pasting the one selected line
    // then takes the scene from three lines to four.
    ASSERT_TRUE(editing->canPerformScriptCommand(ZNScriptCommand::Copy, nullptr));
    editing->performScriptCommand(ZNScriptCommand::Copy);
    ASSERT_TRUE(editing->canPerformScriptCommand(ZNScriptCommand::Paste, nullptr));
    editing->performScriptCommand(ZNScriptCommand::Paste);
    drainEvents();
    EXPECT_EQ(scene->child().size(), 4u);
    shell->close();
}

// Split Line asks where to cut in the split-point sheet; the cut is made only when it is confirmed.
TEST(ScriptEditingExtension, SplitLineAsksWhereToCutInASheet)
{
    installScriptedAlerts();
    ScopedDocumentExtensionMaker maker(QString::fromLatin1(kZNScriptEditingExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptEditingExtension>(document);
    });
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    ASSERT_TRUE(made);
    std::unique_ptr<ZNShellDocument> shell(dynamic_cast<ZNShellDocument*>(made->release()));
    ZNMainWindowScriptEditing* editing = shell->scriptEditController();
    ASSERT_NE(editing, nullptr);
    shell->showWindows();
    drainEvents();
    ObjectContext* context = shell->document().managedObjectContext();
    auto* scene = context->insert<ZNScene>();
    scene->setProject(shell->document().project());
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, 2, QStringLiteral("L"));
    line->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
    // Several words give the sheet places to cut between.
    line->setScriptText(QStringLiteral("One two three four"));
    line->setDuration(4);
    ZNScriptEditController& controller = dynamic_cast<ZNScriptEditingExtension&>(*editing).controller();
    controller.treeModel().rearrangeObjects();
    controller.selectScriptNode(line);

    // The sheet is looked up among the application's top-level windows, as the shell's interface
    // gives no access to it. Hidden ones are passed over, so a sheet closed in the first round
    // isn't taken for the new one.
    auto openSheet = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<ZNLineSplitPointSelectWindowController*>(w); sheet && sheet->isVisible())
                return sheet;
        // The cast gives both returns the same pointer type, which the lambda needs to have its
        // return type deduced.
        return static_cast<ZNLineSplitPointSelectWindowController*>(nullptr);
    };
    // Cancelling has to come first: it leaves one line for the second round. The other way round,
    // the cut would leave two lines and the checks for one would fail.
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        ASSERT_TRUE(editing->canPerformScriptCommand(ZNScriptCommand::SplitLine, nullptr));
        editing->performScriptCommand(ZNScriptCommand::SplitLine);
        drainEvents();
        ZNLineSplitPointSelectWindowController* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->lineToSplit(), line);
        EXPECT_EQ(scene->child().size(), 1u) << "nothing is cut before the user confirms";
        if (confirm)
            sheet->split();
        else
            sheet->cancel();
        drainEvents();
        EXPECT_EQ(scene->child().size(), confirm ? 2u : 1u);
    }
    shell->close();
}

// Line numbers are never stored: a project opened from its file shows them again, whether the
// editor was made before the project was read or only when its window loaded.
TEST(ScriptEditingExtension, AnOpenedProjectsLinesAreNumberedAgain)
{
    installScriptedAlerts();
    ScopedDocumentExtensionMaker maker(QString::fromLatin1(kZNScriptEditingExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptEditingExtension>(document);
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbered.znproj"));
    ZNShellDocumentFactory factory;
    {
        // The document that writes the file lives only in this block, so it is closed and gone
        // before the file is opened again.
        auto [shell, context, scene] = showUntitledProjectWithAScene(factory);
        ASSERT_TRUE(shell);
        // The lines are inserted out of time order, so numbers given by order of creation would
        // not pass the final check.
        for (double start : {15.0, 11.0, 13.0})
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, start, QStringLiteral("L"))
                ->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
        // Saving reports its outcome through the callback. The flag stays false on an error, so a
        // failed save ends the test at the wait below.
        bool written = false;
        shell->document().store().writeSafelyToURL(path, ZNDocumentStore::typeNameForPath(path),
                                                   ZNDocumentStore::SaveOperation::SaveTo,
                                                   [&](bool ok, const ZNError&) { written = ok; });
        ASSERT_TRUE(runUntil([&] { return written; }));
        shell->close();
    }
    for (bool editorFirst : {false, true}) {
        SCOPED_TRACE(editorFirst);
        auto made = factory.makeDocumentWithContentsOfFile(path);
        ASSERT_TRUE(made);
        std::unique_ptr<ZNShellDocument> shell(dynamic_cast<ZNShellDocument*>(made->release()));
        // The editor either existed before the project was read or comes with the window's views.
        if (editorFirst) {
            // Asking for the editor is what brings it into being, here before the window is shown
            // and the project read. In the other round this is skipped, and the editor is first
            // asked for after the window is shown.
            ASSERT_NE(shell->scriptEditController(), nullptr);
        }
        shell->showWindows();
        ASSERT_NE(shell->scriptEditController(), nullptr);
        std::vector<ZNFilmedLine*> lines = shell->document().managedObjectContext()->fetch<ZNFilmedLine>();
        ASSERT_EQ(lines.size(), 3u);
        // The fetched order isn't relied on. Sorting by start makes the expected numbers simply 1,
        // 2, 3.
        std::sort(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->startTime() < b->startTime(); });
        // The numbers may arrive some event loop turns after opening, so the test waits until the
        // last line has one.
        ASSERT_TRUE(runUntil([&] { return lines.back()->lineNumber() > 0; }));
        EXPECT_EQ((std::vector<qint64>{lines[0]->lineNumber(), lines[1]->lineNumber(), lines[2]->lineNumber()}),
                  (std::vector<qint64>{1, 2, 3}));
        shell->close();
    }
}

// Edit > Find...: choosing a listed line selects it in the editors, as the outline would.
TEST(ScriptEditingExtension, FindWindowSelectsTheChosenLines)
{
    installScriptedAlerts();
    ScopedDocumentExtensionMaker editingMaker(
        QString::fromLatin1(kZNScriptEditingExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNScriptEditingExtension>(document); });
    // The find window belongs to an extension of its own, apart from the editor, so a second maker
    // is needed for the shell to provide it.
    ScopedDocumentExtensionMaker windowsMaker(
        QString::fromLatin1(kZNScriptEditorWindowsExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNScriptEditorWindows>(document); });
    ZNShellDocumentFactory factory;
    auto [shell, context, scene] = showUntitledProjectWithAScene(factory);
    ASSERT_TRUE(shell);
    std::vector<ZNFilmedLine*> lines;
    for (const char* text : {"The cat sat", "A dog ran", "Another cat"}) {
        // The count of lines so far sets the start, which gives 2, 4 and 6 in the order of the
        // texts.
        lines.push_back(ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
            nullptr, scene, 2.0 * double(lines.size() + 1), QStringLiteral("L")));
        lines.back()->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
        lines.back()->setScriptText(QString::fromLatin1(text));
    }
    ZNScriptEditController& controller =
        dynamic_cast<ZNScriptEditingExtension&>(*shell->scriptEditController()).controller();
    controller.treeModel().rearrangeObjects();

    ZNMainWindowScriptEditorWindows* windows = shell->scriptEditorWindows();
    ASSERT_NE(windows, nullptr);
    windows->performFindPanelAction();
    ZNTextSearchWindowController* find = dynamic_cast<ZNScriptEditorWindows&>(*windows).textSearchWindowController();
    ASSERT_NE(find, nullptr);
    find->setSearchText(QStringLiteral("cat"));
    // Two of the three texts contain the word, one of them at its end. The middle line isn't
    // listed, so table rows and line indexes differ from here on.
    ASSERT_EQ(find->listedLines(), (std::vector<ZNFilmedLine*>{lines[0], lines[2]}));

    QTableView* table = find->filmedLineTableView();
    // Row 1 of the table is the second match, which is the third line of the scene. Mistaking the
    // table row for the line's place in the scene would select the dog's line.
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    drainEvents();
    EXPECT_EQ(controller.currentlySelectedNodes(), std::vector<ZNFilmedLine*>{lines[2]});
    // Selecting everything in the table reaches just the listed lines, so the middle one must stay
    // out of the editor's selection.
    table->selectAll();
    drainEvents();
    EXPECT_EQ(controller.currentlySelectedNodes(), (std::vector<ZNFilmedLine*>{lines[0], lines[2]}));
    shell->close();
}

} // namespace
} // namespace zn::test
