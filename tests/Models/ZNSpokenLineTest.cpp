/*
 * Exercises a cue's spoken lines: how their start and duration follow the cue and each other, how
 * their words are timed, named and sorted, and how lines are written to and read from
 * dictionaries. A word's start and duration are stored as fractions of its line, and a line's
 * start is its cue's start plus an offset, so most expected numbers convert between fractions and
 * seconds. Many tests build on one minimum rule: a line must be long enough for its shortest word
 * to last 0.0016 s, and never shorter than the separator asks. Some tests read the result through
 * a reopened project or a child context, to check what loading and copying do. The word separator
 * factory is shared by all tests, so the one that replaces its table puts the table back.
 */
#include "Support/LogCapture.h"
#include "LineTestSupport.h"
#include "Models/ZNModelNotifications.h"

#include "Common/WordSeparator/ZNWordSeparatorFactory.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <limits>

namespace zn::test {
namespace {

// Two words, the first of the given fraction of the line, set exactly.
void setShortestWordOf(ProjectFixture& f, ZNSpokenLine* l, double fraction)
{
    // The zero spans only bring the two words into being. Their fractions are then written
    // directly, so no conversion from seconds can round them.
    layWords(f, l, QStringLiteral("a b"), {{0.0, 0.0}, {0.0, 0.0}});
    const auto words = l->sortedWordList();
    words[0]->setNormalStart(0.0);
    words[0]->setNormalDuration(fraction);
    words[1]->setNormalStart(fraction);
    // The second word takes the rest of the line, so the first is the shortest only for fractions
    // up to 0.5.
    words[1]->setNormalDuration(1.0 - fraction);
}

// A cue at 10.0 s with an English default line and a German line, both 2.0 s.
class SpokenLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag makes English the default language, which is why the cue made with it has the
        // English line as its default line below.
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        german = blankSeparatedLanguage(f, QStringLiteral("de"), false);
        filmed = f.line(f.scene(0.0), 10.0, 2.0, english);
        line = filmed->currentlyDefaultSpokenLine();
        other = addSpokenLine(f, filmed, german, 2.0);
        // The German line starts at 10.5 s, so a test can tell a move of the cue from a move of
        // one line.
        other->setStartOffset(0.5);
        line->setAnchorStartTime(true);
        line->setAnchorDuration(true);
    }
    // The resulting minimum is 0.0016 s divided by the fraction: 0.0004 gives 4.0 s, 0.0016 gives
    // 1.0 s, and 0.5 gives 0.0032 s, which the separator's 0.03 s overrides.
    void setMinimumByShortestWord(double fraction) { setShortestWord(line, fraction); }
    void setShortestWord(ZNSpokenLine* l, double fraction) { setShortestWordOf(f, l, fraction); }

    // Declared before the project so that it is in force while the project is built and until
    // after it is destroyed. Tests that need markup put a second ScopedMarkdown in their own body.
    ScopedMarkdown markdownOff{false};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* german = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
    ZNSpokenLine* other = nullptr;
};

// An anchored line has no offset of its own: the new start goes to the cue, and the other lines
// move along because theirs are relative to it.
TEST_F(SpokenLines, AnchoredStartMovesTheWholeCue)
{
    line->setStart(12.0);
    EXPECT_DOUBLE_EQ(filmed->startTime(), 12.0);
    EXPECT_DOUBLE_EQ(line->startOffset().value(), 0.0);
    EXPECT_DOUBLE_EQ(other->startTime(), 12.5) << "the German line keeps its offset";
}

// Without the anchor the cue stays at 10.0 s and the difference, 12.0 - 10.0 = 2.0, becomes the
// line's offset. The German line must not notice.
TEST_F(SpokenLines, FreeStartOnlyChangesItsOffset)
{
    line->setAnchorStartTime(false);
    line->setStart(12.0);
    EXPECT_DOUBLE_EQ(filmed->startTime(), 10.0);
    EXPECT_DOUBLE_EQ(line->startOffset().value(), 2.0);
    EXPECT_DOUBLE_EQ(other->startTime(), 10.5);
}

TEST_F(SpokenLines, AnchoringDropsAStaleOffset)
{
    // The offset is planted behind the anchor's back. The start asked for next is the one the cue
    // already has, so a setter that returned early on "no change" would leave the line at 10.3 s.
    line->setStartOffset(0.3);
    line->setStart(10.0);
    EXPECT_DOUBLE_EQ(filmed->startTime(), 10.0);
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0);
}

TEST_F(SpokenLines, DurationNeverGoesBelowTheCuesMinimum)
{
    // Without a very short word the limit is the separator's 0.03 s. The request for 0.01 s is
    // raised to it, not refused.
    ASSERT_DOUBLE_EQ(filmed->minimumDuration(), 0.03);
    line->setDurationTime(0.01);
    EXPECT_DOUBLE_EQ(line->durationTime(), 0.03);
}

TEST_F(SpokenLines, AnchoredDurationsFollowTheDefaultLine)
{
    // setDuration writes one line's value as it is, so both lines are set by hand. setDurationTime
    // is the call that applies the minimum and the anchors.
    line->setDuration(1.5);
    other->setDuration(1.5);
    other->setDurationTime(2.0);
    EXPECT_DOUBLE_EQ(other->durationTime(), 1.5) << "taken back to the default line's";
    line->setDurationTime(2.0);
    EXPECT_DOUBLE_EQ(other->durationTime(), 2.0);
    // Once its anchor is off, the German line keeps the last duration it followed, 2.0 s, while
    // the default line goes on to 3.0 s.
    other->setAnchorDuration(false);
    line->setDurationTime(3.0);
    EXPECT_DOUBLE_EQ(other->durationTime(), 2.0);
}

