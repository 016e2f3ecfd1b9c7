/*
 * Tests the two models behind the report builder without a window: the chooser, which turns
 * double-clicks on a catalogue of categories into an ordered list of report columns, and the
 * preset list, which loads, numbers and saves report settings as files. Chooser tests build the
 * catalogue from a small project, toggle categories or single items by position, and check that
 * columns, table cells and the catalogue's enabled flags stay in step. Preset tests write archives
 * into a temporary folder, load them, and load again into a fresh list to see what a save really
 * left on disk.
 */
#include "ReportFixture.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/AdvancedReport/ZNAdvancedReportPresetList.h"
#include "Reports/AdvancedReport/ZNReportColumnChooser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

QStringList names(const std::vector<ZNScriptDataColumn>& columns)
{
    QStringList out;
    for (const ZNScriptDataColumn& column : columns)
        out.append(column.name);
    return out;
}

class ReportColumnChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A second scene of the same text and a character whose name holds the path separator.
        addScene(context, f.project, QStringLiteral("Opening & <intro>"), 200.0, QStringLiteral("S-3"));
        context.processPendingChanges();
        // Built once the extra scene is in, so that Scene offers three items.
        chooser.setDataCategories(ZNReportColumnChooser::buildReportDataCategories(&context));
    }
    // An unknown name is recorded as a failure and gives -1, so a misspelt title shows up by name.
    int categoryIndex(const char* name) const
    {
        const auto& categories = chooser.dataCategories();
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i].name == QString::fromUtf8(name))
                return int(i);
        ADD_FAILURE() << name;
        return -1;
    }
    const ZNScriptReportDataCategory& category(const char* name) const
    {
        return chooser.dataCategories()[std::size_t(categoryIndex(name))];
    }

    ObjectContext context{ZNProjectModel::sharedModel()};
    // Filled from context during member initialisation, so it must stay declared after context.
    ReportFixture f = buildReportFixture(context);
    ZNReportColumnChooser chooser;
};

TEST_F(ReportColumnChooser, CatalogueHoldsTheSixteenTitlesInOrderWithTheProjectsItems)
{
    QStringList titles;
    for (const ZNScriptReportDataCategory& c : chooser.dataCategories())
        titles.append(c.name);
    EXPECT_EQ(titles, QStringList({"Character", "Character Actor", "Character Description", "Character Gender",
                                   "Character Misc. Information", "Character Talent", "Comments", "Cue Number",
                                   "Duration", "Letter Count", "Line Number", "Lines", "Scene", "Timecode In",
                                   "Timecode Out", "Word Count"}));
    QStringList languages;
    // The catalogue marks the default language for the reader, while allNames() gives the bare
    // column names that filterWithName() looks up: French is item 1, an unknown language -1.
    for (const ZNScriptReportDataField& field : category("Lines").possibleSubFields)
        languages.append(field.name);
    EXPECT_EQ(languages, QStringList({QStringLiteral("English←Default"), QStringLiteral("French")}));
    EXPECT_EQ(category("Lines").allNames(), QStringList({"Lines (English)", "Lines (French)"}));
    EXPECT_EQ(category("Lines").filterWithName(QStringLiteral("Lines (French)")), 1);
    EXPECT_EQ(category("Lines").filterWithName(QStringLiteral("Lines (Klingon)")), -1);
    EXPECT_EQ(category("Character").possibleSubFields.at(1).name, QStringLiteral("A/B\\C"));
    EXPECT_EQ(category("Scene").possibleSubFields.size(), 3u);
    EXPECT_TRUE(category("Comments").possibleSubFields.empty());

    // An empty context still gives all sixteen categories, only with no items to choose.
    ObjectContext empty{ZNProjectModel::sharedModel()};
    const auto bare = ZNReportColumnChooser::buildReportDataCategories(&empty);
    EXPECT_EQ(bare.size(), 16u);
    EXPECT_TRUE(std::all_of(bare.cbegin(), bare.cend(), [](const auto& c) { return c.possibleSubFields.empty(); }));
}

