/*
 * Checks how bracketed notes are found in dialogue, cut out of it, and how the list of enclosure
 * pairs behind this is kept. A detector handles one pair; a group applies several in order of
 * priority. The item list functions turn stored items into such a group, dropping pairs that are
 * off, repeated or unusable. Reordering rests on fractional order numbers, so that a moved item
 * can fit between two others without renumbering them.
 */
#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"

#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

// One text with what is left of it and the notes taken out. A note's key is its position in the
// remaining text, not in the original: in "Wait (beat), then go (off)!" the second note sits at
// 13, the place of the "!" in "Wait, then go!".
struct NoteCase {
    const char* text;
    const char* processed;
    ZNNotesDict notes;
};

TEST(NoteStringDetectorTest, TakesNotesOutOfTheText)
{
    // A note takes one of the blanks around it along, so no double space stays behind. In "Hi
    // (a)(b) there" both notes fall on position 3; a key holds one note, and the later "(b)" is
    // the one that remains. A note at the start has no word before it, so ". Go" keeps its full
    // stop.
    const NoteCase cases[] = {
        {"Hello (off) world", "Hello world", {{6, "(off)"}}},
        {"(a) Hello (b)", "Hello ", {{0, "(a)"}, {6, "(b)"}}},
        {"Hi (a)(b) there", "Hi there", {{3, "(b)"}}},
        {"Say ((quietly) now) go", "Say go", {{4, "((quietly) now)"}}},
        // Punctuation after a note closes up to the word before it.
        {"Hello there (laughs).", "Hello there.", {{11, "(laughs)"}}},
        {"Wait (beat), then go (off)!", "Wait, then go!", {{4, "(beat)"}, {13, "(off)"}}},
        {"Non (off)… oui", "Non… oui", {{3, "(off)"}}},
        {"(a). Go", ". Go", {{0, "(a)"}}},
    };
    // Without arguments a detector looks for round brackets and returns outermost pairs only.
    const ZNNoteStringDetector detector;
    for (const auto& c : cases) {
        ZNNotesDict notes;
        EXPECT_EQ(detector.processedStringFrom(QString::fromUtf8(c.text), &notes), QString::fromUtf8(c.processed))
            << c.text;
        EXPECT_EQ(notes, c.notes) << c.text;
    }
    const auto match = detector.matchesFromString(QStringLiteral("Hello (off) world"));
    ASSERT_EQ(match.size(), 1u);
    // Unlike the keys of the notes, a match's location counts in the original text, and its length
    // includes both brackets.
    EXPECT_EQ(match[0].location, 6);
    EXPECT_EQ(match[0].length, 5);
    // Notes are joined in order of position with a space; a null dictionary is allowed and gives
    // an empty string.
    const ZNNotesDict two{{0, "(a)"}, {6, "(b)"}};
    EXPECT_EQ(ZNNoteStringDetector::noteFromNotesDict(&two), QStringLiteral("(a) (b)"));
    EXPECT_EQ(ZNNoteStringDetector::noteFromNotesDict(nullptr), QString());
}

TEST(NoteStringDetectorTest, NestedPairsWithoutTopLevelOnlyComeInnerFirst)
{
    ZNNoteStringDetector detector;
    // With this off, the nested pair is reported as well, and it comes first because it closes
    // first.
    detector.setTopLevelOnly(false);
    const auto matches = detector.matchesFromString(QStringLiteral("Say ((quietly) now) go"));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].matchingString, QStringLiteral("(quietly)"));
    EXPECT_EQ(matches[1].matchingString, QStringLiteral("((quietly) now)"));
}

TEST(NoteStringDetectorTest, UnpairedOrBlankTextLeavesTheNotesAlone)
{
    const ZNNoteStringDetector detector;
    // The entry at 99 shows whether the dictionary was touched. When nothing is found it keeps its
    // old content, so a caller reusing one has to clear it. The text still comes back trimmed.
    const ZNNotesDict untouched{{99, "kept"}};
    for (const char* text : {"  a ) b ( c ", "  "}) {
        ZNNotesDict notes = untouched;
        EXPECT_EQ(detector.processedStringFrom(QString::fromUtf8(text), &notes), QString::fromUtf8(text).trimmed());
        EXPECT_EQ(notes, untouched) << text;
    }
}

