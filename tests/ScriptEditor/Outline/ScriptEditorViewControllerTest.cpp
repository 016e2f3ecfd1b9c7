/*
 * Drives a shown script outline through its model, cell editor, menus and playback notifications,
 * and checks what reaches the project, the stored defaults and the undo stack. The tests share two
 * scenes with three lines and call open() themselves, so that defaults or extra lines can be set
 * first. Scenes are expanded before their lines are edited or selected, and drainEvents() lets
 * deferred work finish before results are read. Where a tick raises a question, the answer is
 * queued in alerts beforehand as a button index.
 */
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/ZNDefaultsKeys.h"
#include "MainWindow/ZNDisabledUICoverView.h"
#include "MainWindow/ZNOutlineView.h"
#include "Models/ZNProjectDefault.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/Pickers/OTColourTag.h"
#include "ScriptEditor/Outline/OutlineTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

namespace zn::test {
namespace {

class ScriptOutline : public OutlineTest {
protected:
    void SetUp() override
    {
        OutlineTest::SetUp();
        // The Markdown switch sits on a shared helper, so it is set here for each test and does
        // not depend on what ran earlier.
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
        anna = character(QStringLiteral("ANNA"));
        ben = character(QStringLiteral("BEN"));
        s1 = scene(QStringLiteral("Scene one"), 0.0);
        s2 = scene(QStringLiteral("Scene two"), 100.0);
        l1 = line(s1, 1.0, 2.0, anna, QStringLiteral("a **bold** word"));
        l2 = line(s1, 4.0, 2.0, ben, QStringLiteral("second line"));
        l3 = line(s2, 101.0, 2.0, anna, QStringLiteral("third line"));
    }
    // The open cell editor; a closed one is hidden until its deferred deletion.
    ZNScriptTextEditor* editor() const
    {
        for (ZNScriptTextEditor* e : view->outline()->viewport()->findChildren<ZNScriptTextEditor*>())
            if (e->isVisible())
                return e;
        // Null is a useful answer: tests compare with it to show that an edit has ended or never
        // began.
        return nullptr;
    }
    void expandAll()
    {
        view->expandAllScenes();
        drainEvents();
    }