// A fraction of 0.0004 needs 0.0016 / 0.0004 = 4.0 s. With no words left there is no shortest
// word, and only the separator's minimum counts.
TEST_F(SpokenLines, MinimumComesFromTheShortestWord)
{
    setMinimumByShortestWord(0.0004);
    EXPECT_NEAR(line->minimumDuration(), 4.0, 1e-9);
    // The separator's own minimum wins when it asks for more.
    setMinimumByShortestWord(0.5);
    EXPECT_NEAR(line->minimumDuration(), 0.03, 1e-12);
    line->removeAllWords();
    EXPECT_NEAR(line->minimumDuration(), 0.03, 1e-12);
}

// The minimum is kept between reads: whatever it follows from may change (an edit, a task's
// merge, another separator table) and the next read must see it.
struct TwoLanguageCue {
    // Sets up the same two lines as the fixture above, but as a plain object, so that the loop
    // below can build a fresh project for each case.
    TwoLanguageCue()
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        filmed = f.line(f.scene(0.0), 10.0, 2.0, english);
        line = filmed->currentlyDefaultSpokenLine();
        other = addSpokenLine(f, filmed, blankSeparatedLanguage(f, QStringLiteral("de"), false), 2.0);
    }
    ScopedMarkdown markdownOff{false};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
    ZNSpokenLine* other = nullptr;
};

// One row of the table: the state to start from, a single change, and the minimum that must be
// read after it.
struct MinimumChange {
    const char* what;
    double shortestWord; // of the line's two words before the change
    bool jointText; // a text whose word count depends on the separator
    std::function<void(TwoLanguageCue&)> change;
    // NaN marks rows whose value can only be asked of the factory once the change is done, because
    // the change alters the language code or the table itself.
    double expected; // NaN: the separator's minimum for the text and code after
};

// Builds a separator table with one entry per code, each entry holding just its language code. A
// code that is listed gets its words separated differently from one that is not.
QJsonArray tableListing(const QStringList& codes)
{
    QJsonArray table;
    for (const QString& code : codes)
        table.append(QJsonObject{{QStringLiteral("languageCode"), QJsonArray{code}}});
    return table;
}

// Each case reads the minimum, makes one change and reads again. A change that fails to drop the
// kept value shows up as the old number.
TEST(SpokenLineMinimum, FollowsEveryChangeOfWhatItIsWorkedOutFrom)
{
    ZNWordSeparatorFactory& factory = ZNWordSeparatorFactory::sharedWordSeparatorFactory();
    // The text has no blanks, so separating at blanks sees one long word. Its repetition makes the
    // minimum under the other separator differ clearly from 0.03 s.
    const QString joint = QStringLiteral("今日はとても良い天気ですね").repeated(6);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The numbers follow from 0.0016 s per word: 25 words need 25 × 0.0016 = 0.04 s, and a
    // shortest word of 0.0004 needs 4.0 s. Where that word leaves the line, the other one's 0.9996
    // needs far less than 0.03 s, so the separator's value returns. A line with no duration falls
    // back to 0.03 s too, although its short word is still there.
    const MinimumChange cases[] = {
        {"text", 0.5, false,
         [](TwoLanguageCue& t) { t.line->setScriptText(QStringLiteral("w ").repeated(25).trimmed()); }, 0.04},
        {"word duration", 0.5, false, [](TwoLanguageCue& t) { t.line->sortedWordList()[0]->setNormalDuration(0.0004); },
         4.0},
        {"word added", 0.5, false,
         [](TwoLanguageCue& t) {
             auto* w = t.f.context->insert<ZNWord>();
             // The fraction is set before the word joins the line, so it is the joining itself
             // that must renew the minimum: 0.0016 / 0.0008 = 2.0 s.
             w->setNormalDuration(0.0008);
             t.line->addWord(w);
         },
         2.0},
        {"word removed", 0.0004, false, [](TwoLanguageCue& t) { t.line->removeWord(t.line->sortedWordList()[0]); },
         0.03},
        {"word moved to another line", 0.0004, false,
         [](TwoLanguageCue& t) { t.line->sortedWordList()[0]->setSpokenLine(t.other); }, 0.03},
        {"word deleted", 0.0004, false,
         [](TwoLanguageCue& t) { ASSERT_TRUE(t.f.context->deleteObject(t.line->sortedWordList()[0], nullptr)); }, 0.03},
        {"no duration", 0.0004, false, [](TwoLanguageCue& t) { t.line->setDuration(0.0); }, 0.03},
        {"language", 0.5, true,
         [](TwoLanguageCue& t) { t.line->setLanguage(t.f.language(QStringLiteral("ja"), false)); }, nan},
        {"language code", 0.5, true, [](TwoLanguageCue& t) { t.english->setCode(QStringLiteral("ja")); }, nan},
        {"separator table", 0.5, true,
         [&factory](TwoLanguageCue&) {
             // Neither the line nor its language is touched here. Only the table now lists "en" as
             // well, and the line must still notice.
             factory.setLanguageDelimiterInfoSource([] {
                 return tableListing({QStringLiteral("ja"), QStringLiteral("en")});
             });
         },
         nan},
        {"a task's change merged", 0.5, false,
         [](TwoLanguageCue& t) {
             // The word is changed through its copy in a child context and reaches the project's
             // word by the merge in save(), not by a setter called on the original.
             auto child = t.f.context->createChildContext();
             auto* copy = static_cast<ZNWord*>(child->objectWithId(t.line->sortedWordList()[0]->objectId()));
             ASSERT_NE(copy, nullptr);
             copy->setNormalDuration(0.0004);
             ZNError error;
             ASSERT_TRUE(child->save(&error)) << error.message.toStdString();
         },
         4.0},
    };
    for (const MinimumChange& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the table that lists only "ja", so that the table case cannot
        // affect the cases after it.
        factory.setLanguageDelimiterInfoSource([] { return tableListing({QStringLiteral("ja")}); });
        TwoLanguageCue t;
        setShortestWordOf(t.f, t.line, c.shortestWord);
        if (c.jointText)
            t.line->setName(joint);
        // This read matters beyond its value: it makes the line keep a minimum that the change
        // then has to invalidate.
        const double before = t.line->minimumDuration();
        // A failed ASSERT inside a change returns from that change only, so the comparisons below
        // still run and report under the same trace.
        c.change(t);
        const double expected =
            std::isnan(c.expected)
                ? ZNWordSeparatorFactory::mininumTimeOfString(joint, t.line->wordTimingLanguageCode())
                : c.expected;
        // Were the old and new minimum equal, a stale value would pass the next check unseen.
        ASSERT_GT(std::abs(expected - before), 1e-6) << "the change must matter";
        EXPECT_NEAR(t.line->minimumDuration(), expected, 1e-9);
        // The cue must fit all its lines, so its minimum is the larger of the two lines' minimums
        // and has to follow the change as well.
        EXPECT_NEAR(t.filmed->minimumDuration(), std::max(expected, t.other->minimumDuration()), 1e-9);
    }
    // The factory outlives this test, so the regular table is installed again for the tests that
    // run later.
    ZNLanguage::installLanguageDelimiterInfo();
}

