/*
 * Checks how the data miner turns filmed lines into table rows: the cell texts per column and
 * language, the filters that drop lines, and the sort order. Each test gets a fresh context, the
 * four-line fixture and a miner of its own. rows() hands columns and sort descriptors to the miner
 * before it extracts, and texts() narrows that to a single column. Word counts are refreshed
 * before each test, since the tests both show them and sort by them.
 */
#include "ReportFixture.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/AdvancedReport/ZNScriptDataMiner.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Leaving filters out gives nullopt, which is not the same as an empty list: without filters every
// line passes, with an empty list none does.
ZNScriptDataColumn column(const char* name, const char* keyPath, const char* language = "",
                          std::optional<QVariantList> filters = std::nullopt)
{
    return {QString::fromUtf8(name), QString::fromUtf8(keyPath), QString::fromLatin1(language), std::move(filters)};
}

// The map form of a filter entry. The miner goes by the uuid: the entry named "x" with S-1 still
// selects the lines of the opening scene.
QVariantMap entry(const QString& name, const QString& uuid)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
}

class ReportDataMiner : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the document does when it loads a project.
        for (ZNFilmedLine* line : f.lines)
            line->refreshNumberOfWordsLetters();
    }
    // On a fresh miner an empty sort list leaves the default descriptor, by "order", in place, as
    // the first test checks.
    std::vector<QStringList> rows(const std::vector<ZNScriptDataColumn>& columns,
                                  const std::vector<SortDescriptor>& sorts = {})
    {
        miner.setColumns(columns);
        miner.setSortDescriptors(sorts);
        return miner.extractedScriptDataInArrayWithContext(&context);
    }
    // One column's texts, row by row.
    QStringList texts(const ZNScriptDataColumn& c, const std::vector<SortDescriptor>& sorts = {})
    {
        QStringList out;
        for (const QStringList& row : rows({c}, sorts))
            out.append(row.value(0));
        return out;
    }

    // Declaration order matters: f is built into context and holds bare pointers to its objects,
    // so context has to be constructed first.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ReportFixture f = buildReportFixture(context);
    ZNScriptDataMiner miner;
};

TEST_F(ReportDataMiner, RowsFollowTheColumnsInEachLanguage)
{
    const std::vector<QStringList> table =
        rows({column("Character", "character.name"), column("Lines (French)", "exportScriptText", "fr"),
              column("Lines (English)", "exportScriptText", "en"), column("Lines (German)", "exportScriptText", "de"),
              column("Comments", "note"), column("Line Number", "lineNumber"), column("Word Count", "numberOfWords"),
              column("Scene", "scene.exportScriptText")});
    // The counts include free-standing signs: "Who's <there> & why" is 4 words, the & being one.
    // The third line has no English text and still counts 1, from its French "Seulement". The
    // project has no German, so that column is empty throughout.
    const std::vector<QStringList> expected{
        {QStringLiteral("ANNA"), QStringLiteral("Bonjour"), QStringLiteral("Hello there"), QString(),
         QStringLiteral("mind the <gap> & \"run\""), QStringLiteral("1"), QStringLiteral("2"),
         QStringLiteral("Opening & <intro>")},
        {kTomName, QStringLiteral("Qui"), QStringLiteral("Who's <there> & why"), QString(), QString(),
         QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("Opening & <intro>")},
        {QStringLiteral("A/B\\C"), QStringLiteral("Seulement"), QString(), QString(), QString(), QStringLiteral("3"),
         QStringLiteral("1"), QStringLiteral("Opening & <intro>")},
        {QStringLiteral("ANNA"), QStringLiteral("Salut"), QStringLiteral("Bye"), QString(), QString(),
         QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("Opening & <intro>")},
    };
    // Stops at the shorter table, so a wrong row count fails the size check below instead of
    // reading past the end.
    for (std::size_t i = 0; i < expected.size() && i < table.size(); ++i)
        EXPECT_EQ(table[i].join(u'|').toStdString(), expected[i].join(u'|').toStdString());
    EXPECT_EQ(table.size(), expected.size());
    ASSERT_EQ(miner.sortDescriptors().size(), 1u) << "the default order is kept";
    EXPECT_EQ(miner.sortDescriptors()[0].keyPath, QStringLiteral("order"));

    EXPECT_EQ(rows({}), std::vector<QStringList>(4)) << "no columns: one empty row per line";
    EXPECT_TRUE(miner.extractedScriptDataInArrayWithContext(nullptr).empty());
}

