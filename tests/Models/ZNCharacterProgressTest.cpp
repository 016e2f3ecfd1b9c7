/*
 * Checks a character's progress figures on real model objects, in the two modes that one user
 * default selects. Letter mode sums the letters of all the character's lines and divides by 50,
 * while grouped mode joins consecutive lines of one scene into units and keeps a record for each.
 * The fixture starts every test in letter mode, and its helpers add scenes and lines to one shared
 * context. Letter figures are expected to follow a change at the next read; grouped records stay
 * as first read until a refresh, so the order of reads and changes matters in the grouped tests.
 */
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// User default that selects the mode: true groups lines into units, false counts letters. It lives
// outside the object context, so a new fixture alone does not reset it.
const QString kModeKey = QStringLiteral("zn_unit_line_per_script_line");

// A project with one default language; lines are made with a given number of letters and done
// state, spoken by a character.
class ZNCharacterProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        m_context.setUndoManager(std::make_shared<ZNUndoManager>());
        m_project = m_context.insert<ZNProject>();
        m_language = m_context.insert<ZNLanguage>();
        m_language->setCode(QStringLiteral("en"));
        m_language->setName(QStringLiteral("English"));
        // The only language is the default one, so the spoken lines made in it are those setDone()
        // reaches through currentlyDefaultSpokenLine().
        m_language->setIsDefault(true);
        setGrouped(false);
    }
    // Removes the key instead of storing false, so later tests in the same process find it unset.
    void TearDown() override { UserDefaults::standard().removeObject(kModeKey); }

    static void setGrouped(bool on) { UserDefaults::standard().setBool(kModeKey, on); }

    ZNCharacter* character(const QString& name)
    {
        auto* c = m_context.insert<ZNCharacter>();
        c->setName(name);
        return c;
    }

    ZNScene* scene(double start)
    {
        auto* s = m_context.insert<ZNScene>();
        s->setProject(m_project);
        s->setStart(start);
        return s;
    }

    // Builds a filmed line together with the one spoken line that carries its done state. The text
    // is a single run of the letter a, so its length is exactly the letter count and it holds no
    // spaces. The project's line list is reloaded after each insert, which lets a test read
    // figures right after the call.
    ZNFilmedLine* line(ZNScene* scene, double start, ZNCharacter* speaker, int letters, bool done)
    {
        auto* l = m_context.insert<ZNFilmedLine>();
        l->setParent(scene);
        l->setProject(m_project);
        l->setStart(start);
        l->setCharacter(speaker);
        auto* spoken = m_context.insert<ZNSpokenLine>();
        spoken->setParent(l);
        spoken->setProject(m_project);
        spoken->setLanguage(m_language);
        spoken->setStartOffset(0.0);
        spoken->setDuration(1.0);
        spoken->setDone(done);
        l->setScriptText(QString(letters, QLatin1Char('a')));
        m_project->reloadFilmedLines();
        return l;
    }

    // Needs a line that has a spoken line in the default language, because the result is used
    // without a null check; line() provides one.
    static void setDone(ZNFilmedLine* l, bool done) { l->currentlyDefaultSpokenLine()->setDone(done); }

    // The helpers return plain pointers to objects inserted here, and the tests never delete those
    // pointers themselves.
    ObjectContext m_context{ZNProjectModel::sharedModel()};
    ZNProject* m_project = nullptr;
    ZNLanguage* m_language = nullptr;
};

TEST_F(ZNCharacterProgressTest, CharacterWithoutLinesShowsNoProgressInEitherMode)
{
    auto* nobody = character(QStringLiteral("Nobody"));
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "letters");
        setGrouped(grouped);
        EXPECT_EQ(nobody->numberOfScriptLines(), 0u);
        // -1 marks a character without lines, which keeps it apart from 0, the value for lines of
        // which none is done.
        EXPECT_EQ(nobody->doneScriptLineProgress(), -1.0);
        EXPECT_EQ(nobody->doneScriptLineProgressInformation(), QStringLiteral("-/- (0.0%)"));
        EXPECT_EQ(nobody->doneWordProgressInformation(), QStringLiteral("-/- (0.0%)"));
        EXPECT_EQ(nobody->doneUnitLineProgressInformation(), QStringLiteral("-/- (0.0%)"));
        EXPECT_EQ(nobody->numberOfUnitLines(), 0.0);
        EXPECT_EQ(nobody->numberOfRemainingUnitLines(), 0.0);
    }
}