// One typed entry and its outcome. The message is null for accepted entries, where it is not read,
// and empty where any non-empty reason will do.
struct TimeCodeEntry {
    const char* field; // "duration" or "end"
    const char* text;
    bool accepted;
    const char* message;
};

// The limit itself is refused and one frame more is accepted. At 25 frames per second
// "00:00:01:01" is 1.04 s, and an end of "00:00:11:01" gives the same 1.04 s from the start at
// 10.0 s.
TEST_F(SpokenLines, TimeCodeEntryIsRefusedAtTheMinimumExactly)
{
    ScopedDocument shown(f);
    setMinimumByShortestWord(0.0016); // the shortest word may last 0.0016 s from 1.0 s on
    ASSERT_DOUBLE_EQ(filmed->minimumDuration(), 1.0);
    const TimeCodeEntry cases[] = {
        {"duration", "00:00:01:00", false, "Duration is too small."},
        {"duration", "00:00:01:01", true, nullptr},
        {"end", "00:00:11:00", false, "Duration becomes too small."},
        {"end", "00:00:11:01", true, nullptr},
        {"duration", "nonsense", false, ""},
    };
    for (const TimeCodeEntry& c : cases) {
        SCOPED_TRACE(c.text);
        // Each entry starts from 2.0 s again, so a refused one can be seen to leave the duration
        // alone. This comes before the recorder is made, which keeps anything it posts out of the
        // count.
        line->setDuration(2.0);
        NotificationRecorder recorder({QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification),
                                       QString::fromLatin1(kZNRefreshUserInterfaceNotification)});
        // The field is a plain C string; wrapping it in a QByteArray compares the characters, not
        // the pointers.
        if (QByteArray(c.field) == "end")
            line->setEndTimeCode(QString::fromLatin1(c.text));
        else
            line->setDurationTimeCode(QString::fromLatin1(c.text));
        // One notification exactly: a refused entry must not also ask for a refresh, nor an
        // accepted one report an error. The check also guards the front() below.
        ASSERT_EQ(recorder.received.size(), 1u);
        const Notification& n = recorder.received.front();
        if (c.accepted) {
            EXPECT_EQ(n.name, QString::fromLatin1(kZNRefreshUserInterfaceNotification));
            EXPECT_EQ(n.sender, shown.document.notificationObject());
            EXPECT_EQ(n.userInfo.value(QStringLiteral("reason")).toString(), QStringLiteral("tcinput"));
            EXPECT_NEAR(line->durationTime(), 1.04, 1e-9);
        } else {
            EXPECT_EQ(n.name, QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification));
            EXPECT_EQ(n.sender, f.project);
            const QString message = n.userInfo.value(QStringLiteral("message")).toString();
            // Reached for refused entries only, whose message is never null, so it may be
            // dereferenced.
            if (*c.message) {
                EXPECT_EQ(message, QString::fromLatin1(c.message));
            } else {
                EXPECT_FALSE(message.isEmpty()) << "the parser's reason";
            }
            EXPECT_DOUBLE_EQ(line->durationTime(), 2.0);
        }
    }
}

// The English line is anchored, so typing its start moves the cue. The end text then has to be
// 12.0 + 2.0 = 14.0 s, although it was worked out before as 12.0 s.
TEST_F(SpokenLines, StartTimeCodeMovesTheLineAndTheTextsFollowNextTurn)
{
    line->forceUpdateTimeCode();
    EXPECT_EQ(line->startTimeCode(), QStringLiteral("00:00:10:00"));
    line->setStartTimeCode(QStringLiteral("00:00:12:00"));
    EXPECT_DOUBLE_EQ(filmed->startTime(), 12.0);
    EXPECT_EQ(line->endTimeCode(), QStringLiteral("00:00:14:00"));
}

