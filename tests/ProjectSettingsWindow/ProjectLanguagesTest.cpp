/*
 * Tests the project language tab: adding, searching, removing, changing the default, duplicating
 * scripts, drag and drop, and editing cells. One fixture begins with an empty project and adds
 * three languages through the tab; the other uses the fixture project with its script lines. Tests
 * act through the view controller or its table model, then compare snapshots of codes, flags and
 * scripts from the object context. Alerts go to a scripted service: answers are queued before the
 * action, and the requests are read after events have been drained.
 */
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ProjectFixture.h"
#include "ProjectSettingsWindow/ZNProjectLanguageTableModel.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "Support/TestUtil.h"

#include <QMimeData>
#include <QTableView>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Snapshot of one language by value, so it stays comparable after the language object is deleted
// or changed by undo.
struct Flags {
    QString code;
    bool isDefault;
    bool isSecondary;
    friend bool operator==(const Flags&, const Flags&) = default;
};

// Takes the languages in the order the context lists them, and that order counts when vectors are
// compared. Those marked deleted are skipped, so a snapshot taken right after a removal shows what
// remains. An unset flag reads as false and an unset code as an empty string.
std::vector<Flags> flagsOf(ObjectContext& context)
{
    std::vector<Flags> flags;
    for (const ZNLanguage* l : ZNLanguage::allProjectLanguagesInContext(&context)) {
        if (!l->isDeleted())
            flags.push_back(
                {l->code().value_or(QString()), l->isDefault().value_or(false), l->isSecondary().value_or(false)});
    }
    return flags;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, giving for
// example "en default" instead of raw bytes.
void PrintTo(const Flags& f, std::ostream* os)
{
    *os << f.code.toStdString() << (f.isDefault ? " default" : "") << (f.isSecondary ? " secondary" : "");
}

QString scriptOf(ZNFilmedLine* line, const ZNLanguage* language)
{
    for (const ZNSpokenLine* spoken : line->spokenLines()) {
        if (spoken->language() == language && !spoken->isDeleted())
            return spoken->scriptText();
    }
    return QStringLiteral("<none>");
}

class Languages : public ::testing::Test {
protected:
    // Derived fixtures call this before they create their controller, so the scripted alerts are
    // in place from its first action.
    void SetUp() override { alerts = installScriptedAlerts(); }

    ScriptedAlertService* alerts = nullptr;
};

// A project without languages that gets English, French and German from the picker.
class ThreeLanguages : public Languages {
protected:
    void SetUp() override
    {
        Languages::SetUp();
        context.setUndoManager(std::make_shared<ZNUndoManager>());
        context.insert<ZNProject>();
        tab = std::make_unique<ZNProjectLanguageViewController>(&context);
        for (const char* code : {"en", "fr", "de"})
            tab->languageTemplateSelected(ZNLanguageTemplate(QLatin1String(code)), false);
        // Listed by name: English, French, German.
        context.undoManager()->removeAllActions();
    }

    ObjectContext context{ZNProjectModel::sharedModel()};
    // Declared after the context, so it is destroyed first and the context it points to outlives
    // it.
    std::unique_ptr<ZNProjectLanguageViewController> tab;
};

TEST_F(ThreeLanguages, TheFirstAddedIsDefaultTheSecondSecondaryTheThirdNeither)
{
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"en", true, false}, {"fr", false, true}, {"de", false, false}}));
    EXPECT_EQ(ZNLanguage::exitingLanguageWithCode(QStringLiteral("de"), &context)->name(),
              ZNLanguageTemplate(QStringLiteral("de")).name());
}

TEST_F(ThreeLanguages, BlankLanguagesAndTakenCodesAreAddedOnce)
{
    // No template together with true asks for a blank language, which gets the code N/A; no
    // template with false is a cancelled picker.
    tab->languageTemplateSelected(std::nullopt, true);
    ZNLanguage* blank = ZNLanguage::exitingLanguageWithCode(QStringLiteral("N/A"), &context);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->name(), QStringLiteral("New Language"));
    EXPECT_FALSE(blank->isDefault().value_or(false));

    // The second blank and the second "fr" are both refused with an alert, in this order, while
    // the cancelled call raises none. That makes two requests, and four languages with the blank
    // added above.
    tab->languageTemplateSelected(std::nullopt, true);
    tab->languageTemplateSelected(ZNLanguageTemplate(QStringLiteral("fr")), false);
    tab->languageTemplateSelected(std::nullopt, false); // cancelled
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 2u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot add language"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("A language with code N/A already exists."));
    EXPECT_EQ(alerts->requests()[1].message, QStringLiteral("A language with code fr already exists."));
    EXPECT_EQ(flagsOf(context).size(), 4u);
}

