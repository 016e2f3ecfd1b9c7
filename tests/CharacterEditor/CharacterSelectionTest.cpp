/*
 * Runs the character pick list through filling, bulk ticking, the context menu, header sorting and
 * row selection mode, then the sheet built around it and the name transformer. The fixture creates
 * five characters and an empty list, and each test loads the list itself. Ticks and highlighted
 * table rows are separate states: ticks decide what selectedCharacters() returns, while
 * highlighting feeds the menu actions and, in row selection mode, the ticks. That mode catches up
 * through the event loop, so its tests drain events before reading ticks.
 */
#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "CharacterEditor/ZNCharacterNameTransformer.h"

#include "Models/ModelTestSupport.h"
#include "Models/ZNCharacter.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace zn::test {
namespace {

class CountingCharacterDelegate : public ZNCharacterSelectionTableViewControllerDelegate {
public:
    void characterSelectionTableViewControllerSelectionDidChange(ZNCharacterSelectionTableViewController*) override
    {
        ++calls;
    }
    int calls = 0;
};

// Characters in the owner's order, not alphabetical, so a sort shows.
class CharacterList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests address characters by index: 0 Zoe, 1 Adam, 2 Mia, 3 Bob, 4 Maxim. Changing
        // this order changes the expected result of nearly every test.
        for (const char* name : {"Zoe", "Adam", "Mia", "Bob", "Maxim"}) {
            auto* c = f.context->insert<ZNCharacter>();
            c->setName(QString::fromLatin1(name));
            characters.push_back(c);
        }
        list.setDelegate(&delegate);
        list.resize(300, 400);
    }
    // A character without a name yields an empty string rather than being skipped, so positions
    // still match the input.
    QStringList names(const std::vector<ZNCharacter*>& list_) const
    {
        QStringList out;
        for (const ZNCharacter* c : list_)
            out << c->name().value_or(QString());
        return out;
    }
    // Reads through the table's model, so the result reflects the current search and sort, unlike
    // names(), which keeps the order of the vector it gets.
    QStringList shownNames() const
    {
        QStringList out;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            out << list.model()->index(row, ZNCheckListModel::NameColumn).data().toString();
        return out;
    }
    // Highlights rows without ticking them. Row numbers are positions as currently shown, and
    // ClearAndSelect drops any earlier highlight.
    void selectRows(std::initializer_list<int> rows)
    {
        QItemSelection selection;
        for (int row : rows)
            selection.select(list.model()->index(row, 0), list.model()->index(row, 1));
        list.characterTableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    // Members are destroyed in reverse order, so the list goes before the delegate and the
    // characters it was given pointers to. Keep it last.
    ProjectFixture f;
    std::vector<ZNCharacter*> characters;
    CountingCharacterDelegate delegate;
    ZNCharacterSelectionTableViewController list;
};

TEST_F(CharacterList, FillingTicksFromEitherListAndTellsTheDelegate)
{
    list.setCharacters(characters, {characters[3], characters[0]});
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Zoe", "Bob"})); // row order, not the given order
    // Two rows were ticked but the delegate hears once, for the fill as a whole.
    EXPECT_EQ(delegate.calls, 1);

    // A flag list shorter than the characters leaves the rest unticked.
    list.setCharactersWithSelectionList(characters, {false, true});
    // Bob, at index 3, lies past the two flags, so the tick from the first fill is cleared too.
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Adam"}));
}

TEST_F(CharacterList, TickOperationsSparedOrIncludeHiddenRows)
{
    list.setCharacters(characters, characters);
    // The match ignores case and may fall anywhere in the name: "m" finds the end of Adam and the
    // start of Mia.
    list.setSearchString(QStringLiteral("m")); // Adam, Mia, Maxim shown
    EXPECT_EQ(shownNames(), (QStringList{"Adam", "Mia", "Maxim"}));

    list.selectNone();
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Zoe", "Bob"})); // hidden ticks kept and read
    // Only the three shown rows flip, from off to on. Had Zoe and Bob flipped as well, they would
    // be missing from the result.
    list.reverseSelection();
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Zoe", "Adam", "Mia", "Bob", "Maxim"}));
    list.deselectCharacters({characters[0], characters[2]}); // Zoe hidden: keeps its tick
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Zoe", "Adam", "Bob", "Maxim"}));
    list.selectNoneIncludingHidden();
    EXPECT_TRUE(list.selectedCharacters().empty());
    // Five ticks show that the hidden rows flipped too; the search still shows only three.
    list.reverseSelectionIncludingHidden();
    EXPECT_EQ(list.selectedCharacters().size(), 5u);
}

TEST_F(CharacterList, RightClickOutsideTheSelectionHighlightsThatRowAlone)
{
    list.setCharacters(characters, {characters[0], characters[2]});
    // Nothing clicked or selected: both highlighted items off, the others on.
    QMenu* menu = list.popupMenuForClickedRow(-1);
    EXPECT_FALSE(list.selectHighlightedAction()->isEnabled());
    EXPECT_FALSE(list.selectOnlyHighlightedAction()->isEnabled());
    EXPECT_TRUE(menu->actions().first()->isEnabled());

    selectRows({0, 1});
    list.popupMenuForClickedRow(3); // Bob, not among the selected rows
    ASSERT_TRUE(list.selectOnlyHighlightedAction()->isEnabled());
    // Replaces the ticks on Zoe and Mia instead of adding to them.
    list.selectOnlyHighlightedAction()->trigger();
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Bob"}));

    list.popupMenuForClickedRow(1); // inside the selection: the selected rows count
    // Adds to the tick on Bob. Zoe and Adam can only come from rows 0 and 1, so the earlier right
    // click on row 3 left the table's own selection alone.
    list.selectHighlightedAction()->trigger();
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Zoe", "Adam", "Bob"}));
}