// The texts are kept while their times stay; every input of the text must still count, read
// without a refresh before.
TEST_F(SpokenLines, TimeCodeTextsFollowEveryChangeOfTimeAndFormat)
{
    // The cases build on each other: each change applies to the state the previous one left, so
    // their order cannot be altered without new expected texts.
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* start;
        const char* end;
        const char* duration;
    };
    ZNProject* project = f.project;
    // 10.4 s is frame 10 of its second at 25 frames per second and frame 12 at 30. In feet of 16
    // frames, 10.4 s × 30 = 312 frames = 19 × 16 + 8, hence "19+08"; the end at 13.4 s is 402
    // frames, "25+02", and 3.0 s is 90 frames, "5+10".
    const Case cases[] = {
        {"as made", [] {}, "00:00:10:00", "00:00:12:00", "00:00:02:00"},
        {"read again unchanged", [] {}, "00:00:10:00", "00:00:12:00", "00:00:02:00"},
        {"moved", [this] { filmed->setStartTime(10.4); }, "00:00:10:10", "00:00:12:10", "00:00:02:00"},
        {"lengthened", [this] { line->setDuration(3.0); }, "00:00:10:10", "00:00:13:10", "00:00:03:00"},
        {"another frame rate",
         [project] {
             // The reload call follows the setter here and in the next case, so that the new
             // format is taken up before the texts are read.
             project->setMasterFrameRate(30.0f);
             project->needsToReloadTimeCodeOption();
         },
         "00:00:10:12", "00:00:13:12", "00:00:03:00"},
        {"feet and frames",
         [project] {
             project->setMasterAsFeetAndFrames(true);
             project->needsToReloadTimeCodeOption();
         },
         "19+08", "25+02", "5+10"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        c.change();
        // Every other case the duration first: it is formatted apart from the start and end.
        if (i % 2) {
            // With this order the duration text cannot rely on a refresh set off by reading the
            // start. It is read once more at the end to show that the order makes no difference.
            EXPECT_EQ(line->durationTimeCode(), QString::fromLatin1(c.duration)) << c.what;
        }
        EXPECT_EQ(line->startTimeCode(), QString::fromLatin1(c.start)) << c.what;
        EXPECT_EQ(line->endTimeCode(), QString::fromLatin1(c.end)) << c.what;
        EXPECT_EQ(line->durationTimeCode(), QString::fromLatin1(c.duration)) << c.what;
    }
}

// The blank text becomes "*", which still gives the line one word to time, and the 0.05 s asked
// for is raised to 0.1 s. Both anchors are on from the beginning.
TEST_F(SpokenLines, FactoriesGiveTheFirstLineAtLeastATenthOfASecond)
{
    auto* cue = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, f.scene(0.0), 5.0, QString());
    ZNSpokenLine* first = ZNSpokenLine::spokenLine(QStringLiteral("  "), cue, 0.05, english, true);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->durationTime(), 0.1);
    EXPECT_EQ(first->scriptText(), QStringLiteral("*"));
    EXPECT_TRUE(first->anchorStartTime().value());
    EXPECT_TRUE(first->anchorDuration().value());
    ASSERT_EQ(first->sortedWordList().size(), 1u);

    // A line of the default language made later lasts at least the cue's minimum (0.5 s from
    // the first line's shortest word); the anchored first line follows it.
    first->setLanguage(german);
    // 0.0016 / 0.0032 = 0.5 s, so the cue's minimum is now well above the 0.05 s asked for the
    // second line.
    setShortestWord(first, 0.0032);
    ASSERT_DOUBLE_EQ(cue->minimumDuration(), 0.5);
    ZNSpokenLine* second = ZNSpokenLine::spokenLine(QStringLiteral("x"), cue, 0.05, english);
    ASSERT_NE(second, nullptr);
    // The first line was moved to German, which leaves the default language free for the new line
    // to take over as the cue's default.
    EXPECT_EQ(cue->currentlyDefaultSpokenLine(), second);
    EXPECT_DOUBLE_EQ(second->durationTime(), 0.5);
    EXPECT_DOUBLE_EQ(first->durationTime(), 0.5);

    // Without a cue or a language no line is made: the factory returns null and logs a reason for
    // each.
    LogCapture log;
    EXPECT_EQ(ZNSpokenLine::spokenLine(QStringLiteral("x"), nullptr, 1.0, english), nullptr);
    EXPECT_EQ(ZNSpokenLine::spokenLine(QStringLiteral("x"), cue, 1.0, nullptr), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot add a spoken line without its parent filmed line.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot add a spoken line without language.")));
}

// Indexes 1 to 4 stand for the four stored words; 0 is the answer for no position and for text
// that is not recognised, such as "Bottom" with a capital.
TEST_F(SpokenLines, ScreenPositionIsAPrefixTestWithLetterCase)
{
    const struct {
        const char* stored;
        qint64 index;
    } cases[] = {{"top", 1}, {"bottom", 2}, {"Bottom", 0}, {"left", 3}, {"right", 4}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        line->setScreenPosition(QString::fromLatin1(c.stored));
        EXPECT_EQ(line->indexOfScreenPosition(), c.index);
    }
    for (qint64 index : {0, 5, -1}) {
        // A valid position is set first so that there is something to clear. An index outside 1 to
        // 4 empties the value; it does not keep the old one.
        line->setIndexOfScreenPosition(2);
        line->setIndexOfScreenPosition(index);
        EXPECT_FALSE(line->screenPosition().has_value()) << index;
    }
}

// A task's copy starts with what the project worked out for its lines (the words' visible
// texts, the time codes); a line whose words are out of step with their names (renamed and not
// prepared since) is prepared again in the copy.
TEST_F(SpokenLines, ATasksCopyStartsWithWhatTheProjectWorkedOutForItsLines)
{
    layWords(f, line, QStringLiteral("one two"), {{10.0, 11.0}, {11.0, 12.0}});
    layWords(f, other, QStringLiteral("eins zwei"), {{10.5, 11.5}, {11.5, 12.5}});
    // Visible texts, time codes and letter counts are all worked out in the project before the
    // child context is made, since the copy is to start with them.
    line->prepareWordsWithStyles();
    other->prepareWordsWithStyles();
    filmed->scene()->forceUpdateTimeCode();
    filmed->scene()->refreshNumberOfWordsLetters();
    // Renames one German word without preparing the line again. The English line stays in step, so
    // the loop covers both the line that can be taken over and the one that must be prepared anew.
    other->sortedWordList().front()->setName(QStringLiteral("drei"));
    auto child = f.context->createChildContext();
    for (ZNSpokenLine* original : {line, other}) {
        const auto* copy = static_cast<ZNSpokenLine*>(child->objectWithId(original->objectId()));
        ASSERT_NE(copy, nullptr);
        // Two empty texts would also be equal, so this makes sure that the comparisons after it
        // mean something.
        EXPECT_FALSE(copy->startTimeCode().isEmpty());
        EXPECT_EQ(copy->startTimeCode(), original->startTimeCode());
        EXPECT_EQ(copy->endTimeCode(), original->endTimeCode());
        EXPECT_EQ(copy->numberOfLetters(), original->numberOfLetters());
        QStringList visible;
        for (const ZNWord* w : copy->sortedWordList()) {
            EXPECT_EQ(w->nonMarkdownVisibleText(), w->wordText()) << "no word of the copy is out of step";
            visible << w->nonMarkdownVisibleText();
        }
        EXPECT_EQ(visible.join(u' '), original->scriptText());
    }
}