TEST_F(ReportColumnChooser, DoubleClicksAddAndNarrowColumnsByPosition)
{
    const int character = categoryIndex("Character");
    // Without an item the whole category is chosen, which for Character switches on all three
    // characters.
    chooser.toggle(character);
    ASSERT_EQ(chooser.dataColumns.size(), 1u);
    EXPECT_EQ(chooser.dataColumns[0].numberOfActiveFilters(), 3);
    EXPECT_EQ(chooser.tableRowCount(), 3);
    EXPECT_EQ(chooser.tableCell(0, 1, {}), QStringLiteral("A/B\\C"));

    chooser.toggle(character, 1); // the name with a path separator: only that character
    EXPECT_TRUE(category("Character").enabled);
    EXPECT_EQ(chooser.dataColumns[0].filterUUIDs(), QStringList({"C-0", "C-2"}));
    chooser.toggle(character, 0);
    chooser.toggle(character, 2);
    EXPECT_TRUE(chooser.dataColumns.empty()) << "the last chosen character takes the column with it";
    EXPECT_FALSE(category("Character").enabled);

    const int scene = categoryIndex("Scene");
    chooser.toggle(scene);
    chooser.toggle(scene, 2); // two scenes of the same text are still two rows
    EXPECT_EQ(chooser.dataColumns[0].filterUUIDs(), QStringList({"S-1", "S-2"}));

    const int comments = categoryIndex("Comments");
    chooser.toggle(comments);
    // The arguments are column, then row. Comments has no items, so its first cell reads All and
    // the one below stays blank.
    EXPECT_EQ(chooser.tableCell(1, 0, {}), QStringLiteral("All"));
    EXPECT_EQ(chooser.tableCell(1, 1, {}), QString());
    // Scene is only partly chosen, yet toggling the category itself removes its column. Comments
    // alone then needs a single row.
    chooser.toggle(scene);
    EXPECT_EQ(chooser.tableRowCount(), 1);
    chooser.toggle(comments);
    EXPECT_TRUE(chooser.dataColumns.empty());
}

TEST_F(ReportColumnChooser, LinesColumnsFollowTheChosenLanguages)
{
    const int lines = categoryIndex("Lines");
    // A plain Lines column is bound to no language: its cell shows the language name passed in, or
    // Current when that is empty.
    chooser.toggle(lines);
    EXPECT_EQ(names(chooser.dataColumns), QStringList({"Lines"}));
    EXPECT_EQ(chooser.tableCell(0, 0, QStringLiteral("English")), QStringLiteral("English"));
    EXPECT_EQ(chooser.tableCell(0, 0, QString()), QStringLiteral("Current"));
    // The first language picked replaces the plain column, and the second adds a column of its
    // own, in the order picked.
    chooser.toggle(lines, 1);
    EXPECT_EQ(names(chooser.dataColumns), QStringList({"Lines (French)"}));
    EXPECT_EQ(chooser.dataColumns[0].languageCode, QStringLiteral("fr"));
    EXPECT_EQ(chooser.tableCell(0, 0, QStringLiteral("English")), QStringLiteral("French"));
    chooser.toggle(lines, 0);
    EXPECT_EQ(names(chooser.dataColumns), QStringList({"Lines (French)", "Lines (English)"}));
    // French goes, then English. With no language left the plain column comes back, unlike
    // Character, where the last item takes the column away.
    chooser.toggle(lines, 1);
    chooser.toggle(lines, 0);
    EXPECT_EQ(names(chooser.dataColumns), QStringList({"Lines"}));
    chooser.toggle(lines);
    EXPECT_TRUE(chooser.dataColumns.empty());
}

TEST_F(ReportColumnChooser, PresetColumnsAreMirroredAndMissingLanguagesReset)
{
    // Four stored cases: an empty filter list, a language the project lacks, a language given by
    // the column's name without its code, and a column that fits no category.
    chooser.dataColumns = {
        {QStringLiteral("Character"), QStringLiteral("character.name"), {}, QVariantList{}},
        {QStringLiteral("Lines (Klingon)"), QStringLiteral("exportScriptText"), QStringLiteral("tlh"), std::nullopt},
        {QStringLiteral("Lines (French)"), QStringLiteral("exportScriptText"), {}, std::nullopt},
        {QStringLiteral("Old text"), QStringLiteral("scene.scriptText"), {}, QVariantList{kZNFilterAll}}};
    chooser.syncUIFromDataColumns();
    EXPECT_EQ(chooser.dataColumns[0].numberOfActiveFilters(), 3) << "every character comes back chosen";
    EXPECT_TRUE(category("Character").possibleSubFields[2].enabled);
    EXPECT_EQ(chooser.dataColumns[2].languageCode, QStringLiteral("fr"));
    EXPECT_EQ(chooser.dataColumns[3].filters, QVariantList{kZNFilterAll}) << "no category: left as stored";
    ASSERT_EQ(chooser.missingLanguageColumns().size(), 1u);
    EXPECT_EQ(chooser.missingLanguageColumns()[0].name, QStringLiteral("Lines (Klingon)"));

    chooser.resetMissingLanguages();
    // Resetting drops both language columns, French included, and adds one plain Lines at the end.
    EXPECT_EQ(names(chooser.dataColumns), QStringList({"Character", "Old text", "Lines"}));
    EXPECT_TRUE(chooser.missingLanguageColumns().empty());

    chooser.selectAllColumns();
    // Fifteen categories give one column each and Lines one per language, 15 + 2 = 17, so the old
    // column and the plain Lines are gone.
    EXPECT_EQ(chooser.dataColumns.size(), 17u);
    EXPECT_TRUE(names(chooser.dataColumns).contains(QStringLiteral("Lines (English)")));
    EXPECT_FALSE(names(chooser.dataColumns).contains(QStringLiteral("Lines")));
    EXPECT_TRUE(category("Lines").possibleSubFields[1].enabled);
    chooser.removeAllColumns();
    EXPECT_TRUE(chooser.dataColumns.empty());
    EXPECT_FALSE(category("Lines").enabled);
}

