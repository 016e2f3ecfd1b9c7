/*
 * Covers two language choosers: a table of tick marks with search, highlighting and menu commands,
 * and a list that yields a single template. The tick tests start from four languages with es and
 * fr ticked, run commands and compare the ticked codes, in part with the number of delegate calls.
 * One test puts the same picker behind the export sheet's check list interface. The last follows
 * the completion callback through choosing, creating and cancelling.
 */
#include "ScriptEditor/Pickers/ZNLanguageSelectionViewController.h"
#include "ScriptEditor/Pickers/ZNSingleLanguageSelectionViewController.h"

#include "MainWindow/ZNDataExportWindowController.h"
#include "Models/ModelTestSupport.h"

#include <QAction>
#include <QListWidget>
#include <QTableView>

namespace zn::test {
namespace {

// Counting the calls is enough to tell a silent change from an announced one.
class CountingDelegate : public ZNLanguageSelectionViewControllerDelegate {
public:
    void languageSelectionViewControllerSelectionDidChange(ZNLanguageSelectionViewController*) override { ++calls; }
    int calls = 0;
};

class LanguagePicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* code : {"en", "es", "de", "fr"})
            languages.push_back(f.language(QString::fromLatin1(code)));
        // The delegate is set before the languages, so a notification sent while filling would
        // show up in the count.
        picker.setDelegate(&delegate);
        picker.setLanguages(languages, {languages[1], languages[3]});
    }
    // Codes come in the order of the languages, not of ticking: fr, ticked before the others in
    // one test, is still listed last.
    QStringList ticked() const
    {
        QStringList out;
        for (const ZNLanguage* l : picker.selectedLanauges())
            out << l->code().value_or(QString());
        return out;
    }
    void selectRows(std::initializer_list<int> rows)
    {
        // Highlights whole rows across both columns. A highlight is separate from a tick, and each
        // call replaces the previous highlight.
        QItemSelection selection;
        for (int row : rows)
            selection.select(picker.model()->index(row, 0), picker.model()->index(row, 1));
        picker.languageTableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    ProjectFixture f;
    std::vector<ZNLanguage*> languages;
    CountingDelegate delegate;
    // Declared last and so destroyed first, while the delegate and the languages it was given
    // still exist.
    ZNLanguageSelectionViewController picker;
};

TEST_F(LanguagePicker, FillingIsSilentAndEveryCommandTells)
{
    EXPECT_EQ(ticked(), (QStringList{"es", "fr"}));
    EXPECT_EQ(delegate.calls, 0);
    ZNLanguage* stranger = f.language(QStringLiteral("ja"));
    picker.selectLanguages({stranger}); // no row: nothing changes, the owner is told all the same
    EXPECT_EQ(ticked(), (QStringList{"es", "fr"}));
    EXPECT_EQ(delegate.calls, 1);
    picker.deselectLanguages({languages[1]});
    EXPECT_EQ(ticked(), (QStringList{"fr"}));
    EXPECT_EQ(delegate.calls, 2);
}

TEST_F(LanguagePicker, VisibleCommandsSpareHiddenRowsOnlyHighlightedDoesNot)
{
    picker.setSearchString(QStringLiteral("e")); // en, es, de shown; fr hidden
    ASSERT_EQ(picker.model()->rowCount(), 3);
    // Of the three rows shown only es was ticked; fr is hidden by the search and keeps its tick.
    picker.deselectAllVisible();
    EXPECT_EQ(ticked(), (QStringList{"fr"}));
    // The three shown rows go from unticked to ticked. The hidden fr is not reversed, so all four
    // end up ticked.
    picker.reverseSelectionForVisible();
    EXPECT_EQ(ticked(), (QStringList{"en", "es", "de", "fr"}));

    // Row 0 is highlighted but the menu opens on row 2, so the command has to act on de and not on
    // en.
    selectRows({0});
    picker.popupMenuForClickedRow(2); // outside the selection: that row alone
    picker.selectOnlyHighlightedAction()->trigger();
    EXPECT_EQ(ticked(), (QStringList{"de"})); // the hidden French row unticked too

    picker.popupMenuForClickedRow(0); // inside the selection: the selection
    EXPECT_EQ(picker.highlighedLanguageIndexes(), (std::vector<int>{0}));
    picker.deselectAllLanguages();
    EXPECT_TRUE(ticked().isEmpty());
}