// The key is stored in capitals and looked up in small letters. The second lookup differs in its
// last digit and must find nothing, which rules out a match on part of the key.
TEST_F(SpokenLines, TTALKeyLookupIgnoresLetterCase)
{
    other->setKeyTTAL(QStringLiteral("EVT-00A7"));
    EXPECT_EQ(ZNSpokenLine::spokenLineWithTTALGUID(QStringLiteral("evt-00a7"), f.context.get()), other);
    EXPECT_EQ(ZNSpokenLine::spokenLineWithTTALGUID(QStringLiteral("evt-00a8"), f.context.get()), nullptr);
}

TEST_F(SpokenLines, LoadingRepairsDurationsAndAnchors)
{
    // Writes states that only loading can put right: a zero duration and anchors that are not set.
    // They are repaired when the project is opened again.
    line->setDuration(0.0);
    line->setAnchorStartTime(std::nullopt);
    line->setAnchorDuration(std::nullopt);
    other->setStartOffset(0.25);
    other->setAnchorStartTime(std::nullopt);
    other->setAnchorDuration(std::nullopt);
    auto opened = f.reopened();
    ASSERT_TRUE(opened);
    const auto lines = opened->fetch<ZNSpokenLine>();
    for (const ZNSpokenLine* l : lines) {
        // The lines are told apart by language, so the test does not depend on the order in which
        // fetch returns them.
        const bool isEnglish = l->language()->code() == QStringLiteral("en");
        SCOPED_TRACE(isEnglish ? "en" : "de");
        // An unset anchor equals neither true nor false, so this also proves that loading filled
        // it in. The German line, 0.25 s after its cue, comes back free; the English one comes
        // back anchored.
        EXPECT_EQ(l->anchorStartTime(), isEnglish);
        EXPECT_EQ(l->anchorDuration(), true);
        // The zero duration is raised to 0.1 s, while the valid 2.0 s is left as it was.
        EXPECT_DOUBLE_EQ(l->durationTime(), isEnglish ? 0.1 : 2.0);
    }
    // Without this check the loop would pass on an empty result.
    EXPECT_EQ(lines.size(), 2u);
}

// --------------------------------------------------------------- words of the line

TEST_F(SpokenLines, NormalisingStretchesTheWordsOverTheLine)
{
    // In fractions of the 2.0 s line the words start at 0.1 and 0.3 and last 0.2 each, a span of
    // 0.4. Stretched over the whole line, the second starts at (0.3 - 0.1) / 0.4 = 0.5, and each
    // lasts 0.2 / 0.4 = 0.5.
    layWords(f, line, QStringLiteral("a b"), {{10.2, 10.6}, {10.6, 11.0}});
    line->normaliseWordTimeValues();
    const auto words = line->sortedWordList();
    EXPECT_DOUBLE_EQ(words[0]->normalStartValue(), 0.0);
    EXPECT_DOUBLE_EQ(words[0]->normalDurationValue(), 0.5);
    EXPECT_DOUBLE_EQ(words[1]->normalStartValue(), 0.5);
    EXPECT_DOUBLE_EQ(words[1]->normalDurationValue(), 0.5);
}

// Normalising divides by the span from the first word's start to the last word's end. Here that is
// 0.3 - 0.3 = 0, so the call logs a message and leaves the fractions alone.
TEST_F(SpokenLines, NormalisingAnEmptySpanChangesNothing)
{
    setMinimumByShortestWord(0.3);
    // The last word ends where the first starts.
    line->sortedWordList()[0]->setNormalStart(0.3);
    line->sortedWordList()[1]->setNormalStart(0.3);
    line->sortedWordList()[1]->setNormalDuration(0.0);
    LogCapture log;
    line->normaliseWordTimeValues();
    EXPECT_TRUE(log.contains(QStringLiteral("Duration is less than 0")));
    EXPECT_DOUBLE_EQ(line->sortedWordList()[0]->normalStartValue(), 0.3);
}

// The first word ends at 0.3. A second word starting 0.0000005 earlier passes as rounding, one
// starting 0.000002 earlier does not. A negative duration fails even where the words do not
// overlap.
TEST_F(SpokenLines, ValidationToleratesAMicroOverlap)
{
    layWords(f, line, QStringLiteral("a b"), {{10.0, 10.6}, {10.6, 12.0}});
    const auto words = line->sortedWordList();
    words[0]->setNormalDuration(0.3);
    words[1]->setNormalStart(0.2999995);
    EXPECT_TRUE(line->validateWordTimings());
    words[1]->setNormalStart(0.299998);
    EXPECT_FALSE(line->validateWordTimings());
    words[1]->setNormalStart(0.4);
    words[1]->setNormalDuration(-0.1);
    EXPECT_FALSE(line->validateWordTimings());
}

// Each word first gets 0.0016 s, and the remaining 1.0 - 2 × 0.0016 = 0.9968 s is shared by
// letters. "a" has 1 of 4 letters, "bcd" the other 3; the blank is not counted.
TEST_F(SpokenLines, ResetByLengthGivesEveryWordItsMinimumFirst)
{
    line->setDuration(1.0);
    line->setName(QStringLiteral("a bcd"));
    layWords(f, line, QStringLiteral("a bcd"), {{10.0, 10.5}, {10.5, 11.0}});
    line->prepareWordsWithStyles();
    line->resetWordTimesByWordLength();
    const auto words = line->sortedWordList();
    // (1/4 × 0.9968 + 0.0016) / 1.0
    EXPECT_NEAR(words[0]->normalDurationValue(), 0.2508, 1e-12);
    EXPECT_NEAR(words[1]->normalStartValue(), 0.2508, 1e-12);
    // The last word has to reach the end of the line, so the shares may not lose anything to
    // rounding.
    EXPECT_NEAR(words[1]->normalStartValue() + words[1]->normalDurationValue(), 1.0, 1e-15);
}