TEST(NoteStringDetectorTest, SameOpenAndCloseAlternate)
{
    const ZNNoteStringDetector stars(QStringLiteral("*"), QStringLiteral("*"));
    // With the same sign on both sides, the first star opens and the second closes; the third
    // opens a pair that never closes and is not reported.
    const auto matches = stars.matchesFromString(QStringLiteral("a *b* c *d"));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].matchingString, QStringLiteral("*b*"));
    // Two characters never match as one enclosure.
    EXPECT_FALSE(
        ZNNoteStringDetector(QStringLiteral(" ["), QStringLiteral("]")).matchesExistInString(QStringLiteral("a [b]")));
}

TEST(NoteStringDetectorTest, EarlierPairsOfAGroupWin)
{
    const ZNNoteStringDetector round;
    const ZNNoteStringDetector square(QStringLiteral("["), QStringLiteral("]"));
    const QString text = QStringLiteral("x [a (b) c] y");
    ZNNotesDict notes;
    // The order of detectors decides overlaps. With round first, "(b)" is taken and the square
    // pair around it stays in the text. With square first, the whole "[a (b) c]" goes as one note.
    // The second call also replaces the notes left by the first.
    EXPECT_EQ(ZNNoteStringDetectorGroup({round, square}).processedStringFrom(text, &notes),
              QStringLiteral("x [a c] y"));
    EXPECT_EQ(notes, (ZNNotesDict{{5, "(b)"}}));
    EXPECT_EQ(ZNNoteStringDetectorGroup({square, round}).processedStringFrom(text, &notes), QStringLiteral("x y"));
    EXPECT_EQ(notes, (ZNNotesDict{{2, "[a (b) c]"}}));

    const ZNNoteStringDetectorGroup empty;
    // A group without detectors still trims, and accepts null for the notes.
    EXPECT_EQ(empty.processedStringFrom(QStringLiteral(" a (b) "), nullptr), QStringLiteral("a (b)"));
    EXPECT_EQ(empty.description(), QStringLiteral("..."));
    EXPECT_EQ(ZNNoteStringDetectorGroup({round, square}).description(), QStringLiteral("(), []"));
    EXPECT_FALSE(ZNNoteStringDetectorGroup({round, square}) == ZNNoteStringDetectorGroup({square, round}));
}

TEST(NoteStringDetectorTest, GroupMatchesAreSortedButKeepTheirOwnIndex)
{
    // Matches come back by position in the text, though square is listed first. The index counts
    // within the detector that found the match, so "[b]" has 0 again and "(c)" has 1.
    const ZNNoteStringDetectorGroup group(
        {ZNNoteStringDetector(QStringLiteral("["), QStringLiteral("]")), ZNNoteStringDetector()});
    const auto matches = group.matchesFromString(QStringLiteral("(a) [b] (c)"));
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].matchingString, QStringLiteral("(a)"));
    EXPECT_EQ(matches[0].index, 0u);
    EXPECT_EQ(matches[1].matchingString, QStringLiteral("[b]"));
    EXPECT_EQ(matches[1].index, 0u);
    EXPECT_EQ(matches[2].index, 1u);
}

// Gives each test an empty defaults file of its own. The directory is declared first because the
// file's path is built from it.
class NoteEnclosureListTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.ini"))};
};

// Starts from make() and fills in the rest; the tests below follow items by their uuid when
// positions and orders change.
ZNNoteStringDetectorItem item(const char* open, const char* close, double order, bool use = true)
{
    auto made = ZNNoteStringDetectorItem::make();
    made.open = QString::fromUtf8(open);
    made.close = QString::fromUtf8(close);
    made.order = order;
    made.use = use;
    return made;
}

TEST_F(NoteEnclosureListTest, StartsFromTheFactoryPairsThatAreOn)
{
    namespace L = ZNNoteStringDetectorItemList;
    const auto factory = L::defaultItems();
    ASSERT_FALSE(factory.empty());
    std::vector<ZNNoteStringDetector> expected;
    for (const auto& i : factory) {
        if (i.use)
            expected.emplace_back(i.open, i.close);
    }
    // With nothing stored, the group consists of the factory pairs that are on, in factory order.
    EXPECT_EQ(L::lastUsedNoteStringDetectors(m_defaults).noteStringDetectors(), expected);

    // A stored value that can't be read as JSON falls back to the factory list instead of leaving
    // the user with none.
    m_defaults.setString(kZNNoteStringDetectorConfigKey, QStringLiteral("not json"));
    EXPECT_EQ(L::lastUsedItems(m_defaults).size(), factory.size());
}