TEST_F(ZNCharacterProgressTest, LetterModeCountsAllTheCharactersLinesWhateverTheFilter)
{
    auto* anna = character(QStringLiteral("Anna"));
    auto* s1 = scene(0.0);
    auto* s2 = scene(100.0);
    line(s1, 1.0, anna, 60, true);
    auto* hidden = line(s2, 101.0, anna, 60, false);
    hidden->setFilteredIn(false); // filtered out and hidden lines still count
    hidden->setShow(false);
    // Ben's 500 letters would add ten unit lines to Anna's figures if the speaker were ignored.
    line(s1, 2.0, character(QStringLiteral("Ben")), 500, true);

    EXPECT_EQ(anna->numberOfLetters(), 120u);
    EXPECT_EQ(anna->numberOfDoneLetters(), 60u);
    EXPECT_EQ(anna->numberOfScriptLines(), 2u);
    EXPECT_EQ(anna->numberOfDoneScriptLines(), 1u);
    EXPECT_EQ(anna->doneScriptLineProgressInformation(), QStringLiteral("1/2 (50.0%)"));
    // 120 letters / 50 = 2.4, rounded up to 3 begun unit lines. The 60 done letters give 1.2,
    // rounded down to 1 completed, and the remaining 2 is the difference.
    EXPECT_EQ(anna->numberOfUnitLines(), 3.0);
    EXPECT_EQ(anna->numberOfDoneUnitLines(), 1.0);
    EXPECT_EQ(anna->numberOfRemainingUnitLines(), 2.0);
    // The percentage comes from letters, 60 of 120, and not from the 1/3 shown beside it.
    EXPECT_EQ(anna->doneUnitLineProgressInformation(), QStringLiteral("1/3 (50.00%)"));
    EXPECT_DOUBLE_EQ(anna->numberOfUnitLinesWithoutRounding(), 2.4);

    // Read again at every use: done now, the figures follow without a refresh.
    setDone(hidden, true);
    // All 120 letters are done, yet 2.4 still rounds down to 2 and leaves 1 remaining. Only the
    // text treats a fully done character as 3/3.
    EXPECT_EQ(anna->numberOfDoneUnitLines(), 2.0);
    EXPECT_EQ(anna->numberOfRemainingUnitLines(), 1.0);
    EXPECT_EQ(anna->doneUnitLineProgressInformation(), QStringLiteral("3/3 (100.00%)"));
    EXPECT_FALSE(anna->unitLineInfo().has_value()); // letter mode makes no records
}

TEST_F(ZNCharacterProgressTest, GroupedModeCountsUnitsOfConsecutiveLinesInOneScene)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    auto* b = character(QStringLiteral("B"));
    auto* s1 = scene(0.0);
    // Made out of order: grouping follows the script order (scene, then line start).
    line(s1, 4.0, a, 40, false);
    line(s1, 1.0, a, 30, true);
    line(s1, 3.0, b, 10, false);
    line(s1, 2.0, a, 30, true);

    // In script order the lines are A 30, A 30, B 10, A 40. B's line ends A's first unit, so A has
    // units of 60 and 40 letters: 2 + 1 unit lines.
    EXPECT_EQ(a->numberOfUnitLines(), 3.0);
    // The first unit is done to its last letter, so both of its begun unit lines count, although
    // 60 / 50 rounds down to 1.
    EXPECT_EQ(a->numberOfDoneUnitLines(), 2.0);
    EXPECT_EQ(a->numberOfRemainingUnitLines(), 1.0);
    // Here the percentage is that of unit lines, 2 of 3; by letters it would be 60 of 100.
    EXPECT_EQ(a->doneUnitLineProgressInformation(), QStringLiteral("2/3 (66.67%)"));
    ASSERT_TRUE(a->unitLineInfo().has_value());
    QStringList units;
    for (const auto& r : *a->unitLineInfo())
        units << r->description();
    // The figures in brackets are running totals over the units so far: the second unit has 1 unit
    // line of its own but shows 3 in total, 2 of them done.
    EXPECT_EQ(units, (QStringList{"2: 60/60 (2/2 lines)", "1: 0/40 (3/2 lines)"}));
    EXPECT_EQ(b->doneUnitLineProgressInformation(), QStringLiteral("0/1 (0.00%)"));

    // Switching the mode takes effect at the next read.
    setGrouped(false);
    EXPECT_EQ(a->numberOfDoneUnitLines(), 1.0); // 60 of 100 letters
}

TEST_F(ZNCharacterProgressTest, GroupedModeSplitsALastAndFirstLineOfTwoScenes)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    // Starts 5 and 11 make the two lines neighbours in script order with no other speaker between
    // them, so only the change of scene can split them.
    line(scene(0.0), 5.0, a, 30, false);
    line(scene(10.0), 11.0, a, 30, false);
    // One unit of 60 letters would be 2 unit lines; two units of 30 letters are 2 as well,
    // but each is a record of its own.
    ASSERT_EQ(a->numberOfUnitLines(), 2.0);
    ASSERT_TRUE(a->unitLineInfo());
    EXPECT_EQ(a->unitLineInfo()->size(), 2u);
    EXPECT_EQ(a->doneUnitLineProgressInformation(), QStringLiteral("0/2 (0.00%)"));
}