// Three words need 0.0048 s, but the line has 0.004 s, which would leave a negative rest to share
// out. The call logs this and gives each word a third, whatever its length.
TEST_F(SpokenLines, ResetOfALineTooShortForItsWordsSharesItEvenly)
{
    layWords(f, line, QStringLiteral("aaa b c"), {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}});
    line->prepareWordsWithStyles();
    line->setDuration(0.004); // below 3 × 0.0016
    LogCapture log;
    line->resetWordTimesByWordLength();
    EXPECT_TRUE(log.contains(QStringLiteral("Negative Time")));
    for (const ZNWord* w : line->sortedWordList()) {
        EXPECT_GE(w->normalStartValue(), 0.0);
        EXPECT_NEAR(w->normalDurationValue(), 1.0 / 3.0, 1e-12);
    }
}

TEST_F(SpokenLines, EvenResetEndsTheLastWordExactlyAtTheEnd)
{
    layWords(f, line, QStringLiteral("a b c"), {{10.0, 10.2}, {10.2, 10.4}, {10.4, 12.0}});
    line->resetWordTimesEvenly();
    const auto words = line->sortedWordList();
    EXPECT_DOUBLE_EQ(words[0]->normalDurationValue(), 1.0 / 3.0);
    // Compared exactly, unlike the other sums: adding up thirds must not leave the last word a
    // rounding error short of the line's end or beyond it.
    EXPECT_EQ(words[2]->normalStartValue() + words[2]->normalDurationValue(), 1.0);
}

// One word without a duration is enough to ask for new times. They go by characters without the
// blank: "ab" has 2 of 6, so it gets 2/6 × 2.0 s = 2/3 s.
TEST_F(SpokenLines, MigrationTimesWordsByTheirCharacterCounts)
{
    layWords(f, line, QStringLiteral("ab cdef"), {{10.0, 11.0}, {11.0, 12.0}});
    line->sortedWordList()[1]->setNormalDuration(std::nullopt);
    EXPECT_TRUE(line->needsToUpdateWordTimeDuringMigration());
    line->updateWordTime();
    EXPECT_FALSE(line->needsToUpdateWordTimeDuringMigration());
    expectSpans(line, {{10.0, 10.0 + 2.0 / 3.0}, {10.0 + 2.0 / 3.0, 12.0}}, 1e-12);
}

// The words were laid for another text. When the text becomes "*", the first word must take it
// over completely, in range, name and time.
TEST_F(SpokenLines, StarLineWithMarkupHasOneWordOverTheWholeLine)
{
    ScopedMarkdown on(true);
    layWords(f, line, QStringLiteral("x y"), {{10.0, 11.0}, {11.0, 12.0}});
    line->setName(QStringLiteral("*"));
    line->readjustWordNameByRemovingMarkdownTags();
    ZNWord* first = line->sortedWordList().front();
    EXPECT_EQ(first->range(), (ZNTextRange{0, 1}));
    EXPECT_EQ(first->wordText(), QStringLiteral("*"));
    EXPECT_DOUBLE_EQ(first->normalStartValue(), 0.0);
    EXPECT_DOUBLE_EQ(first->normalDurationValue(), 1.0);
}

TEST_F(SpokenLines, MarkupIsTakenOutOfWordNamesWithEscapesKept)
{
    ScopedMarkdown on(true);
    const QString text = QStringLiteral("**Hello** \\*world\\*");
    layWords(f, line, QStringLiteral("x y"), {{10.0, 11.0}, {11.0, 12.0}});
    line->setName(text);
    const auto words = line->sortedWordList();
    // The ranges count the raw text, markup included: "**Hello**" fills 0 to 8 and the escaped
    // word 10 to 18. The names lose the markup and the backslashes, keep the escaped asterisks,
    // and the first also takes the blank after it.
    words[0]->setRange({0, 9});
    words[1]->setRange({10, 9});
    line->readjustWordNameByRemovingMarkdownTags();
    EXPECT_EQ(namesOf(line), (QStringList{"Hello ", "*world*"}));
}

TEST_F(SpokenLines, WakingNamesTheWordsInTheirOrderInTheText)
{
    ScopedMarkdown on(true);
    layWords(f, line, QStringLiteral("x y z"), {{10.0, 11.0}, {11.0, 12.0}, {12.0, 13.0}});
    line->setName(QStringLiteral("**Hello** _big_ world"));
    // Made in the reverse of their order in the text, with names out of date.
    const auto words = line->sortedWordList();
    // The ranges give "world" to the first word made and "**Hello**" to the last. After reopening,
    // names must follow these places in the text, not the order in which the words were made.
    words[0]->setRange({16, 5});
    words[1]->setRange({10, 5});
    words[2]->setRange({0, 9});
    auto opened = f.reopened();
    ASSERT_TRUE(opened);
    const auto lines = opened->fetch<ZNSpokenLine>();
    const auto englishLine = std::find_if(lines.begin(), lines.end(), [](const ZNSpokenLine* l) {
        return l->language()->code() == QStringLiteral("en");
    });
    ASSERT_NE(englishLine, lines.end());
    EXPECT_EQ(namesOf(*englishLine), (QStringList{"Hello ", "big ", "world"}));
}