TEST_F(ThreeLanguages, SearchMatchesNamesWithTheirCaseAndCodesWithout)
{
    struct Case {
        const char* text;
        QStringList codes;
    };
    // "FR" finds French by its code, but "english" fits neither the name English, where case
    // counts, nor the code en. "e" lists English through its code, while "E" drops French, whose
    // name has a small e and whose code has none.
    for (const Case& c : {Case{"FR", {"fr"}}, Case{"Fr", {"fr"}}, Case{"english", {}}, Case{"English", {"en"}},
                          Case{"e", {"en", "fr", "de"}}, Case{"E", {"en", "de"}}, Case{"", {"en", "fr", "de"}}}) {
        SCOPED_TRACE(c.text);
        tab->setSearchText(QLatin1String(c.text));
        QStringList listed;
        for (const ZNLanguage* l : tab->listedLanguages())
            listed << *l->code();
        EXPECT_EQ(listed, c.codes);
    }
}

// Removes rows and checks who inherits the default, which row ends up selected, and that one undo
// restores the languages with their flags.
TEST_F(ThreeLanguages, RemovingHandsTheDefaultOnAndOneUndoBringsAllBack)
{
    struct Case {
        const char* label;
        const char* defaultCode;
        QList<int> rows;
        std::vector<Flags> after;
        int selected;
    };
    // The selected row is counted in the shortened list. Removing row 0 leaves row 0 selected, now
    // French; removing the last row, 2, moves the selection back to row 1. When English and French
    // go together, German is left to take the default. An heir that was secondary loses that flag.
    const Case cases[] = {
        {"default at row 0", "en", {0}, {{"fr", true, false}, {"de", false, false}}, 0},
        {"default at row 2", "de", {2}, {{"en", false, false}, {"fr", true, false}}, 1},
        {"not the default", "en", {1}, {{"en", true, false}, {"de", false, false}}, 0},
        {"default and its heir", "en", {0, 1}, {{"de", true, false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The loop carries state from case to case, so each sets its own default first. The
        // snapshot comes after that change, and the undo below must return exactly here: setting
        // the default and removing rows have to be separate undo steps.
        const std::vector<Flags> before = [&] {
            tab->changeDefaultProjectLanguage(
                tab->model()->rowOf(ZNLanguage::exitingLanguageWithCode(QLatin1String(c.defaultCode), &context)));
            drainEvents();
            return flagsOf(context);
        }();
        tab->selectListedRows(c.rows);
        tab->removeSelectedProjectLanguage();
        EXPECT_EQ(flagsOf(context), c.after);
        const QModelIndexList selected = tab->tableView()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].row(), c.selected);
        drainEvents();
        context.undoManager()->undo();
        EXPECT_EQ(flagsOf(context), before);
    }
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(ThreeLanguages, EveryLanguageCannotGo)
{
    // Selecting all three rows would leave no language, so the removal is refused as a whole and
    // not carried out in part.
    tab->selectListedRows({0, 1, 2});
    tab->removeSelectedProjectLanguage();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Failed to delete"));
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("Can't remove all languages.\nThere must be at least one language."));
    EXPECT_EQ(flagsOf(context).size(), 3u);

    // Hidden by the search, a language still counts: removing every listed one leaves it.
    tab->setSearchText(QStringLiteral("E"));
    // The search "E" lists English and German, so rows 0 and 1 are these two and not English and
    // French. French survives, becomes the default and gives up its secondary flag.
    tab->selectListedRows({0, 1});
    tab->removeSelectedProjectLanguage();
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"fr", true, false}}));
}