    ZNCharacter* anna = nullptr;
    ZNCharacter* ben = nullptr;
    ZNScene* s1 = nullptr;
    ZNScene* s2 = nullptr;
    ZNFilmedLine* l1 = nullptr;
    ZNFilmedLine* l2 = nullptr;
    ZNFilmedLine* l3 = nullptr;
};

TEST_F(ScriptOutline, ShowsScenesAndTheirLines)
{
    open();
    QAbstractItemModel* model = view->outline()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), kZNOutlineColumnCount);
    // The two root rows are the scenes. Scene one, at index 0, holds l1 and l2, while l3 sits
    // under scene two.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 2);
    EXPECT_EQ(indexOf(l2, ZNOutlineColumn::Character).data().toString(), QStringLiteral("BEN"));
    // The edit role gives the stored text with its asterisks, unlike visibleText(), which drops
    // them and keeps bold as an attribute.
    EXPECT_EQ(indexOf(l1, ZNOutlineColumn::Script).data(Qt::EditRole).toString(), QStringLiteral("a **bold** word"));
    EXPECT_EQ(indexOf(l1, ZNOutlineColumn::Done).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(ScriptOutline, OneLanguageHidesTheSecondaryColumnAndTwoChooseOne)
{
    open();
    EXPECT_TRUE(view->isColumnHidden(ZNOutlineColumn::Secondary));
    QAction* item = view->columnMenu()->findChild<QAction*>(QStringLiteral("secondaryLanguageColumnId"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());

    auto* fr = context()->insert<ZNLanguage>();
    fr->setCode(QStringLiteral("fr"));
    fr->setName(QStringLiteral("French"));
    fr->setIsDefault(false);
    // French was only marked as not default above. This call makes the outline look at the
    // project's languages again: with two of them it shows the column and its menu item, and it
    // makes French the secondary language by itself.
    view->projectSettingsLoadingComplete();
    EXPECT_FALSE(view->isColumnHidden(ZNOutlineColumn::Secondary));
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(fr->isSecondary().value_or(false));
    EXPECT_FALSE(language->isSecondary().value_or(false));
}

TEST_F(ScriptOutline, HidingAColumnFromTheMenuStoresEveryColumnsFlag)
{
    open();
    QAction* cue = view->columnMenu()->findChild<QAction*>(QStringLiteral("cueColumnId"));
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(view->columnMenu()->findChild<QAction*>(QStringLiteral("characterColumnId")), nullptr); // fixed
    cue->trigger();
    EXPECT_TRUE(view->isColumnHidden(ZNOutlineColumn::Cue));
    const QVariantMap stored = defaults.dictionaryForKey(kZNScriptEditorVisibleColumnsKey);
    // One trigger stores a flag for all 13 entries, not just the changed one. The value true means
    // hidden, whatever the key's name suggests: cue was just hidden and reads true, done is still
    // shown and reads false.
    EXPECT_EQ(stored.size(), 13);
    EXPECT_TRUE(stored.value(QStringLiteral("cueColumnId")).toBool());
    EXPECT_FALSE(stored.value(QStringLiteral("doneColumnId")).toBool());

    // A new outline reads the choice back.
    view.reset();
    open();
    EXPECT_TRUE(view->isColumnHidden(ZNOutlineColumn::Cue));
    EXPECT_FALSE(view->isColumnHidden(ZNOutlineColumn::Done));
}

TEST_F(ScriptOutline, RowsFollowTheTextSizeMultiplier)
{
    // Set before open(), so the first layout already uses it: a plain row of 21 becomes 21 × 1.5 =
    // 31.5, for a line and a scene alike.
    defaults.setDouble(kZNScriptFontSizeMultKey, 1.5);
    open();
    EXPECT_DOUBLE_EQ(view->delegate()->rowHeight(l1), 31.5);
    EXPECT_DOUBLE_EQ(view->delegate()->rowHeight(s1), 31.5);
    // Changed while the outline is open: the height must follow the default without a new view,
    // here back to 21 × 1.0.
    defaults.setDouble(kZNScriptFontSizeMultKey, 1.0);
    drainEvents();
    EXPECT_DOUBLE_EQ(view->delegate()->rowHeight(l1), 21.0);
}

TEST_F(ScriptOutline, MultipleLineRowsGrowWithTheirText)
{
    defaults.setBool(kZNShowMultipleLineScriptKey, true);
    l2->setScriptText(QStringLiteral("words that wrap ").repeated(30));
    open();
    EXPECT_DOUBLE_EQ(view->delegate()->rowHeight(l1), 21.0);
    // The exact height depends on the font and the column width, so only a lower bound is checked:
    // 40 is nearly two plain rows of 21. The short l1 keeps 21 in the same outline, so height is
    // decided row by row.
    EXPECT_GT(view->delegate()->rowHeight(l2), 40.0);
}

TEST_F(ScriptOutline, EditingShowsTheMarkupAndReturnCommitsIt)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l1);
    drainEvents();
    ZNScriptTextEditor* field = editor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a **bold** word")); // the tokens, not the style
    // The document's default font and the widget's own font are separate settings. Text is laid
    // out with the first and fontMetrics() measures with the second, so both must match the
    // delegate's size.
    EXPECT_EQ(QFontInfo(field->document()->defaultFont()).pixelSize(),
              QFontInfo(view->delegate()->scriptFont()).pixelSize());
    EXPECT_EQ(QFontInfo(field->font()).pixelSize(), QFontInfo(view->delegate()->scriptFont()).pixelSize());
    field->setPlainText(QStringLiteral("now **strong**"));
    QTest::keyClick(field, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(l1->scriptText(), QStringLiteral("now **strong**"));
    const ZNStyledText shown = l1->visibleText();
    EXPECT_EQ(shown.string(), QStringLiteral("now strong"));
    // In "now strong" index 5 is the "t" inside the bold word and index 0 the plain "n", so the
    // bold range has to be right after the asterisks are gone.
    EXPECT_TRUE(shown.attributesAt(5).isBold());
    EXPECT_FALSE(shown.attributesAt(0).isBold());

    // A single step brings the old text back, so the commit must not be split into several undo
    // steps.
    undoStep();
    EXPECT_EQ(l1->scriptText(), QStringLiteral("a **bold** word"));
}

// A cell of one row's height shows a long text cut short: its editor shows every line of it,
// and grows as more is typed.
TEST_F(ScriptOutline, TheCellEditorShowsTheWholeTextItEdits)
{
    l1->setScriptText(QStringLiteral("a long line of words that wraps ").repeated(6));
    open();
    expandAll();
    const int rowHeight = view->outline()->visualRect(indexOf(l1)).height();
    view->startEditScriptTextFor(l1);
    drainEvents();
    ZNScriptTextEditor* field = editor();
    ASSERT_NE(field, nullptr);
    // Counts lines as laid out, not paragraphs: one text block that wraps into four lines counts
    // as four.
    const auto shownLines = [field] {
        int lines = 0;
        for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next())
            lines += b.layout()->lineCount();
        return lines;
    };
    // Guards the check below: if the text fitted on one line, an editor of plain row height would
    // pass too.
    ASSERT_GT(shownLines(), 1);
    const int needed = shownLines() * field->fontMetrics().lineSpacing();
    EXPECT_GE(field->height(), needed) << "row height " << rowHeight;
    field->moveCursor(QTextCursor::End);
    field->insertPlainText(QStringLiteral(" and more").repeated(40));
    // The line count is taken anew because the insert adds 40 × 9 = 360 characters. There is no
    // drainEvents() in between, so the editor must have grown by the time the insert returns.
    EXPECT_GE(field->height(), shownLines() * field->fontMetrics().lineSpacing());
    // Growth has a limit: the editor may not reach below the visible part of the outline, however
    // long the text gets.
    EXPECT_LE(field->geometry().bottom(), view->outline()->viewport()->height());
}

TEST_F(ScriptOutline, TypedTextIsSpellCheckedInItsLanguage)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l1);
    drainEvents();
    ZNScriptTextEditor* field = editor();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(view->delegate()->languageCodeOf(indexOf(l1)), language->code().value_or(QString()));
    ASSERT_TRUE(field->spellChecker()) << "the English dictionary is installed by scripts/setup";
    field->setPlainText(QStringLiteral("good, a wrod"));
    const QRect line = field->cursorRect(QTextCursor(field->document()->findBlockByNumber(0)));
    // Finds the point to ask about by measuring the text before it: "go" ends inside "good",
    // "good," ends just behind the comma, and "good, a wr" ends in the middle of "wrod".
    const auto menuAt = [&](const char* before) {
        const int x = line.left() + field->fontMetrics().horizontalAdvance(QString::fromLatin1(before));
        return std::unique_ptr<QMenu>(field->createSpellingMenu(QPoint(x, line.center().y())));
    };
    // The number of entries in the standard menu is the yardstick: the same count means that no
    // guesses were added.
    const qsizetype standard = std::unique_ptr<QMenu>(field->createStandardContextMenu())->actions().size();
    EXPECT_EQ(menuAt("go")->actions().size(), standard) << "a word spelt right";
    EXPECT_EQ(menuAt("good,")->actions().size(), standard) << "the comma is no word";
    std::unique_ptr<QMenu> menu = menuAt("good, a wr");
    QAction* guess = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("word"))
            guess = a;
    ASSERT_NE(guess, nullptr) << "a guess for the misspelt word under the pointer";
    // Taking the guess replaces the misspelt word alone; "good, a " in front of it must stay as
    // typed.
    guess->trigger();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("good, a word"));
}