// One name is missing, one is wrong and the third is right. Opening the project must restore the
// first two from the text and leave the third as it is.
TEST_F(SpokenLines, WakingWithoutMarkupRenamesTheWordsWhoseNamesAreOutOfDate)
{
    ScopedMarkdown off(false);
    layWords(f, line, QStringLiteral("one two three"), {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}});
    const auto words = line->sortedWordList();
    words[0]->setName(std::nullopt);
    words[1]->setName(QStringLiteral("stale"));
    auto opened = f.reopened();
    ASSERT_TRUE(opened);
    for (const ZNSpokenLine* l : opened->fetch<ZNSpokenLine>()) {
        if (l->language()->code() == QStringLiteral("en")) {
            EXPECT_EQ(namesOf(l), (QStringList{"one", "two", "three"}));
        }
    }
}

// Locations scrambled, every second pair tied; a few words and more than fit a small buffer.
TEST_F(SpokenLines, WordsSortByTheirPlaceInTheTextWithTiesInMemberOrder)
{
    for (const int count : {1, 2, 9, 32, 33, 70}) {
        SCOPED_TRACE(count);
        for (ZNWord* w : line->word())
            line->deleteTimingWord(w);
        for (int i = 0; i < count; ++i) {
            auto* w = f.context->insert<ZNWord>();
            line->addWord(w);
            // No count here is a multiple of 37, so the remainders take each value below the count
            // once, and halving them makes neighbours tie. With 32 words, numbers 0 and 13 get
            // remainders 0 and 1 and both land on location 0.
            w->setLocation(qint64((i * 37) % count / 2));
        }
        std::vector<ManagedObject*> expected = line->members(ZNSpokenLine::Word);
        // A stable sort of the members serves as the reference because it leaves words with equal
        // locations in member order, which sortedWordList has to do as well.
        std::stable_sort(expected.begin(), expected.end(), [](const ManagedObject* a, const ManagedObject* b) {
            return static_cast<const ZNWord*>(a)->location() < static_cast<const ZNWord*>(b)->location();
        });
        const auto sorted = line->sortedWordList();
        // With both end iterators given, lists of different length compare as unequal too.
        EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), expected.begin(), expected.end()));
    }
}

// Both words read "ab", so the search for the second must go on after the first; otherwise both
// would be found at 0. The first range is 3 long because it includes the blank.
TEST_F(SpokenLines, StyledWordsFindTheirOwnOccurrence)
{
    ScopedMarkdown on(true);
    layWords(f, line, QStringLiteral("ab ab"), {{10.0, 11.0}, {11.0, 12.0}});
    line->invalidateVisibleText();
    line->readjustWordNameByRemovingMarkdownTags();
    const auto words = line->sortedWordList();
    EXPECT_EQ(words[0]->visibleTextRange(), (ZNTextRange{0, 3}));
    EXPECT_EQ(words[1]->visibleTextRange(), (ZNTextRange{3, 2}));
    EXPECT_EQ(words[1]->nonMarkdownVisibleText(), QStringLiteral("ab"));
}

// Distance is measured to the words' starts. 10.25 s is 0.25 s from both "a" and "b", and the
// earlier wins; 10.8 s lies inside "b" but is nearer to the start of "c" at 11.0 s. A time may lie
// outside the line by up to the tolerance of 0.1 s.
TEST_F(SpokenLines, ClosestWordPrefersTheEarlierOnATie)
{
    layWords(f, line, QStringLiteral("a b c"), {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}});
    EXPECT_EQ(line->indexOfClosestWordAtTime(10.25, 0.1), 0);
    EXPECT_EQ(line->indexOfClosestWordAtTime(10.8, 0.1), 2);
    EXPECT_EQ(line->indexOfClosestWordAtTime(12.05, 0.1), 2);
    EXPECT_EQ(line->indexOfClosestWordAtTime(9.8, 0.1), ZNSpokenLine::kNotFound);
    EXPECT_EQ(line->indexOfClosestWordAtTime(12.2, 0.1), ZNSpokenLine::kNotFound);
}

// The comma after "b" does not count, so the six words are split in the middle, at index 3. Once
// the second word ends in a full stop, the word after it, index 2, is proposed. A line without
// words gives 0.
TEST_F(SpokenLines, SplitProposalLooksOutwardsFromTheMiddleForPunctuation)
{
    layWords(f, line, QStringLiteral("a b, c d e f"),
             {{10.0, 10.2}, {10.2, 10.4}, {10.4, 10.6}, {10.6, 10.8}, {10.8, 11.0}, {11.0, 12.0}});
    EXPECT_EQ(line->indexOfPossibleFirstWordOfSplittedNextLine(), 3);
    line->sortedWordList()[1]->setName(QStringLiteral("b."));
    EXPECT_EQ(line->indexOfPossibleFirstWordOfSplittedNextLine(), 2);
    line->removeAllWords();
    EXPECT_EQ(line->indexOfPossibleFirstWordOfSplittedNextLine(), 0);
}

// While the line is being dragged the call leaves the selection as it is. Afterwards it selects
// the first word with its head and clears the second, tail included.
TEST_F(SpokenLines, SelectingTheFirstWordWaitsWhileDragging)
{
    layWords(f, line, QStringLiteral("a b"), {{10.0, 11.0}, {11.0, 12.0}});
    const auto words = line->sortedWordList();
    words[1]->setSelected(true);
    words[1]->setTailSelected(true);
    line->setDragging(true);
    line->selectFirstWord();
    EXPECT_FALSE(words[0]->isSelected());
    line->setDragging(false);
    line->selectFirstWord();
    EXPECT_TRUE(words[0]->isSelected());
    EXPECT_TRUE(words[0]->isHeadSelected());
    EXPECT_FALSE(words[1]->isSelected());
    EXPECT_FALSE(words[1]->isTailSelected());
    EXPECT_EQ(line->selectedOrFirstWord(), words[0]);
    line->unselectAllWords();
    EXPECT_EQ(line->selectedWord(), nullptr);
    // With nothing selected this falls back to the first word, whereas selectedWord gives null.
    EXPECT_EQ(line->selectedOrFirstWord(), words[0]);
}