TEST_F(CharacterList, HeaderClicksToggleBetweenSortedAndTheOwnersOrder)
{
    list.setCharacters(characters, {characters[1]});
    list.show();
    ASSERT_TRUE(runUntil([&] { return list.isVisible(); }));
    QHeaderView* header = list.characterTableView()->horizontalHeader();
    // The section position is relative to the header's viewport, which is also where the click is
    // sent.
    const int x = header->sectionViewportPosition(ZNCheckListModel::NameColumn) + 5;
    const auto clickHeader = [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5)); };

    clickHeader();
    EXPECT_EQ(shownNames(), (QStringList{"Adam", "Bob", "Maxim", "Mia", "Zoe"}));
    EXPECT_EQ(header->sortIndicatorSection(), int(ZNCheckListModel::NameColumn));
    clickHeader();
    EXPECT_EQ(shownNames(), (QStringList{"Zoe", "Adam", "Mia", "Bob", "Maxim"}));
    // A section of -1 means that no column shows a sort arrow.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    clickHeader();
    EXPECT_EQ(shownNames().first(), QStringLiteral("Adam"));
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Adam"})); // ticks travel with their rows
}

TEST_F(CharacterList, RowSelectionModeFollowsTheTableSelection)
{
    list.setSelectByTableRowSelection(true);
    EXPECT_TRUE(list.characterTableView()->isColumnHidden(ZNCheckListModel::TickColumn));
    EXPECT_EQ(list.characterTableView()->contextMenuPolicy(), Qt::NoContextMenu);
    list.setCharacters(characters, {characters[2], characters[4]});
    drainEvents();
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Mia", "Maxim"}));

    // Hiding a selected row by the search unticks it on the next turn.
    list.setSearchString(QStringLiteral("ax"));
    // The untick must happen before the search is cleared, while Mia's row is still hidden by
    // "ax".
    drainEvents();
    list.setSearchString(QString());
    drainEvents();
    // Mia's row is back, but its tick is not restored.
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Maxim"}));
    list.setSelectByTableRowSelection(false);
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Maxim"}));
}

TEST_F(CharacterList, RowSelectionModeScrollsTheFirstTickedRowToTheTop)
{
    // With 45 rows in a 200 pixel high list, there is enough overflow to scroll row 4 to the top.
    for (int i = 0; i < 40; ++i) {
        auto* c = f.context->insert<ZNCharacter>();
        // Numbers are padded to two digits and start at index 5, so characters[9] is "Extra 04".
        c->setName(QStringLiteral("Extra %1").arg(i, 2, 10, QLatin1Char('0')));
        characters.push_back(c);
    }
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(runUntil([&] { return list.isVisible(); }));
    drainEvents();
    list.setSelectByTableRowSelection(true);
    list.setCharacters(characters, {characters[4], characters[9]});
    drainEvents();
    QTableView* table = list.characterTableView();
    EXPECT_EQ(table->rowAt(0), 4);
    EXPECT_EQ(names(list.selectedCharacters()), (QStringList{"Maxim", "Extra 04"}));

    list.setCharacters(characters, {characters[0], characters[30]});
    drainEvents();
    // Row 0 was scrolled out of view by the first fill, so a new fill must also scroll back up.
    EXPECT_EQ(table->rowAt(0), 0);
}

TEST_F(CharacterList, TheSheetProceedsOnlyWithACharacter)
{
    ZNBasicCharacterSelectionSheetWindowController sheet(nullptr);
    // An empty flag list leaves every row unticked.
    sheet.characterSelectionViewController()->setCharactersWithSelectionList(characters, {});
    EXPECT_FALSE(sheet.proceedButton()->isEnabled());
    EXPECT_EQ(sheet.proceedButton()->toolTip(), QStringLiteral("No character selected"));
    // Ticks Adam through the model, with no call to the sheet, so the button has to follow the
    // change by itself.
    sheet.characterSelectionViewController()->model()->setData(
        sheet.characterSelectionViewController()->model()->index(1, ZNCheckListModel::TickColumn), Qt::Checked,
        Qt::CheckStateRole);
    EXPECT_TRUE(sheet.proceedButton()->isEnabled());
    EXPECT_EQ(sheet.proceedButton()->toolTip(), QStringLiteral("Proceed to next step with selected characters"));

    // open() has to return while the sheet is still up, or the click below would not be reached.
    sheet.open();
    sheet.proceedButton()->click();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_EQ(names(sheet.characterSelectionViewController()->selectedCharacters()), (QStringList{"Adam"}));
}

// For display, an inner line break becomes a space; the reverse trims only the ends and keeps
// inner breaks. Feeding a displayed name back therefore can't restore its line break.
TEST(CharacterNameTransformer, OneLineForDisplayTrimmedBothWays)
{
    EXPECT_EQ(ZNCharacterNameTransformer::transformedValue(QStringLiteral("  Old\nMan \n")), QStringLiteral("Old Man"));
    EXPECT_EQ(ZNCharacterNameTransformer::reverseTransformedValue(QStringLiteral(" Old\nMan\t")),
              QStringLiteral("Old\nMan"));
}

} // namespace
} // namespace zn::test