TEST_F(NoteEnclosureListTest, StoredListKeepsSwitchedOffItemsAndSkipsRepeatedPairs)
{
    namespace L = ZNNoteStringDetectorItemList;
    const ZNNoteStringDetectorItems items = {item("(", ")", 1), item("(", ")", 2), item("[", "]", 3, false),
                                             item(" <", "> ", 4)};
    ASSERT_TRUE(L::saveItems(items, m_defaults));
    const auto read = L::lastUsedItems(m_defaults);
    // Saving keeps the repeated and the switched-off item; they are dropped only when a group is
    // made from the list.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_FALSE(read[2].use);
    EXPECT_EQ(read[3].uuid, items[3].uuid);
    // Storing trims the blanks, which makes the pair usable.
    EXPECT_EQ(read[3].open, QStringLiteral("<"));
    // In the unsaved items " <" has two characters and can't match, so the pair works only after
    // saving has trimmed it.
    EXPECT_FALSE(L::groupFromItems(items).matchesExistInString(QStringLiteral("a <b> c")));
    EXPECT_EQ(L::groupFromItems(read).description(), QStringLiteral("(), <>"));
    EXPECT_TRUE(L::groupFromItems(read).matchesExistInString(QStringLiteral("a <b> c")));
}

TEST_F(NoteEnclosureListTest, JSONReading)
{
    namespace L = ZNNoteStringDetectorItemList;
    // No data at all gives no value, while broken JSON gives a value holding an empty list.
    // Callers have to tell the two apart.
    EXPECT_FALSE(L::itemsFromJSONData(QByteArray()).has_value());
    EXPECT_TRUE(L::itemsFromJSONData(QByteArray("[{")).value().empty());
    const auto items = L::itemsFromJSONData(QByteArray(R"json([{"open":"(","close":")"}])json")).value();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].use); // a missing flag reads as off
    EXPECT_EQ(items[0].order, 0.0);
}

TEST_F(NoteEnclosureListTest, NewItemsGoAfterTheLast)
{
    namespace L = ZNNoteStringDetectorItemList;
    EXPECT_EQ(L::newItemAfter({}).order, 1.0);
    // The new order is the highest one plus 1, not that of the last element: orders 3 and 1 give
    // 4.
    EXPECT_EQ(L::newItemAfter({item("(", ")", 3), item("[", "]", 1)}).order, 4.0);
    EXPECT_NE(L::newItemAfter({}).uuid, L::newItemAfter({}).uuid);
}

TEST_F(NoteEnclosureListTest, DroppedRowsTakeOrdersBetweenTheirNewNeighbours)
{
    namespace L = ZNNoteStringDetectorItemList;
    const ZNNoteStringDetectorItems sorted = {item("(", ")", 1), item("[", "]", 2), item("<", ">", 3),
                                              item("{", "}", 4)};
    // The target row counts in the list before the move. Row 3 dropped at 1 lands between orders 1
    // and 2 and gets 1.5.
    auto one = L::movedItems(sorted, {3}, 1);
    EXPECT_EQ(one[1].uuid, sorted[3].uuid);
    EXPECT_DOUBLE_EQ(one[1].order, 1.5);

    // Several rows share the gap evenly and keep their own sequence: two rows between 1 and 2 get
    // 1 1/3 and 1 2/3.
    auto two = L::movedItems(sorted, {2, 3}, 1);
    EXPECT_EQ(two[1].uuid, sorted[2].uuid);
    EXPECT_NEAR(two[1].order, 1.0 + 1.0 / 3.0, 1e-12);
    EXPECT_EQ(two[2].uuid, sorted[3].uuid);
    EXPECT_NEAR(two[2].order, 1.0 + 2.0 / 3.0, 1e-12);

    // At either end there is a neighbour on one side only. 4 is the list's size before the move,
    // so it means after the last row.
    auto first = L::movedItems(sorted, {2}, 0);
    EXPECT_EQ(first[0].uuid, sorted[2].uuid);
    auto last = L::movedItems(sorted, {0}, 4);
    EXPECT_EQ(last[3].uuid, sorted[0].uuid);
}

} // namespace
} // namespace zn