TEST_F(SpokenLines, WordTextsReloadFromTheComposedText)
{
    // "café" decomposed: the words' ranges count the composed text.
    layWords(f, line, QStringLiteral("caf\u00e9 noir"), {{10.0, 11.0}, {11.0, 12.0}});
    // Decomposed, the accented letter takes two characters and "noir" starts at 6; in the composed
    // text it starts at 5, where its range points. Cutting the names from the stored spelling
    // would shift them by one.
    line->setName(QStringLiteral("cafe\u0301 noir"));
    line->reloadWordTexts();
    EXPECT_EQ(namesOf(line), (QStringList{QStringLiteral("caf\u00e9 "), QStringLiteral("noir")}));
    // The range would end at 14 in a text of 9 characters. The reload has to notice this and log
    // it.
    line->sortedWordList()[1]->setRange({5, 9});
    LogCapture log;
    line->reloadWordTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Out of range?")));
}

// The five characters set here become three, so that ranges count the same however the text was
// typed.
TEST_F(SpokenLines, TextsAreStoredComposed)
{
    line->setScriptText(QStringLiteral("e\u0301te\u0301"));
    EXPECT_EQ(line->scriptText(), QStringLiteral("\u00e9t\u00e9"));
}

// --------------------------------------------------------------- dictionaries

TEST_F(SpokenLines, CopyDictionaryRoundTripDropsDoneAndOnScreenState)
{
    layWords(f, line, QStringLiteral("one two"), {{10.0, 10.5}, {10.5, 12.0}});
    line->setDone(true);
    line->setOnScreenOption(QStringLiteral("ON"));
    line->setScreenPosition(QStringLiteral("top"));
    // A note of blanks only is left out of the copy. The JSON dictionary, tested further down,
    // keeps such a note.
    line->setOnScreenNote(QStringLiteral("   "));
    const QVariantMap copy = line->dictionaryRepresentationForCopy();
    EXPECT_FALSE(copy.contains(QStringLiteral("onScreenNote"))) << "blanks are no on-screen comment";
    EXPECT_EQ(copy.value(QStringLiteral("language.code")).toString(), QStringLiteral("en"));
    EXPECT_EQ(copy.value(QStringLiteral("type")).toString(), QStringLiteral("spokenline"));

    auto* pasted = f.context->insert<ZNSpokenLine>();
    // The parent is set before the line is filled, because the word times compared at the end
    // count from the cue's start.
    pasted->setParent(filmed);
    pasted->fillAttributesFromDictionaryRepresentation(copy);
    EXPECT_FALSE(pasted->isDone());
    EXPECT_FALSE(pasted->onScreenOption().has_value());
    EXPECT_FALSE(pasted->screenPosition().has_value());
    // The dictionary carries only the language's code; pasting has to find the project's own
    // language object for it.
    EXPECT_EQ(pasted->language(), english);
    EXPECT_EQ(namesOf(pasted), namesOf(line));
    expectSpans(pasted, spansOf(line), 1e-12);
}

// An unknown code does not make the call fail or create a language: the line simply stays without
// one, and the code is named in the log.
TEST_F(SpokenLines, UnknownLanguageIsLoggedAndLeftEmpty)
{
    auto* pasted = f.context->insert<ZNSpokenLine>();
    pasted->setParent(filmed);
    LogCapture log;
    pasted->fillAttributesFromDictionaryRepresentation({{QStringLiteral("language.code"), QStringLiteral("xx")}});
    EXPECT_EQ(pasted->language(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("No language xx found in the context!")));
}

TEST_F(SpokenLines, JsonDictionaryOfALineWithoutWordsOrCachedEnd)
{
    other->setName(QStringLiteral("Hallo"));
    other->setOnScreenNote(QStringLiteral("  "));
    other->setKeyTTAL(QStringLiteral("k1"));
    QVariantMap json = other->intermediateDataInDictionary();
    EXPECT_FALSE(json.contains(QStringLiteral("words")));
    EXPECT_FALSE(json.contains(QStringLiteral("name")));
    // These two values cannot be known beforehand, so they are taken out before the exact
    // comparison.
    json.remove(QStringLiteral("createdAt"));
    json.remove(QStringLiteral("uuid"));
    // The end text is empty because no time codes were worked out for this line, and the
    // dictionary does not set that off itself.
    EXPECT_EQ(asJson(json), parseGolden(R"({
        "startOffset": 0.5, "duration": 2.0, "end": "", "language": "de", "text": "Hallo",
        "onScreenNote": "  ", "done": false, "keyTTAL": "k1",
        "note": "", "show": true, "modifiedAfterSync": false})"));
    EXPECT_TRUE(other->dictionaryRepresentationForCopy().value(QStringLiteral("words")).toList().isEmpty());
}

// The cloud form writes the code with a hyphen and cuts the note at 250 characters; a note of
// exactly 250 stays whole. The JSON dictionary must still hold the full length, which shows that
// the cut applies to the sent copy and not to the stored note.
TEST_F(SpokenLines, CloudDictionaryHyphenatesTheCodeAndCutsLongOnScreenNotes)
{
    english->setCode(QStringLiteral("pt_BR"));
    const struct {
        qsizetype length;
        qsizetype sent;
    } cases[] = {{300, 250}, {250, 250}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        line->setOnScreenNote(QString(c.length, u'n'));
        const QVariantMap cloud = line->cloudCompatibleDictionaryRepresentation();
        EXPECT_EQ(cloud.value(QStringLiteral("language")).toString(), QStringLiteral("pt-BR"));
        EXPECT_EQ(cloud.value(QStringLiteral("onScreenNote")).toString().size(), c.sent);
        EXPECT_EQ(line->intermediateDataInDictionary().value(QStringLiteral("onScreenNote")).toString().size(),
                  c.length);
    }
}

} // namespace
} // namespace zn::test