TEST_F(ReportColumnChooser, SortKeysNamingNoColumnAreDropped)
{
    chooser.toggle(categoryIndex("Character"));
    chooser.toggle(categoryIndex("Cue Number"));
    // The second entry is the "-" of an unset pop-up and the third names a column that is not
    // chosen; both are removed from the list in place.
    std::vector<ZNReportSortKey> stored{{QStringLiteral("Cue Number"), QStringLiteral("cueNumber"), false},
                                        {QStringLiteral("-"), QStringLiteral("-"), true},
                                        {QStringLiteral("Gone"), QStringLiteral("note"), true},
                                        {QStringLiteral("Character"), QStringLiteral("character.name"), true}};
    // One index per pop-up: 0 is "-", then the columns in order, Character 1 and Cue Number 2. The
    // two kept keys fill the first pop-ups and the third stays at 0.
    EXPECT_EQ(chooser.updateSortKeys(stored), (std::array<int, 3>{2, 1, 0}));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].ascending, false) << "a kept key keeps its direction";

    chooser.toggle(categoryIndex("Cue Number"));
    EXPECT_EQ(chooser.updateSortKeys(stored), (std::array<int, 3>{1, 0, 0}));
    // The 0 in the middle is skipped, and the repeated 1 gives a second key for the same column.
    const std::vector<ZNReportSortKey> chosen = chooser.sortKeysFromPopUps({1, 0, 1});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].keypath, QStringLiteral("character.name"));
    EXPECT_EQ(chosen[0].ascending, true);
}

class ReportPresetList : public ::testing::Test {
protected:
    QString userFolder() const { return dir.filePath(QStringLiteral("user")); }
    // Lists every file and not just presets, sorted by name, so leftovers would show.
    QStringList userFiles() const
    {
        return QDir(userFolder()).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    }
    void write(const QString& folder, const QString& name, const ZNAdvancedReportBuildSetting& preset)
    {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(preset.archivedData());
    }
    static ZNAdvancedReportBuildSetting named(const char* name)
    {
        ZNAdvancedReportBuildSetting preset;
        preset.name = QString::fromUtf8(name);
        return preset;
    }
    QStringList listNames() const
    {
        QStringList out;
        for (const auto& preset : list.settings)
            out.append(preset.displayName());
        return out;
    }

    QTemporaryDir dir;
    ZNAdvancedReportPresetList list;
};