TEST_F(ThreeLanguages, MakingTheSecondaryTheDefaultMovesTheSecondaryFlag)
{
    // English, the old default, receives the secondary flag in exchange, so the two flags never
    // meet on one language.
    tab->changeDefaultProjectLanguage(1); // French, the secondary
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"en", false, true}, {"fr", true, false}, {"de", false, false}}));
    tab->changeDefaultProjectLanguage(0); // English, now secondary: French at row 1 takes the flag
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"en", true, false}, {"fr", false, true}, {"de", false, false}}));
    // German was not secondary, so there is no flag to hand on: French stays secondary and English
    // ends with neither.
    tab->changeDefaultProjectLanguage(2);
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"en", false, false}, {"fr", false, true}, {"de", true, false}}));
    // A search that hides the old default still leaves one default.
    tab->setSearchText(QStringLiteral("English"));
    // Rows are those of the filtered list, so row 0 is English. German, the default until now, is
    // hidden by the search and must still lose its flag.
    tab->changeDefaultProjectLanguage(0);
    tab->setSearchText(QString());
    EXPECT_EQ(flagsOf(context), (std::vector<Flags>{{"en", true, false}, {"fr", false, true}, {"de", false, false}}));
    // Row 7 is past the end of the three rows; the call must leave the languages in place.
    tab->changeDefaultProjectLanguage(7);
    EXPECT_EQ(flagsOf(context).size(), 3u);
}

// The tab on the fixture project, whose languages already have scripts. The tab is declared after
// the project so that it is destroyed before the context it uses.
class FixtureLanguages : public Languages {
protected:
    void SetUp() override
    {
        Languages::SetUp();
        tab = std::make_unique<ZNProjectLanguageViewController>(&f.context);
        en = f.language("en_US");
        fr = f.language("fr");
        lines = f.project->sortedFilmedLinesWithoutFiltering();
    }

    QStringList scripts(const ZNLanguage* language)
    {
        QStringList texts;
        for (ZNFilmedLine* line : lines)
            texts << scriptOf(line, language);
        return texts;
    }

    ProjectFixture f;
    std::unique_ptr<ZNProjectLanguageViewController> tab;
    ZNLanguage* en = nullptr;
    ZNLanguage* fr = nullptr;
    std::vector<ZNFilmedLine*> lines;
};

TEST_F(FixtureLanguages, DuplicatingAfterConfirmingIsOneUndoStep)
{
    const QStringList english = scripts(en);
    const QStringList french = scripts(fr);
    // Pins the known source text, so the later comparisons can't succeed on empty lists.
    ASSERT_EQ(english, (QStringList{"Hello there", "General Kenobi", "The end"}));

    // The queued number is the index of the button to press, here 1 for Cancel and 0 for Duplicate
    // below. It has to be queued before the call that raises the alert.
    alerts->enqueue(1); // Cancel
    tab->duplicateSourceLanguage(en, fr);
    drainEvents();
    EXPECT_EQ(scripts(fr), french);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Duplicate language"));
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("The chosen language 'English (United States) (en_US)' will overwrite all existing script "
                             "lines in 'French (fr)'.\nAre you sure you want to continue?"));

    alerts->enqueue(0); // Duplicate
    tab->duplicateSourceLanguage(en, fr);
    drainEvents();
    EXPECT_EQ(scripts(fr), english);
    EXPECT_EQ(scripts(en), english);
    // All three French lines must come back with this one undo, so the overwriting can't be split
    // into a step per line.
    f.context.undoManager()->undo();
    EXPECT_EQ(scripts(fr), french);
}

TEST_F(FixtureLanguages, FrenchDroppedOnEnglishTakesItsPlace)
{
    // Copied as text now, because the English language object is deleted by the drop and its
    // scripts have to be found under French afterwards.
    const QStringList english = scripts(en);
    auto* data = new QMimeData;
    data->setData(QLatin1String(ZNProjectLanguageTableModel::kDnDLanaugeType),
                  fr->objectId().uriRepresentation().toUtf8());
    ZNProjectLanguageTableModel* model = tab->model();
    const QModelIndex englishRow = model->index(model->rowOf(en), 0);
    // Between rows is refused; on its own row nothing is asked.
    EXPECT_FALSE(model->canDropMimeData(data, Qt::CopyAction, 0, 0, QModelIndex()));
    model->dropMimeData(data, Qt::CopyAction, -1, 0, model->index(model->rowOf(fr), 0));
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());

    alerts->enqueue(0); // Proceed
    // False does not mean a refusal here: the question is put and the replacement made, with the
    // outcome checked after events have run.
    EXPECT_FALSE(model->dropMimeData(data, Qt::CopyAction, -1, 0, englishRow));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(
        alerts->requests()[0].message,
        QStringLiteral("The language English (United States) will be changed to French.\nAll script in French will "
                       "be lost. Do you really want to proceed?"));
    // French takes over the default flag from English, drops its own secondary flag and holds the
    // English script in place of its own.
    EXPECT_TRUE(en->isDeleted());
    EXPECT_EQ(flagsOf(f.context), (std::vector<Flags>{{"fr", true, false}}));
    EXPECT_EQ(scripts(fr), english);
    // Dropping does not pass ownership of the data to the model, so the test frees it.
    delete data;

    // The deletion of English and the moved flags are undone together.
    f.context.undoManager()->undo();
    EXPECT_EQ(flagsOf(f.context), (std::vector<Flags>{{"en_US", true, false}, {"fr", false, true}}));
}

