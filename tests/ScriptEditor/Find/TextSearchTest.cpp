/*
 * Drives the search window over four lines of a small project and checks the filtered list, the
 * selection passed on to the host, and the replacing of text. Typing narrows the list, and the
 * replace actions then work on that list or on its selected row. Answers to alerts are queued
 * before the action that asks, and events are drained before results that arrive through the event
 * loop are read.
 */
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"

#include "Models/LineTestSupport.h"
#include "Platform/AlertService.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace zn::test {
namespace {

class RecordingHost : public ZNTextSearchHost {
public:
    void selectFilmedLines(const std::vector<ZNFilmedLine*>& lines) override { selected = lines; }
    std::vector<ZNFilmedLine*> selected;
};

// Four English lines, in time order.
class TextSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        ZNScene* scene = f.scene(0.0);
        const char* texts[] = {"The cat sat", "A Cat ran", "no animal here", "cat and cat"};
        for (int i = 0; i < 4; ++i) {
            ZNFilmedLine* line = f.line(scene, 10.0 * (i + 1), 3.0, english);
            // The word list and the counts are rebuilt after the text is set, so that all three
            // agree before the window reads the lines.
            line->currentlyDefaultSpokenLine()->setScriptText(QString::fromLatin1(texts[i]));
            line->currentlyDefaultSpokenLine()->updateWordList();
            line->currentlyDefaultSpokenLine()->refreshNumberOfWordsLetters();
            lines.push_back(line);
        }
        drainEvents();
        // Building the lines may leave undo actions behind. Clearing them lets a test conclude
        // from canUndo how many steps a replacement made.
        f.undo->removeAllActions();
        window.setZnDocument(this, f.context.get(), &host);
        window.prepare();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const ZNFilmedLine* line : lines)
            out << line->scriptText();
        return out;
    }
    QStringList listed() const
    {
        QStringList out;
        for (const ZNFilmedLine* line : window.listedLines())
            out << line->scriptText();
        return out;
    }
    void selectRow(int row) { window.filmedLineTableView()->selectRow(row); }

    ScopedMarkdown markdownOff{false};
    ScopedUserDefault caseInsensitive{QStringLiteral("zn_search_case_sensitive"), false};
    ScriptedAlertService* alerts = nullptr;
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    std::vector<ZNFilmedLine*> lines;
    // The host and the settings above are declared before the window, so they are destroyed after
    // it and stay valid for as long as it lives.
    RecordingHost host;
    ZNTextSearchWindowController window;
};

TEST_F(TextSearch, AnEmptySearchListsEveryLineAndReplacesNothing)
{
    EXPECT_EQ(listed().size(), 4);
    EXPECT_FALSE(window.replaceButton()->isEnabled());
    EXPECT_FALSE(window.replaceAllButton()->isEnabled());
    // replaceAll is called directly, past the disabled button, so the method itself must do
    // nothing for an empty search.
    window.replaceTextField()->setText(QStringLiteral("x"));
    window.replaceAll();
    drainEvents();
    EXPECT_EQ(texts(), (QStringList{"The cat sat", "A Cat ran", "no animal here", "cat and cat"}));
}

TEST_F(TextSearch, TheWindowOpensReadyToTypeTheSearch)
{
    // Focus is first moved to the table, so the check passes only if prepare brings it back to the
    // search field.
    window.filmedLineTableView()->setFocus();
    window.show();
    window.prepare();
    drainEvents();
    EXPECT_EQ(window.focusWidget(), window.searchField());
}