TEST_F(ReportDataMiner, FiltersOfTheFirstCharacterAndSceneColumnsDecide)
{
    const QVariantList annaOnly{entry(QStringLiteral("ANNA"), QStringLiteral("C-0"))};
    // The marker works only as a bare text in the list, where it passes all 4 lines. Wrapped in a
    // map it is looked up like any entry and passes none.
    const QVariantMap allAsEntry = entry(kZNFilterAll, kZNFilterAll);
    // Counts are lines left out of four. With the unfiltered Actor column first, the filter of the
    // later Character column is ignored and all 4 stay. Scene and character filters combine: S-1
    // passes 4, C-2 leaves Tom's 1.
    const struct {
        std::vector<ZNScriptDataColumn> columns;
        qsizetype count;
    } cases[] = {
        {{column("Character", "character.name", "", annaOnly)}, 2},
        {{column("Character", "character.name", "", QVariantList{})}, 0},
        {{column("Actor", "character.actorName"), column("Character", "character.name", "", annaOnly)}, 4},
        {{column("Scene", "scene.exportScriptText", "", QVariantList{kZNFilterAll})}, 4},
        {{column("Scene", "scene.exportScriptText", "", QVariantList{allAsEntry})}, 0},
        {{column("Scene", "scene.exportScriptText", "",
                 QVariantList{entry(QStringLiteral("x"), QStringLiteral("S-2"))})},
         0},
        {{column("Scene", "scene.scriptText", "", QVariantList{entry(QStringLiteral("x"), QStringLiteral("S-1"))}),
          column("Character", "character.name", "", QVariantList{entry(QStringLiteral("T"), QStringLiteral("C-2"))})},
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qsizetype(rows(c.columns).size()), c.count) << c.columns.back().name.toStdString();
}

TEST_F(ReportDataMiner, SortsByNaturalValuesAndReadsOnlyKnownKeyPaths)
{
    // Mixed case and a number show that texts sort by character code: digits, then capitals, then
    // small letters.
    f.lines[0]->setCueNumber(QStringLiteral("b"));
    f.lines[1]->setCueNumber(QStringLiteral("B"));
    f.lines[2]->setCueNumber(QStringLiteral("a"));
    f.lines[3]->setCueNumber(QStringLiteral("10"));
    const ZNScriptDataColumn cue = column("Cue", "cueNumber");
    EXPECT_EQ(texts(cue, {{QStringLiteral("cueNumber"), true, {}}}),
              QStringList({QStringLiteral("10"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(texts(column("Line Number", "lineNumber"), {{QStringLiteral("numberOfWords"), false, {}}}),
              QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}))
        << "counts compare as numbers, ties keep the line order";
    EXPECT_EQ(texts(cue, {{QStringLiteral("startTimeCode"), false, {}}}),
              QStringList({QStringLiteral("10"), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b")}));

    // Key paths from a preset file are looked up, never evaluated.
    for (const char* path : {"project.name", "character.uuid", "managedObjectContext", "scene.project.name", ""})
        EXPECT_EQ(texts(column("X", path)), QStringList(4, QString())) << path;
    // An unknown sort key must not lose lines; only their number is checked, not their order.
    EXPECT_EQ(texts(cue, {{QStringLiteral("character.managedObjectContext"), true, {}}}).size(), 4);
    EXPECT_EQ(texts(column("Lines", "scriptText")).value(0), QStringLiteral("Hello there"))
        << "the older text column without a language reads the default language";

    // A note that cannot be decoded gives an empty cell and leaves the rest of the extraction
    // working.
    f.lines[0]->setNote(QByteArray("not an archived note"));
    EXPECT_EQ(texts(column("Comments", "note")).value(0), QString());
}

} // namespace
} // namespace zn::test