TEST_F(LanguagePicker, MenuItemsNeedVisibleOrHighlightedRows)
{
    picker.setSearchString(QStringLiteral("zz"));
    // The search matches no row and -1 stands for a click on none, so neither kind of command has
    // anything to act on.
    picker.popupMenuForClickedRow(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(picker.visibleAction(i)->isEnabled()) << i;
    EXPECT_FALSE(picker.selectHighlightedAction()->isEnabled());
    picker.setSearchString(QString());
    // Nothing is highlighted here, yet the clicked row alone is enough to enable the highlight
    // commands.
    picker.popupMenuForClickedRow(1);
    EXPECT_TRUE(picker.visibleAction(0)->isEnabled());
    EXPECT_TRUE(picker.selectHighlightedAction()->isEnabled());
}

TEST_F(LanguagePicker, TheExportSheetEmbedsThePickerOnceRegistered)
{
    ZNLanguageSelectionViewController::registerAsLanguageCheckList();
    QWidget parent;
    std::unique_ptr<ZNLanguageCheckList> list = ZNLanguageCheckList::make(&parent);
    // The registration outlasts this test unless withdrawn. Taking it back right after the list is
    // made leaves that list working and lets the last check below see the plain one.
    withdrawPart(kZNLanguageCheckListMaker);
    auto* embedded = qobject_cast<ZNLanguageSelectionViewController*>(list->widget());
    ASSERT_NE(embedded, nullptr);
    int changes = 0;
    // Set before the list is filled, so that filling counts as a silent change too.
    list->setTicksDidChange([&] { ++changes; });
    list->setLanguages(languages, {languages[0]});
    list->setTicked(languages[2], true); // the sheet's own change: not echoed
    EXPECT_EQ(list->tickedLanguages(), (std::vector<ZNLanguage*>{languages[0], languages[2]}));
    EXPECT_EQ(changes, 0);
    embedded->reverseSelectionForAllLanguages(); // the user's
    // The ticks were en and de, so the reversal leaves es and fr, announced with a single call.
    EXPECT_EQ(list->tickedLanguages(), (std::vector<ZNLanguage*>{languages[1], languages[3]}));
    EXPECT_EQ(changes, 1);
    // Without the registration the sheet keeps its plain list.
    EXPECT_EQ(qobject_cast<ZNLanguageSelectionViewController*>(ZNLanguageCheckList::make(&parent)->widget()), nullptr);
}

TEST(SingleLanguagePicker, FinishesWithTheChosenANewOrNoTemplate)
{
    ZNSingleLanguageSelectionViewController picker;
    // More than ten templates make row 3 and all[3] below valid.
    ASSERT_GT(picker.allPossibleLanguageTemplates().size(), 10);
    const auto& all = picker.allPossibleLanguageTemplates();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const ZNLanguageTemplate& a, const ZNLanguageTemplate& b) {
        return a.name() < b.name();
    }));
    // Each callback overwrites all three values, so the checks see the latest call alone.
    struct Outcome {
        bool finished = false;
        std::optional<ZNLanguageTemplate> language;
        bool isNew = false;
    } outcome;
    picker.setCompletionBlock([&](bool finished, const std::optional<ZNLanguageTemplate>& language, bool isNew) {
        outcome = {finished, language, isNew};
    });

    // Finishing without a choice differs from cancelling: both give no template, but only this one
    // reports finished as true.
    picker.selectLanauge(); // nothing chosen: finished, no template
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.language);

    picker.languageList()->setCurrentRow(3);
    picker.selectLanauge();
    ASSERT_TRUE(outcome.language);
    // Row 3 of the list must stand for index 3 of the sorted templates, so the two have to keep
    // the same order.
    EXPECT_EQ(outcome.language->code(), all[3].code());
    EXPECT_FALSE(outcome.isNew);

    picker.newLanauge();
    ASSERT_TRUE(outcome.language);
    EXPECT_EQ(outcome.language->code(), QStringLiteral("custom_lang_code"));
    EXPECT_TRUE(outcome.isNew);

    // The step before left finished true and a template set, so these checks cannot pass on stale
    // values.
    picker.cancelSelectLanauge();
    EXPECT_FALSE(outcome.finished);
    EXPECT_FALSE(outcome.language);
}

} // namespace
} // namespace zn::test