TEST_F(TextSearch, TypingFiltersInAnyCaseUnlessCaseMatters)
{
    window.setSearchText(QStringLiteral("cat"));
    EXPECT_EQ(listed(), (QStringList{"The cat sat", "A Cat ran", "cat and cat"}));
    EXPECT_TRUE(window.replaceAllButton()->isEnabled());
    {
        ScopedUserDefault sensitive(QStringLiteral("zn_search_case_sensitive"), true);
        // Changing the setting alone doesn't refilter in this test; the explicit update applies
        // it, and "A Cat ran" drops out.
        window.updateSearchField();
        EXPECT_EQ(listed(), (QStringList{"The cat sat", "cat and cat"}));
    }
    // Text that looks like a pattern is searched as it is.
    window.setSearchText(QStringLiteral("c.t"));
    // As a pattern "c.t" would match three of the lines; as plain text it matches none.
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(TextSearch, ChoosingALineSelectsItInTheEditors)
{
    window.setSearchText(QStringLiteral("animal"));
    selectRow(0);
    ASSERT_EQ(host.selected.size(), 1u);
    // Row 0 of the filtered list is the third line of the project, so rows must be resolved
    // through the list and not through the line order.
    EXPECT_EQ(host.selected.front(), lines[2]);
}

TEST_F(TextSearch, OneWordForOneReplacesAtOnceAllListedLinesInOneUndoStep)
{
    window.setSearchText(QStringLiteral("cat"));
    window.replaceTextField()->setText(QStringLiteral("dog"));
    window.replaceAll();
    drainEvents();
    // One word for one needs no question. The replacement is inserted as typed, so "Cat" also
    // becomes "dog", and both matches in the last line change. A single undo restores three lines
    // and leaves nothing more to undo.
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_EQ(texts(), (QStringList{"The dog sat", "A dog ran", "no animal here", "dog and dog"}));
    ASSERT_TRUE(f.undo->canUndo());
    f.undo->undo();
    drainEvents();
    EXPECT_EQ(texts(), (QStringList{"The cat sat", "A Cat ran", "no animal here", "cat and cat"}));
    EXPECT_FALSE(f.undo->canUndo());
    EXPECT_EQ(listed(), (QStringList{"The cat sat", "A Cat ran", "cat and cat"})); // listed again after the undo
}

TEST_F(TextSearch, TwoWordsForOneWarnFirst)
{
    window.setSearchText(QStringLiteral("cat"));
    window.replaceTextField()->setText(QStringLiteral("big dog"));
    // The queued number is an index into the alert's buttons: 1 is Cancel here, and 0 further down
    // is Replace. The second part uses replace, which changes only the selected row, so the other
    // matches keep their text.
    alerts->enqueue(1); // Cancel
    window.replaceAll();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Replace String"));
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Replace All", "Cancel"}));
    EXPECT_EQ(texts()[0], QStringLiteral("The cat sat"));

    selectRow(0);
    alerts->enqueue(0);
    window.replace();
    drainEvents();
    EXPECT_EQ(alerts->requests().back().buttons.first(), QStringLiteral("Replace"));
    EXPECT_EQ(texts(), (QStringList{"The big dog sat", "A Cat ran", "no animal here", "cat and cat"}));
}

TEST_F(TextSearch, ReplaceWithoutASelectedLineSaysSoAndChangesNothing)
{
    window.setSearchText(QStringLiteral("cat"));
    window.replaceTextField()->setText(QStringLiteral("dog"));
    // No row was selected after filtering, and replace doesn't fall back to the first match.
    window.replace();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Can't replace"));
    EXPECT_EQ(texts()[0], QStringLiteral("The cat sat"));
}

TEST_F(TextSearch, ALanguageChangeClearsTheSearch)
{
    window.setSearchText(QStringLiteral("cat"));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNDefaultLanguageDidChangeNotification"), this);
    drainEvents();
    EXPECT_TRUE(window.searchText().isEmpty());
    // Clearing the text must also refilter, so all four lines are listed again.
    EXPECT_EQ(listed().size(), 4);
}

TEST(TextSearchRowHeight, AtLeastOneRowAndGrowingWithWrappedText)
{
    // A width of 0 and an empty text both give the one-row height of 21. The 300 characters below
    // wrap more often at width 200 than at 800, so only the order of the two heights is checked,
    // not font-dependent values.
    EXPECT_EQ(ZNTextSearchWindowController::recommendedHeightOf(QStringLiteral("x"), 0, nullptr), 21);
    EXPECT_EQ(ZNTextSearchWindowController::recommendedHeightOf(QString(), 300, nullptr), 21);
    const QString longText = QStringLiteral("word ").repeated(60);
    EXPECT_GT(ZNTextSearchWindowController::recommendedHeightOf(longText, 200, nullptr),
              ZNTextSearchWindowController::recommendedHeightOf(longText, 800, nullptr));
}

} // namespace
} // namespace zn::test