TEST_F(ZNCharacterProgressTest, RecordsAreKeptUntilTheNextRefresh)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    auto* s1 = scene(0.0);
    auto* first = line(s1, 1.0, a, 49, false);
    // This first read builds the records; without it the change below would already be part of
    // them.
    EXPECT_EQ(a->doneUnitLineProgressInformation(), QStringLiteral("0/1 (0.00%)"));

    setDone(first, true);
    // Until the refresh the figures disagree: one unit line in total, none done and none
    // remaining.
    EXPECT_EQ(a->numberOfDoneUnitLines(), 0.0); // still the records of the first read
    EXPECT_EQ(a->numberOfRemainingUnitLines(), 0.0); // taken line by line on every read

    QStringList announced;
    m_context.addObserver(a, QString(), [&announced](ManagedObject&, const QString& key, ChangePhase phase) {
        // One phase is enough, so that each key is listed once per change.
        if (phase == ChangePhase::Did)
            announced << key;
    });
    a->refreshNumberOfScriptLinesInfo();
    // The comparison covers order as well as content, so adding, dropping or moving an announced
    // key fails here.
    EXPECT_EQ(announced, (QStringList{"numberOfScriptLines", "numberOfRemainingScriptLines", "numberOfDoneScriptLines",
                                      "doneScriptLineProgressInformation", "doneScriptLineProgress",
                                      "numberOfUnitLines", "numberOfDoneUnitLines", "numberOfRemainingUnitLines",
                                      "doneUnitLineProgressInformation", "numberOfLetters", "numberOfWords",
                                      "numberOfRemainingWords", "doneWordProgressInformation"}));
    // 49 letters would round down to 0, but a fully done unit counts its begun unit line.
    EXPECT_EQ(a->numberOfDoneUnitLines(), 1.0);
    EXPECT_EQ(a->doneUnitLineProgressInformation(), QStringLiteral("1/1 (100.00%)"));
}

TEST_F(ZNCharacterProgressTest, RegroupingReusesTheRecordsWithoutCarryingTheirCounts)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    auto* s1 = scene(0.0);
    line(s1, 1.0, a, 80, true);
    a->updateLineUnitInfo();
    ASSERT_TRUE(a->unitLineInfo() && a->unitLineInfo()->size() == 1u);
    // Kept so that pointer equality after the second grouping shows the same record was used
    // again.
    const ZNCharacterUnitLineInfoPtr before = a->unitLineInfo()->front();

    a->updateLineUnitInfo();
    ASSERT_EQ(a->unitLineInfo()->size(), 1u);
    EXPECT_EQ(a->unitLineInfo()->front(), before);
    // Had the first grouping's counts been carried over, the letters would read 160/160.
    EXPECT_EQ(before->description(), QStringLiteral("2: 80/80 (2/2 lines)"));

    // A refresh lets go of the records first, so it groups into new ones.
    a->refreshNumberOfScriptLinesInfo();
    EXPECT_EQ(a->unitLineInfo()->size(), 1u);
    EXPECT_EQ(a->unitLineInfo()->front()->description(), QStringLiteral("2: 80/80 (2/2 lines)"));
}

TEST_F(ZNCharacterProgressTest, RefreshingAllCharactersRegroupsEach)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    auto* b = character(QStringLiteral("B"));
    auto* s1 = scene(0.0);
    auto* la = line(s1, 1.0, a, 50, false);
    auto* lb = line(s1, 2.0, b, 50, false);
    // Reading both characters builds their records while nothing is done, so the ones below can
    // only come from the refresh.
    EXPECT_EQ(a->numberOfDoneUnitLines() + b->numberOfDoneUnitLines(), 0.0);
    setDone(la, true);
    setDone(lb, true);
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(&m_context);
    EXPECT_EQ(a->numberOfDoneUnitLines(), 1.0);
    EXPECT_EQ(b->numberOfDoneUnitLines(), 1.0);
}

TEST_F(ZNCharacterProgressTest, ADeletedCharacterKeepsNoRecords)
{
    setGrouped(true);
    auto* a = character(QStringLiteral("A"));
    line(scene(0.0), 1.0, a, 120, false);
    // 120 letters make 3 unit lines, and this read leaves records behind for the deletion to
    // clear.
    EXPECT_EQ(a->numberOfUnitLines(), 3.0);
    ZNError error;
    ASSERT_TRUE(m_context.deleteObject(a, &error));
    EXPECT_EQ(a->numberOfUnitLines(), 0.0);
    EXPECT_EQ(a->doneUnitLineProgressInformation(), QStringLiteral("-/- (0.0%)"));
}

} // namespace
} // namespace zn::test