TEST_F(ReportPresetList, UserPresetsAreNumberedByPositionAndRewrittenSafely)
{
    // Three traps in one folder: b10 sorts before b9 as plain text, one extension is in capitals,
    // and notes.txt holds a real preset archive that must not load because of its extension.
    const QString builtIn = dir.filePath(QStringLiteral("builtin"));
    write(builtIn, QStringLiteral("b10.znpreset"), named("Ten"));
    write(builtIn, QStringLiteral("b9.ZNPRESET"), named("Nine"));
    write(builtIn, QStringLiteral("notes.txt"), named("Not a preset"));
    QDir().mkpath(userFolder());
    QFile broken(QDir(userFolder()).filePath(QStringLiteral("preset_00000009.znpreset")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an archive");
    broken.close();

    list.loadPresets(builtIn, userFolder(), nullptr);
    EXPECT_EQ(listNames(), QStringList({"* Nine", "* Ten"})) << "digits compare by value, extensions in any case";
    // The built-in presets take 0 and 1, so A and B are saved under 2 and 3.
    list.addNewPreset(QStringLiteral("A"), 0);
    list.addNewPreset(QStringLiteral("B"), std::nullopt);
    list.saveCustomPresets(userFolder());
    EXPECT_EQ(userFiles(),
              QStringList({"preset_00000002.znpreset", "preset_00000003.znpreset", "preset_00000009.znpreset"}))
        << "a file that failed to load is kept";

    ZNAdvancedReportPresetList again;
    again.loadPresets(builtIn, userFolder(), nullptr);
    ASSERT_EQ(again.settings.size(), 4u);
    EXPECT_EQ(again.settings[2].name, QStringLiteral("A"));
    EXPECT_EQ(again.settings[3].name, QStringLiteral("B"));
    EXPECT_FALSE(again.settings[2].predefinedDefault);

    // B moves up to index 2 and is saved over the file A had; 00000003 is removed, while the
    // damaged file stays.
    again.removePreset(2);
    again.saveCustomPresets(userFolder());
    EXPECT_EQ(userFiles(), QStringList({"preset_00000002.znpreset", "preset_00000009.znpreset"}));
    ZNAdvancedReportPresetList third;
    third.loadPresets(builtIn, userFolder(), nullptr);
    ASSERT_EQ(third.settings.size(), 3u);
    EXPECT_EQ(third.settings[2].name, QStringLiteral("B"));
}

TEST_F(ReportPresetList, TheApplicationsOwnPresetsLoadAndRevert)
{
    list.loadPresets(ZNAdvancedReportBuildSetting::predefinedPresetFolder(), QString(), nullptr);
    EXPECT_EQ(listNames(), QStringList({"* Cue List", "* Lines by Character"}));
    for (const ZNAdvancedReportBuildSetting& preset : list.settings) {
        EXPECT_TRUE(preset.includeHeader && preset.includeFooter && preset.exportAsCSV);
        EXPECT_TRUE(preset.canExport());
        EXPECT_FALSE(preset.sortDescriptors().empty());
    }
    // revertPreset() returns an alert when it refuses; nothing back means the emptied columns were
    // read again from the installed preset.
    list.settings[0].scriptDataColumns.clear();
    EXPECT_FALSE(list.revertPreset(0, nullptr));
    EXPECT_EQ(list.settings[0].scriptDataColumns.size(), 5u);
}

TEST_F(ReportPresetList, RefusedOperationsAlertAndChangeNothing)
{
    list.loadPresets(dir.filePath(QStringLiteral("none")), QString(), nullptr);
    EXPECT_EQ(listNames(), QStringList({"* New Preset", "* New Preset"})) << "two stand-ins when none is installed";
    EXPECT_EQ(list.alertForRemoving(0)->message, QStringLiteral("You cannot delete predefined presets."));
    // These two presets count as predefined but have no file behind them to revert to.
    EXPECT_EQ(list.revertPreset(0, nullptr)->message,
              QStringLiteral("You cannot revert from nowhere. This is an error."));
    const std::size_t added = list.addNewPreset(QStringLiteral("Mine"), 0);
    EXPECT_EQ(list.revertPreset(added, nullptr)->message, QStringLiteral("You cannot revert user defined preset."));
    // removePreset() refuses by itself too, even when the alert is not asked for first: the two
    // predefined presets and Mine are still three.
    list.removePreset(0);
    EXPECT_EQ(list.settings.size(), 3u);

    ZNAdvancedReportPresetList single;
    single.settings = {named("Only")};
    EXPECT_EQ(single.alertForRemoving(0)->message, QStringLiteral("You cannot delete the last preset."));

    const QString builtIn = dir.filePath(QStringLiteral("builtin"));
    ZNAdvancedReportBuildSetting original = named("Shipped");
    original.headerTitle = QStringLiteral("Original");
    write(builtIn, QStringLiteral("shipped.znpreset"), original);
    ZNAdvancedReportPresetList shipped;
    shipped.loadPresets(builtIn, QString(), nullptr);
    // Reverting reads the settings from the file again but keeps the name the preset has now.
    shipped.settings[0].headerTitle = QStringLiteral("Changed");
    shipped.settings[0].name = QStringLiteral("Renamed");
    EXPECT_FALSE(shipped.revertPreset(0, nullptr));
    EXPECT_EQ(shipped.settings[0].headerTitle, QStringLiteral("Original"));
    EXPECT_EQ(shipped.settings[0].name, QStringLiteral("Renamed"));
    // With the file gone there is nothing to read: the call returns an alert and leaves the
    // changed settings.
    QFile::remove(QDir(builtIn).filePath(QStringLiteral("shipped.znpreset")));
    shipped.settings[0].headerTitle = QStringLiteral("Changed");
    EXPECT_TRUE(shipped.revertPreset(0, nullptr));
    EXPECT_EQ(shipped.settings[0].headerTitle, QStringLiteral("Changed")) << "settings are not emptied";
}

} // namespace
} // namespace zn::test