TEST_F(FixtureLanguages, TracksDroppedOnARowTakeItsLanguage)
{
    ZNWaveFormData* track = f.project->mediaFile().front()->waveData().front();
    auto* data = new QMimeData;
    data->setData(QLatin1String(ZNProjectLanguageTableModel::kDnDWaveFormDataType),
                  track->objectId().uriRepresentation().toUtf8());
    ZNProjectLanguageTableModel* model = tab->model();
    // As with languages, a drop between rows is refused; only a drop on a row says which language
    // the tracks should get.
    EXPECT_FALSE(model->dropMimeData(data, Qt::LinkAction, 1, 0, QModelIndex()));
    EXPECT_TRUE(model->dropMimeData(data, Qt::LinkAction, -1, 0, model->index(model->rowOf(fr), 0)));
    EXPECT_EQ(track->language(), fr);
    delete data;
}

TEST_F(FixtureLanguages, ChangedLanguagesNamesTheDelimiterChangesOfOneShowing)
{
    // Japanese is added before additionalSetUp(), which starts a new round of recorded changes, so
    // adding a language can't account for the result below.
    tab->languageTemplateSelected(ZNLanguageTemplate(QStringLiteral("ja")), false);
    tab->additionalSetUp(); // the settings shown again
    ZNProjectLanguageTableModel* model = tab->model();
    ZNLanguage* japanese = f.language("ja");
    const int row = model->rowOf(japanese);
    model->setData(model->index(row, ZNProjectLanguageTableModel::UseDelimiterColumn), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(row, ZNProjectLanguageTableModel::DelimiterColumn), QStringLiteral("|"), Qt::EditRole);
    // A name is not a delimiter setting.
    model->setData(model->index(model->rowOf(fr), ZNProjectLanguageTableModel::NameColumn), QStringLiteral("Français"),
                   Qt::EditRole);
    // Two edits to the same language, its delimiter switch and the delimiter itself, give one
    // entry, "ja".
    EXPECT_EQ(tab->changedLanguages(), QStringList{"ja"});
    // Showing the settings again empties the list, so changes from an earlier showing are not
    // reported twice.
    tab->additionalSetUp();
    EXPECT_EQ(tab->changedLanguages(), QStringList{});
}

TEST_F(FixtureLanguages, CodesStayUniqueAndNamesNotEmpty)
{
    ZNProjectLanguageTableModel* model = tab->model();
    const int row = model->rowOf(fr);
    // Refused because English already has this code. A code of one space and an empty name are
    // refused too, and setData() reports this by returning false while the old code stays.
    EXPECT_FALSE(model->setData(model->index(row, ZNProjectLanguageTableModel::CodeColumn), QStringLiteral("en_US"),
                                Qt::EditRole));
    EXPECT_FALSE(
        model->setData(model->index(row, ZNProjectLanguageTableModel::CodeColumn), QStringLiteral(" "), Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(row, ZNProjectLanguageTableModel::NameColumn), QString(), Qt::EditRole));
    EXPECT_EQ(fr->code(), QStringLiteral("fr"));
    EXPECT_TRUE(model->setData(model->index(row, ZNProjectLanguageTableModel::CodeColumn), QStringLiteral("fr_CA"),
                               Qt::EditRole));
    EXPECT_EQ(fr->code(), QStringLiteral("fr_CA"));
}

} // namespace
} // namespace zn::test