TEST_F(ScriptOutline, AnEmptyCommitStoresTheEmptyLinePlaceholder)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l2);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    editor()->clear();
    QTest::keyClick(editor(), Qt::Key_Return);
    drainEvents();
    // An emptied line still holds one asterisk, so code that reads scriptText() must not take a
    // non-empty string as proof of spoken words.
    EXPECT_EQ(l2->scriptText(), QStringLiteral("*"));
}

TEST_F(ScriptOutline, RichTextPastesAsMarkup)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l2);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    editor()->clear();
    // The clipboard takes ownership of this object in setMimeData(), so the test does not delete
    // it.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<p>an <i>italic</i> word</p>"));
    // Both forms are on offer. Taking the plain one would lose the italic, so the result with
    // asterisks shows that the HTML was used and converted.
    data->setText(QStringLiteral("an italic word"));
    QApplication::clipboard()->setMimeData(data);
    editor()->paste();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("an *italic* word"));
}

TEST_F(ScriptOutline, SceneNamesAreEditedInTheScriptColumn)
{
    open();
    // A scene uses the same entry point and editor as a line, but its commit goes to the scene's
    // name. Scenes are root rows, so nothing has to be expanded first.
    view->startEditScriptTextFor(s2);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Scene two"));
    editor()->setPlainText(QStringLiteral("The chase"));
    QTest::keyClick(editor(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(s2->name().value_or(QString()), QStringLiteral("The chase"));
}

// A comment typed and then saved with a key (the field keeps the focus) is in the project.
TEST_F(ScriptOutline, CommentsReachTheLineAsTheyAreTyped)
{
    open();
    expandAll();
    auto* comments = view->view()->findChild<QPlainTextEdit*>(QStringLiteral("scriptNoteView"));
    auto* onScreen = view->view()->findChild<QLineEdit*>(QStringLiteral("onScreenCommentsTextField"));
    ASSERT_TRUE(comments && onScreen);
    selectInTree({l1});
    drainEvents();
    comments->setFocus();
    QTest::keyClicks(comments, QStringLiteral("louder"));
    // Read before Return or a change of focus, so the text must have been written while typing and
    // not on leaving the field.
    EXPECT_EQ(l1->noteString(), QStringLiteral("louder"));
    onScreen->setFocus();
    QTest::keyClicks(onScreen, QStringLiteral("SIGN"));
    EXPECT_EQ(l1->onScreenNote().value_or(QString()), QStringLiteral("SIGN"));
    EXPECT_TRUE(undo()->canUndo());
    // The test does not fix how many undo steps the ten keystrokes make, so it undoes until none
    // is left. Both fields must then follow the model back to empty.
    while (undo()->canUndo())
        undoStep();
    EXPECT_EQ(comments->toPlainText(), QString());
    EXPECT_EQ(onScreen->text(), QString());
    // Leaving the line is when a field could write back text it still held, which would bring the
    // undone comment to life again.
    selectInTree({l2});
    drainEvents();
    EXPECT_EQ(l1->noteString(), QString()) << "the undone comment stays undone";
}

// French scripts keep a non-breaking space before "?", "!" and ":". A keystroke in a line's
// cell, or a look at its comments, must not turn all of them into plain spaces.
TEST_F(ScriptOutline, EditsKeepTheNonBreakingSpacesOfTheText)
{
    const QString nbsp(QChar::Nbsp);
    const QString text = QStringLiteral("Quoi%1? Non%1!").arg(nbsp);
    const QString note = QStringLiteral("Voir%1: plus tard").arg(nbsp);
    l1->setScriptText(text);
    l1->setNoteForTextField(ZNStyledText(note));
    open();
    expandAll();
    auto* comments = view->view()->findChild<QPlainTextEdit*>(QStringLiteral("scriptNoteView"));
    ASSERT_NE(comments, nullptr);

    selectInTree({l1});
    drainEvents();
    // toRawText() keeps non-breaking spaces, while toPlainText() turns them into plain ones, so a
    // comparison through the latter would fail even with the right text in the field.
    ASSERT_EQ(comments->document()->toRawText(), note);
    selectInTree({l2});
    drainEvents();
    EXPECT_EQ(l1->noteString(), note) << "only looked at";
    // A write-back on leaving the line would count as a change even if the text were equal, so the
    // undo stack must be empty as well.
    EXPECT_FALSE(undo()->canUndo());

    selectInTree({l1});
    drainEvents();
    comments->setFocus();
    comments->moveCursor(QTextCursor::End);
    QTest::keyClicks(comments, QStringLiteral(" ok"));
    selectInTree({l2});
    drainEvents();
    EXPECT_EQ(l1->noteString(), note + QStringLiteral(" ok"));

    view->startEditScriptTextFor(l1);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    // Moving the cursor also drops any selection, so the keys add to the text and do not replace
    // it.
    editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor(), QStringLiteral(" Si"));
    QTest::keyClick(editor(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(l1->scriptText(), text + QStringLiteral(" Si"));
}

TEST_F(ScriptOutline, TickingALineOutsideTheSelectionAsksNothing)
{
    open();
    expandAll();
    selectInTree({l2});
    // Ticks are sent through setData() with the check state role, as an item view does it. The
    // ticked l1 is not part of the selection {l2}, so the tick concerns l1 alone.
    view->outline()->model()->setData(indexOf(l1, ZNOutlineColumn::Done), Qt::Checked, Qt::CheckStateRole);
    drainEvents();
    EXPECT_TRUE(l1->isDone());
    EXPECT_FALSE(l2->isDone());
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(ScriptOutline, AllDoneMarksEverySelectedLineAlsoThoseOutOfView)
{
    std::vector<ZNFilmedLine*> many;
    // Starts run from 110 in steps of 3 up to 110 + 199 × 3 = 707, all in scene two behind l3.
    for (int i = 0; i < 200; ++i)
        many.push_back(line(s2, 110.0 + i * 3.0, 2.0, ben, QStringLiteral("line %1").arg(i)));
    open();
    view->view()->resize(900, 10 * 21 + 200); // about ten rows above the detail pane
    expandAll();
    std::vector<ManagedObject*> objects(many.begin(), many.end());
    selectInTree(objects);
    drainEvents();
    // The number is the button's place in the question: 0 is "Only this 'Done'", 1 is "All
    // 'Done'". It is queued before the tick because the tick raises the question.
    alerts->enqueue(1); // "All 'Done'"
    view->outline()->model()->setData(indexOf(many[5], ZNOutlineColumn::Done), Qt::Checked, Qt::CheckStateRole);
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons,
              (QStringList{QStringLiteral("Only this 'Done'"), QStringLiteral("All 'Done'")}));
    int done = 0;
    for (ZNFilmedLine* l : many)
        done += l->isDone() ? 1 : 0;
    EXPECT_EQ(done, 200);
}

TEST_F(ScriptOutline, OnlyThisDoneLeavesTheOtherSelectedLines)
{
    ZNFilmedLine* l4 = line(s1, 7.0, 2.0, ben, QStringLiteral("fourth"));
    open();
    expandAll();
    selectInTree({l1, l2, l4});
    alerts->enqueue(0);
    // The ticked l2 is one of three selected lines, so this tick asks too; answer 0 limits it to
    // l2.
    view->outline()->model()->setData(indexOf(l2, ZNOutlineColumn::Done), Qt::Checked, Qt::CheckStateRole);
    drainEvents();
    EXPECT_TRUE(l2->isDone());
    EXPECT_FALSE(l1->isDone());
    EXPECT_FALSE(l4->isDone());
}

TEST_F(ScriptOutline, NoToTheSceneQuestionLeavesEveryLine)
{
    open();
    alerts->enqueue(0); // "No"
    // A scene's tick stands for the lines below it, so it asks although nothing is selected. After
    // "No" neither the lines nor the scene itself may read as done.
    view->outline()->model()->setData(indexOf(s1, ZNOutlineColumn::Done), Qt::Checked, Qt::CheckStateRole);
    drainEvents();
    EXPECT_FALSE(l1->isDone());
    EXPECT_FALSE(s1->isDone());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons.size(), 2); // no filter: no "Only filtered"

    alerts->enqueue(1); // "All 'Done'"
    view->outline()->model()->setData(indexOf(s1, ZNOutlineColumn::Done), Qt::Checked, Qt::CheckStateRole);
    drainEvents();
    EXPECT_TRUE(l1->isDone());
    EXPECT_TRUE(l2->isDone());
    // "All" means all lines of the ticked scene: l1 and l2 change, while l3 in scene two does not.
    EXPECT_FALSE(l3->isDone());
}

// Edit ▸ Undo names what a tick did, however the outline asked for it.
TEST_F(ScriptOutline, EveryTickNamesItsUndoStep)
{
    ZNFilmedLine* l4 = line(s1, 7.0, 2.0, ben, QStringLiteral("fourth"));
    open();
    expandAll();
    // The ticked node may be a line or a scene. Whether the selection contains it decides the
    // outcome: l1 with {l3} selected asks nothing, l2 with {l1, l2, l4} selected asks.
    struct Case {
        const char* what;
        ZNScriptNode* ticked;
        std::vector<ManagedObject*> selection;
        Qt::CheckState state;
        int answer; // -1: nothing asked
        QString name;
    };
    const Case cases[] = {
        {"one line", l1, {l3}, Qt::Checked, -1, QStringLiteral("Done")},
        {"one line back", l1, {l3}, Qt::Unchecked, -1, QStringLiteral("Undone")},
        {"all selected lines", l2, {l1, l2, l4}, Qt::Checked, 1, QStringLiteral("Done")},
        {"only the ticked one", l2, {l1, l2, l4}, Qt::Checked, 0, QStringLiteral("Done")},
        {"the scene's lines", s1, {l3}, Qt::Checked, 1, QStringLiteral("Done")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with undone lines and an empty undo stack, so the name read at the end
        // can only come from its own tick.
        for (ZNFilmedLine* l : {l1, l2, l3, l4})
            l->setIsDone(false);
        drainEvents();
        undo()->removeAllActions();
        selectInTree(c.selection);
        if (c.answer >= 0)
            alerts->enqueue(c.answer);
        // Unticking needs a line that is done, so that state is set first and its undo step is
        // thrown away. The cast gives null for a scene, so a case with Unchecked must name a line.
        if (c.state == Qt::Unchecked) {
            auto* tickedLine = dynamic_cast<ZNFilmedLine*>(c.ticked);
            ASSERT_NE(tickedLine, nullptr);
            tickedLine->setIsDone(true);
            drainEvents();
            undo()->removeAllActions();
        }
        view->outline()->model()->setData(indexOf(c.ticked, ZNOutlineColumn::Done), c.state, Qt::CheckStateRole);
        drainEvents();
        alerts->clear();
        ASSERT_TRUE(undo()->canUndo());
        EXPECT_EQ(undo()->undoActionName().toStdString(), c.name.toStdString());
    }
}

TEST_F(ScriptOutline, ColourTagsGoToTheClickedSelection)
{
    std::vector<ZNFilmedLine*> five{l1, l2};
    for (int i = 0; i < 3; ++i)
        five.push_back(line(s1, 10.0 + i * 3.0, 2.0, ben));
    open();
    expandAll();
    selectInTree(std::vector<ManagedObject*>(five.begin(), five.end()));
    const QColor red = OTColourTag::defaultColourTags()[0].colour();
    // The clicked row settles who gets the tag: five[2] lies inside the selection, so all five
    // lines take it, while l3 further down lies outside and takes it alone.
    view->prepareContextMenu(indexOf(five[2]));
    view->applyColourTag(0, false);
    for (ZNFilmedLine* l : five)
        EXPECT_EQ(l->currentlyDefaultSpokenLine()->colourTag(), red);

    // A row outside the selection: that row only; "Remove" clears it.
    view->prepareContextMenu(indexOf(l3));
    view->applyColourTag(1, false);
    EXPECT_TRUE(l3->currentlyDefaultSpokenLine()->colourTag().has_value());
    EXPECT_EQ(l1->currentlyDefaultSpokenLine()->colourTag(), red);
    // The entry that removes a tag is the last in the list, hence size minus one. The line then
    // has no colour value at all.
    view->applyColourTag(qint64(OTColourTag::defaultColourTags().size()) - 1, false);
    EXPECT_FALSE(l3->currentlyDefaultSpokenLine()->colourTag().has_value());
    EXPECT_EQ(indexOf(l1).data(Qt::BackgroundRole).value<QColor>(), red);
}

// A click on a line of a selection of several selects that line alone and edits nothing (then
// "record the selected lines" recorded the whole old selection); a click on the one selected line
// still edits it.
TEST_F(ScriptOutline, AClickOnALineOfASelectionSelectsItAlone)
{
    open();
    expandAll();
    selectInTree({l1, l2});
    drainEvents();
    QWidget* cells = view->outline()->viewport();
    QTest::mouseClick(cells, Qt::LeftButton, {}, view->outline()->visualRect(indexOf(l2)).center());
    // An edit started by a timer would come up only after the double-click interval. Without this
    // wait the check for no editor could pass too early.
    QTest::qWait(QApplication::doubleClickInterval() + 200); // past a delayed edit
    EXPECT_EQ(controller->selectedObjects(), std::vector<ManagedObject*>{l2});
    EXPECT_EQ(editor(), nullptr);

    // Now l2 is the only selected line, so the same click opens its editor. It may come with a
    // delay, so the test waits for it.
    QTest::mouseClick(cells, Qt::LeftButton, {}, view->outline()->visualRect(indexOf(l2)).center());
    EXPECT_TRUE(runUntil([&] { return editor() != nullptr; }));
}

TEST_F(ScriptOutline, TheCharacterPopUpGivesTheLineItsCharacterInOneStep)
{
    open();
    expandAll();
    view->changeCharacter(l1, ben);
    EXPECT_EQ(l1->character(), ben);
    EXPECT_EQ(indexOf(l1, ZNOutlineColumn::Character).data().toString(), QStringLiteral("BEN"));
    undoStep();
    EXPECT_EQ(l1->character(), anna);
}

TEST_F(ScriptOutline, DeletingDuringAnEditCommitsTheEditFirst)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l1);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    editor()->setPlainText(QStringLiteral("kept text"));
    // The menu is prepared for l3 while the editor of l1 still holds text that is not stored.
    // Deleting must commit that text first, or it would be lost although l1 itself is not deleted.
    view->prepareContextMenu(indexOf(l3));
    QAction* remove = view->contextMenu()->findChild<QAction*>(QStringLiteral("deleteMenuItem"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    drainEvents();
    EXPECT_EQ(l1->scriptText(), QStringLiteral("kept text"));
    EXPECT_TRUE(l3->isDeleted());
}

TEST_F(ScriptOutline, ExpansionAndSelectionComeBack)
{
    open();
    view->outline()->expand(indexOf(s1));
    view->outline()->collapse(indexOf(s2));
    selectInTree({l2});
    // Stores the open scenes and the selected rows in the project as URI strings of their object
    // ids, which a later outline can resolve again.
    view->updateScriptSelectionDefaults();
    ZNProjectDefault* state = project()->projectDefault();
    EXPECT_EQ(state->scriptEditorExpandedItemKeys(), QStringList{s1->objectId().uriRepresentation()});
    EXPECT_EQ(state->scriptEditorSelectedItemKeys(), QStringList{l2->objectId().uriRepresentation()});

    // Another outline on the same project, as after reopening.
    view.reset();
    // The view goes before the controller it was given. With both gone, expansion and selection
    // can only come back from the project.
    controller.reset();
    open();
    // Expansion comes first, so scene one is already open when l2 below it is selected.
    view->restoreExpansionStatus();
    view->restoreSelectionStatus();
    drainEvents();
    EXPECT_TRUE(view->outline()->isExpanded(indexOf(s1)));
    EXPECT_FALSE(view->outline()->isExpanded(indexOf(s2)));
    EXPECT_EQ(selected(), (std::vector<ManagedObject*>{l2}));
}

TEST_F(ScriptOutline, StoredKeysOfDeletedObjectsAreSkipped)
{
    open();
    expandAll();
    selectInTree({l1, l2});
    view->updateScriptSelectionDefaults();
    view.reset();
    controller.reset();
    ZNError error;
    // Deleted while no outline exists that could rewrite the stored keys, so they still name l1
    // when the next one opens.
    ASSERT_TRUE(context()->deleteObject(l1, &error));
    context()->processPendingChanges();
    open();
    view->restoreExpansionStatus();
    view->restoreSelectionStatus();
    drainEvents();
    // The key of l1 finds no live object and is passed over; it must not cost l2, stored beside
    // it, its selection.
    EXPECT_EQ(selected(), (std::vector<ManagedObject*>{l2}));
}

TEST_F(ScriptOutline, PlayingEndsTheEditAndFreezesTheOutline)
{
    open();
    expandAll();
    view->startEditScriptTextFor(l1);
    drainEvents();
    ASSERT_NE(editor(), nullptr);
    editor()->setPlainText(QStringLiteral("typed before play"));
    // No player runs here: the notification alone must commit the open edit, close its editor and
    // disable the outline, and the stop notification must enable it again.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTimelinePlayerDidStartPlaybackNotification),
                                             nullptr);
    drainEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(l1->scriptText(), QStringLiteral("typed before play"));
    EXPECT_FALSE(view->outline()->isEnabled());
    EXPECT_FALSE(view->canEditOutlineViewItems());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTimelinePlayerDidStopPlaybackNotification),
                                             nullptr);
    drainEvents();
    EXPECT_TRUE(view->outline()->isEnabled());
}

TEST_F(ScriptOutline, HighPerformancePlaybackCoversTheOutline)
{
    open();
    view->syncHighPerformancePlaybackUI(true);
    drainEvents();
    ZNDisabledUICoverView* cover = view->highPerformanceModeCoverView();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->message(), QStringLiteral("Playing..."));
    EXPECT_TRUE(cover->isVisible());
    view->view()->resize(1000, 700);
    drainEvents();
    // The cover went up at 900 × 500 and must follow later resizes. It is measured against the
    // outline, not the whole view, which also holds other panes.
    EXPECT_EQ(cover->size(), view->outline()->size());
    view->syncHighPerformancePlaybackUI(false);
    // The cover is hidden and not destroyed, since the pointer taken above is still read after the
    // mode has ended.
    EXPECT_FALSE(cover->isVisible());
}

} // namespace
} // namespace zn::test
