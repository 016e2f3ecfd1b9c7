/*
 * Checks how the columns of a script table are recognised, first by the words in their headers and
 * then by their cells, and how languages and personal names are told. A test sets rows and header
 * hints on the detector, runs detectWithFramerate and reads recommendedColumns. That list starts
 * with an include column that is not in the table, so the table's first column is at index 1.
 * Fakes answer for language and names, so the detector's own decisions can be tested alone; the
 * real identifier and name heuristic have their own tests at the end.
 */
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"

#include <gtest/gtest.h>

#include <limits>

namespace zn {
namespace {

using K = ZNImportColumnType;
constexpr double kNoFrameRate = std::numeric_limits<double>::max();

// Answers the language a test gave a text, else "und".
class FakeIdentifier final : public ZNLanguageIdentifier {
public:
    // Matched by the whole text, so a cell that differs by one character from its entry gets the
    // fallback.
    std::map<QString, QString> languages;
    QString fallback = QStringLiteral("und");
    QString languageOf(const QString& text) const override
    {
        const auto it = languages.find(text);
        return it != languages.end() ? it->second : fallback;
    }
};

class FakeTagger final : public ZNPersonNameTagger {
public:
    QStringList names;
    bool isPersonName(const QString& text) const override { return names.contains(text); }
};

// Detector with its two fakes. They are held as shared pointers so that a test can still change
// their answers after the detector was built. The factory captures this, so a Fixture must stay
// where it was created and not be copied or moved.
struct Fixture {
    std::shared_ptr<FakeIdentifier> identifier = std::make_shared<FakeIdentifier>();
    std::shared_ptr<FakeTagger> tagger = std::make_shared<FakeTagger>();
    // One entry for each call of the factory, which shows when the detector asked for a new
    // tagger.
    QStringList taggerLanguages;
    ZNScriptColumnTypeDetector detector{identifier, [this](const QString& language) {
                                            taggerLanguages << language;
                                            return tagger;
                                        }};
    // Replaces the rows but leaves headerForHint alone, so a test can change either one and detect
    // again.
    void setRows(const std::vector<QStringList>& rows)
    {
        detector.dataRows.clear();
        for (const auto& cells : rows)
            detector.dataRows.push_back(std::make_shared<ZNScriptImportDataRow>(cells, 0, true));
    }
    std::vector<K> kinds() const
    {
        std::vector<K> list;
        for (const auto& c : detector.recommendedColumns())
            list.push_back(c.kind());
        return list;
    }
};

// With no rows at all, the header words alone decide. The result of detectWithFramerate tells
// whether they named something: "Foo, Bar" leaves both columns ignored and gives false. A kind may
// occur twice, as "Scene" and "Reel" both do, while "Reel ID" is kept apart as the scene's ID.
TEST(ColumnTypeDetectionTest, HeaderWordsGiveTheColumns)
{
    struct Case {
        QStringList header;
        std::vector<K> kinds;
        bool recognised;
    };
    const Case cases[] = {
        {{"Character", "Dialogue (FR)", "TC In", "TC Out"},
         {K::Include, K::Character, K::Script, K::TimecodeIn, K::TimecodeOut},
         true},
        {{"Scene", "Reel ID", "Reel", "Start", "End"},
         {K::Include, K::Scene, K::SceneID, K::Scene, K::TimecodeIn, K::TimecodeOut},
         true},
        {{"Foo", "Bar"}, {K::Include, K::Ignore, K::Ignore}, false},
        // A column numbering the lines is no script, however its header shortens "number".
        {{"Line Number", "Line No.", "Line #", "Line Nr.", "Line"},
         {K::Include, K::Ignore, K::Ignore, K::Ignore, K::Ignore, K::Script},
         true},
        {{QStringLiteral("TRADUÇÃO"), "Time Code Final", "Notes", "Character Name"},
         {K::Include, K::Script, K::TimecodeOut, K::Comments, K::Character},
         true},
        // The languages scripts are dubbed into, with their accents or without.
        {{QStringLiteral("N°"), QStringLiteral("Rôle"), QStringLiteral("TC Début"), "TC Fin", "Texte"},
         {K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script},
         true},
        {{QStringLiteral("Début"), "Fin", "Personnage", QStringLiteral("Réplique"), "Remarque"},
         {K::Include, K::TimecodeIn, K::TimecodeOut, K::Character, K::Script, K::Comments},
         true},
        {{"Rolle", "Anfang", "Ende", "Text", "Bemerkung"},
         {K::Include, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script, K::Comments},
         true},
        {{"Personaje", "Entrada", "Salida", "Texto"},
         {K::Include, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script},
         true},
        {{"Personaggio", "Inizio", "Fine", "Testo"},
         {K::Include, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script},
         true},
        // A plain "Timecode" is where lines start; the word after a time word says which end.
        {{"Timecode", "TCFin", "TC_OUT", "Time In"},
         {K::Include, K::TimecodeIn, K::TimecodeOut, K::TimecodeOut, K::TimecodeIn},
         true},
        // Words that merely begin with a hint word name nothing.
        {{"Intro", "Chapitre", "Endroit"}, {K::Include, K::Ignore, K::Ignore, K::Ignore}, false},
    };
    for (const auto& c : cases) {
        // A new detector for each header, so no case sees the columns of the one before.
        Fixture f;
        f.setRows({});
        f.detector.headerForHint = c.header;
        EXPECT_EQ(f.detector.detectWithFramerate(kNoFrameRate), c.recognised) << qPrintable(c.header.join(u','));
        EXPECT_EQ(f.kinds(), c.kinds) << qPrintable(c.header.join(u','));
    }
}

// A header the hint words do not know leaves its column to the cells; a second start column is
// where the lines end.
TEST(ColumnTypeDetectionTest, UnknownHeadersAreDecidedByTheirCellsAndASecondStartIsTheEnd)
{
    Fixture f;
    std::vector<QStringList> rows;
    // Row 0 is "1, ANNA, 10:00:00:00, 10:00:00:12" and a sentence. The names alternate between two
    // values, each end lies 12 frames after its start, and the sentences all differ, which gives
    // the cells enough to be told apart.
    for (int i = 0; i < 5; ++i)
        rows.push_back({QString::number(i + 1), i % 2 ? "PAUL" : "ANNA", QStringLiteral("10:00:0%1:00").arg(i),
                        QStringLiteral("10:00:0%1:12").arg(i),
                        QStringLiteral("Sentence number %1 of the dialogue.").arg(i)});
    f.setRows(rows);
    struct Case {
        QStringList header;
        std::vector<K> kinds;
    };
    const Case cases[] = {
        {{"Nr.", "Figura", "Zeit", "Schluss", "Sprechtext"},
         {K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script}},
        // Both time columns headed as starts.
        {{"#", "Character", "TC", "TC", "Dialogue"},
         {K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script}},
        // The cells add nothing the named columns already have.
        {{"#", "Character", "Start", "End", "Xyz"},
         {K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script}},
        {{"#", "Character", "Start", "End", "Dialogue"},
         {K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script}},
    };
    // The same detector runs for all the headers, so each run has to replace the earlier columns;
    // the whole list is compared and a leftover would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.join(u',').toStdString());
        f.detector.headerForHint = c.header;
        f.detector.detectWithFramerate(kNoFrameRate);
        EXPECT_EQ(f.kinds(), c.kinds);
    }
    // A name column beside a named character column stays out of it.
    f.detector.headerForHint = QStringList{"Foo", "Character", "Start", "End", "Dialogue"};
    // The first column holds a name in each row and its header says nothing, but the character
    // column is already named, so it stays ignored.
    f.setRows({{"PAUL", "ANNA", "10:00:00:00", "10:00:01:00", "Hello there, my friend."},
               {"PAUL", "ANNA", "10:00:02:00", "10:00:03:00", "Where are you going now?"},
               {"PAUL", "ANNA", "10:00:04:00", "10:00:05:00", "Wait for me at the door."}});
    f.detector.detectWithFramerate(kNoFrameRate);
    EXPECT_EQ(f.kinds(),
              (std::vector<K>{K::Include, K::Ignore, K::Character, K::TimecodeIn, K::TimecodeOut, K::Script}));
}

// A code and an English language name in brackets both lead to the same code. No brackets, or a
// word in them that is no language, gives nothing rather than a guess.
TEST(ColumnTypeDetectionTest, LanguageInAHeaderByCodeOrName)
{
    Fixture f;
    EXPECT_EQ(f.detector.possibleLanguageCodeIfExistsInHeaderString(QStringLiteral("dialogue (fr)")),
              QStringLiteral("fr"));
    EXPECT_EQ(f.detector.possibleLanguageCodeIfExistsInHeaderString(QStringLiteral("dialogue (french)")),
              QStringLiteral("fr"));
    EXPECT_EQ(f.detector.possibleLanguageCodeIfExistsInHeaderString(QStringLiteral("dialogue")), std::nullopt);
    EXPECT_EQ(f.detector.possibleLanguageCodeIfExistsInHeaderString(QStringLiteral("dialogue (zzzz)")), std::nullopt);
}

// Two known words are enough to take a row for a header. The last row is plain content, a name and
// a line, and has to be kept as data.
TEST(ColumnTypeDetectionTest, HeaderTest)
{
    Fixture f;
    EXPECT_TRUE(f.detector.hasPossibleHeaderWithRawRowData({"Name", "Line"}));
    EXPECT_TRUE(f.detector.hasPossibleHeaderWithRawRowData({"Scene", "Cue", "Notes"}));
    EXPECT_FALSE(f.detector.hasPossibleHeaderWithRawRowData({"Anna", "Hello"}));
}

// Two French cells against one English make the column French. The names beside them do not count,
// as the language is taken from the script column's own cells, found at index 2 behind the include
// and character columns.
TEST(ColumnTypeDetectionTest, ScriptColumnWithoutLanguageInItsHeaderTakesItsCellsMajority)
{
    Fixture f;
    f.identifier->languages = {{"Bonjour tout le monde", "fr"}, {"Comment allez-vous", "fr"}, {"Hello there", "en"}};
    f.setRows({{"Anna", "Bonjour tout le monde"}, {"Paul", "Comment allez-vous"}, {"Anna", "Hello there"}});
    f.detector.headerForHint = QStringList{"Character", "Dialogue"};
    f.detector.detectWithFramerate(kNoFrameRate);
    EXPECT_EQ(f.detector.recommendedColumns()[2].type->languageCode(), QStringLiteral("fr"));
}

TEST(ColumnTypeDetectionTest, TimeFormatOfTimeColumns)
{
    Fixture f;
    std::vector<QStringList> rows;
    // Gives 01:02:10 to 01:02:17 in the first column and full timecodes in the second.
    for (int i = 0; i < 8; ++i)
        rows.push_back({QStringLiteral("01:02:%1").arg(10 + i), QStringLiteral("00:00:0%1:00").arg(i)});
    rows.push_back({"02:03", "00:00:10:00"});
    rows.push_back({"02:04", "00:00:11:00"});
    f.setRows(rows);
    f.detector.headerForHint = QStringList{"Duration", "TC In"};
    f.detector.detectWithFramerate(kNoFrameRate);
    const auto& columns = f.detector.recommendedColumns();
    // Eight hh:mm:ss and two mm:ss cells: the mm:ss ones must still read as times.
    EXPECT_EQ(columns[1].type->timeFormatType(), ZNTimeFormatType::Mixed);
    ASSERT_TRUE(columns[1].timeConverter);
    EXPECT_EQ(columns[1].timeConverter->format(), ZNTimeFormatType::Mixed);
    EXPECT_EQ(columns[2].type->timeFormatType(), ZNTimeFormatType::Timecode);
    // Cells that already are timecodes need no conversion, so that column gets no converter.
    EXPECT_FALSE(columns[2].timeConverter);

    using F = ZNTimeFormatType;
    // Called directly with counts for each format. One odd cell in nine, 11 percent, is passed
    // over, while one in five, 20 percent, makes the column mixed, as do the two in ten above.
    // Without any counts the answer is Timecode.
    const auto best = &ZNScriptColumnTypeDetector::bestMatchingTimeFormatFromOccurenceDictionary;
    EXPECT_EQ(best({{F::HHMMSS, 8}}), F::HHMMSS);
    EXPECT_EQ(best({{F::HHMMSS, 8}, {F::MMSS, 1}}), F::HHMMSS);
    EXPECT_EQ(best({{F::MMSS, 4}, {F::HHMMSS, 1}}), F::Mixed);
    EXPECT_EQ(best({}), F::Timecode);
}

// A column with one clock format throughout needs a converter as well, and it has to carry the
// same format as the column's type, or the cells would be read differently from what was detected.
TEST(ColumnTypeDetectionTest, DurationColumnOfClockTimesGetsAConverter)
{
    Fixture f;
    f.setRows({{"00:00:02"}, {"00:00:03"}, {"00:00:04"}});
    f.detector.headerForHint = QStringList{"Duration"};
    f.detector.detectWithFramerate(kNoFrameRate);
    const auto& column = f.detector.recommendedColumns()[1];
    EXPECT_EQ(column.type->timeFormatType(), ZNTimeFormatType::HHMMSS);
    ASSERT_TRUE(column.timeConverter);
    EXPECT_EQ(column.timeConverter->format(), ZNTimeFormatType::HHMMSS);
}

// The region is cut off before codes are compared: fr_CA becomes fr, which is already set, so the
// tagger stays. pt_BR becomes pt, a real change, and the factory is called a second time.
TEST(ColumnTypeDetectionTest, LanguageCodeKeepsOnlyTheLanguage)
{
    Fixture f;
    f.detector.setLanguageCode(QStringLiteral("fr"));
    EXPECT_FALSE(f.detector.isPersonName(QStringLiteral("x")));
    f.detector.setLanguageCode(QStringLiteral("fr_CA"));
    EXPECT_FALSE(f.detector.isPersonName(QStringLiteral("x")));
    EXPECT_EQ(f.taggerLanguages, QStringList{"fr"}); // the tagger was kept
    f.detector.setLanguageCode(QStringLiteral("pt_BR"));
    EXPECT_EQ(f.detector.languageCode(), QStringLiteral("pt"));
    EXPECT_FALSE(f.detector.isPersonName(QStringLiteral("x")));
    EXPECT_EQ(f.taggerLanguages, (QStringList{"fr", "pt"}));
}

// Rows without cells and no header are not a failure: the result is true, unlike for a header
// whose words are all unknown.
TEST(ColumnTypeDetectionTest, NoHeaderAndNoCellsGiveOnlyTheIncludeColumn)
{
    Fixture f;
    f.setRows({{}, {}});
    EXPECT_TRUE(f.detector.detectWithFramerate(kNoFrameRate));
    EXPECT_EQ(f.kinds(), std::vector<K>{K::Include});
}

// Makes a table with a single column, one row for each value.
std::vector<QStringList> column(const QStringList& values)
{
    std::vector<QStringList> rows;
    for (const auto& v : values)
        rows.push_back({v});
    return rows;
}

// No header is set, so the cells alone decide. Values that come back again and again speak for a
// character column, even when the value is a sentence; differing sentences speak for a script. Ten
// names that never repeat are told by the tagger instead.
TEST(ColumnTypeDetectionTest, CellsTellCharacterAndScriptColumns)
{
    const QStringList sentences = {
        "Where were you last night?",          "I told you, I was at the office.",  "Nobody answered the phone.",
        "The line was down all evening long.", "Do you expect me to believe that?", "Believe what you want to.",
        "Then tell me who called at nine.",    "It was my sister, nobody else.",    "Your sister lives abroad now.",
        "She came back yesterday morning.",
    };
    const QString repeated = QStringLiteral("Twenty characters!!!");
    struct Case {
        const char* name;
        QStringList values;
        QStringList names; // what the fake tagger takes for personal names
        K kind;
    };
    QStringList pairs;
    QStringList repeats;
    for (int i = 0; i < 10; ++i) {
        pairs << (i % 2 ? "PAUL" : "ANNA");
        repeats << repeated;
    }
    // Nine repeated cells would make this a character column; the one cell of 130 characters
    // overrules them and makes it a script.
    QStringList longOne = repeats;
    longOne[3] = QString(130, u'x');
    // Two of the five cells begin with "Scene", which is enough to keep the column from being
    // taken for either kind.
    QStringList twoScenes = {"Scene 1", "Scene 2", "Hello there", "Good night", "Fine thanks"};
    const Case cases[] = {
        {"two names", pairs, {}, K::Character},
        {"sentences", sentences, {}, K::Script},
        {"one repeated sentence", repeats, {}, K::Character},
        {"a cell over 128 characters", longOne, {}, K::Script},
        {"two scene cells", twoScenes, {}, K::Ignore},
        {"tagged names",
         {"Anna Smith", "Paul", "Marie", "Jean", "Luc", "Eva", "Tom", "Zoe", "Max", "Ida"},
         {"Anna Smith", "Paul", "Marie", "Jean", "Luc", "Eva", "Tom", "Zoe", "Max", "Ida"},
         K::Character},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.tagger->names = c.names;
        f.setRows(column(c.values));
        f.detector.detectWithFramerate(kNoFrameRate);
        // The include column and the one under test; this is checked first because index 1 is read
        // next.
        ASSERT_EQ(f.kinds().size(), 2u) << c.name;
        EXPECT_EQ(f.kinds()[1], c.kind) << c.name;
    }
}

// The kind and the language are decided separately. With five English cells the column gets "en";
// with one English cell and four undetermined ones it is still a script but has no language.
TEST(ColumnTypeDetectionTest, ScriptColumnsTakeTheirCellsLanguage)
{
    const QStringList sentences = {
        "Where were you last night?",     "I told you, I was at the office.", "Nobody answered the phone.",
        "The line was down all evening.", "Do you expect me to believe it?",
    };
    Fixture f;
    for (const auto& s : sentences)
        f.identifier->languages[s] = QStringLiteral("en");
    f.setRows(column(sentences));
    f.detector.detectWithFramerate(kNoFrameRate);
    EXPECT_EQ(f.detector.recommendedColumns()[1].type->languageCode(), QStringLiteral("en"));

    Fixture undetermined;
    undetermined.identifier->languages[sentences[0]] = QStringLiteral("en");
    undetermined.setRows(column(sentences));
    undetermined.detector.detectWithFramerate(kNoFrameRate);
    EXPECT_EQ(undetermined.kinds()[1], K::Script);
    EXPECT_EQ(undetermined.detector.recommendedColumns()[1].type->languageCode(), std::nullopt);
}

// Cells are counted over the whole table, not just one column: the English text stands in the
// first column and still counts. "Anna" and "short", which the fake calls undetermined, are left
// out of the tally, and the hyphen in zh-Hant becomes an underscore. French wins with two.
TEST(ColumnTypeDetectionTest, MajorLanguageOfTheTable)
{
    Fixture f;
    f.identifier->languages = {{"Bonjour tout le monde", "fr"},
                               {"Comment allez-vous", "fr"},
                               {"Hello there you", "en"},
                               {"zh text longer", "zh-Hant"}};
    f.setRows(
        {{"Anna", "Bonjour tout le monde"}, {"Hello there you", "Comment allez-vous"}, {"zh text longer", "short"}});
    std::map<QString, int> tally;
    EXPECT_EQ(f.detector.majorLanguageCodes(&tally), QStringLiteral("fr"));
    EXPECT_EQ(tally, (std::map<QString, int>{{"en", 1}, {"fr", 2}, {"zh_Hant", 1}}));
}

// CLD2 answers "un" for an unknown language and the old code "iw" for Hebrew. Both are turned into
// the codes used here, and script subtags are joined with an underscore, so that codes from
// different sources compare equal.
TEST(LanguageIdentifierTest, CodesAreNormalised)
{
    EXPECT_EQ(ZNLanguageIdentifier::normalisedCode(QStringLiteral("un")), QStringLiteral("und"));
    EXPECT_EQ(ZNLanguageIdentifier::normalisedCode(QStringLiteral("iw")), QStringLiteral("he"));
    EXPECT_EQ(ZNLanguageIdentifier::normalisedCode(QStringLiteral("zh-Hant")), QStringLiteral("zh_Hant"));
}

// Uses the real identifier instead of the fake, with two sentences for each language, as short
// texts are hard to tell. Digits carry no language and have to come back as "und", not as a guess.
TEST(LanguageIdentifierTest, CLD2TellsCommonLanguages)
{
    const auto identifier = ZNLanguageIdentifier::standard();
    EXPECT_EQ(identifier->languageOf(
                  QStringLiteral("Where were you last night? I told you I was at the office all evening.")),
              QStringLiteral("en"));
    EXPECT_EQ(identifier->languageOf(
                  QStringLiteral("Où étais-tu hier soir ? Je t'ai dit que j'étais au bureau toute la soirée.")),
              QStringLiteral("fr"));
    EXPECT_EQ(identifier->languageOf(QStringLiteral("12345")), QStringLiteral("und"));
}

// A capital first letter is needed, as "anna" shows, but not enough: "Yes" and "The Doctor" are
// refused. Hyphens, apostrophes and a title such as "Dr." are accepted, while the name with digits
// and the one of six words are not.
TEST(PersonNameTaggerTest, Heuristic)
{
    const auto tagger = ZNPersonNameTagger::heuristic(QStringLiteral("en"));
    const std::pair<const char*, bool> cases[] = {
        {"Anna", true},           {"ANNA", true},         {"Mary-Jane O'Brien", true},
        {"Dr. John Smith", true}, {"Hello there", false}, {"Yes", false},
        {"The Doctor", false},    {"R2D2", false},        {"Anna Maria Luisa de Jesus Silva", false},
        {"anna", false},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(tagger->isPersonName(QString::fromUtf8(text)), name) << text;
}

} // namespace
} // namespace zn
