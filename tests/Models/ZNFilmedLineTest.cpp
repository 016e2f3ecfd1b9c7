/*
 * Checks the cue of a dubbing script: its spoken lines per language, typed timecodes, text edits,
 * display values, dictionaries for export and paste, and the search for neighbouring cues. A
 * fixture builds one project with three languages and one scene, and the derived fixtures add a
 * shown document or cues of chosen characters. Most edits go through the cue, which passes them to
 * its default or secondary spoken line, and the tests then read both sides. Repairs of stored data
 * are seen by creating a child context and comparing its copies with the untouched originals.
 */
#include "Support/LogCapture.h"
#include "LineTestSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNNoteArchive.h"

namespace zn::test {
namespace {

// A scene from 5.0 s in a project of English (default), French and German.
class FilmedLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument marks the default language. Only English has it, so cues made below
        // get English as their default line until a test changes the flags.
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        french = blankSeparatedLanguage(f, QStringLiteral("fr"), false);
        german = blankSeparatedLanguage(f, QStringLiteral("de"), false);
        scene = f.scene(5.0);
    }
    // A cue with an anchored default line of the given duration.
    ZNFilmedLine* cue(double start, double duration)
    {
        ZNFilmedLine* line = f.line(scene, start, duration, english);
        // With both anchors set, the spoken line follows the cue in start and duration. Tests of
        // an offset line switch the start anchor off again.
        line->currentlyDefaultSpokenLine()->setAnchorStartTime(true);
        line->currentlyDefaultSpokenLine()->setAnchorDuration(true);
        return line;
    }
    // Passing false for anchoredDuration gives a line that keeps its own length when the cue's
    // duration changes.
    ZNSpokenLine* addLine(ZNFilmedLine* cue, ZNLanguage* language, double duration, bool anchoredDuration = true)
    {
        return addSpokenLine(f, cue, language, duration, anchoredDuration);
    }
    ZNCharacter* character(const char* name)
    {
        auto* c = f.context->insert<ZNCharacter>();
        c->setName(QString::fromLatin1(name));
        return c;
    }
    // A text of n words, each of two letters.
    static QString words(int n)
    {
        // The digit repeats after ten words, so words(3) is "w0 w1 w2" and the eleventh word is w0
        // again. All words stay equally long, whatever n is.
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("w%1").arg(i % 10);
        return out.join(u' ');
    }

    // These two settings are declared before the project, so they are in force while it is built
    // and last until after it is destroyed.
    ScopedMarkdown markdownOff{false};
    ScopedTimingLogic logic{kZNWordTimingLogicNumberOfWords};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* french = nullptr;
    ZNLanguage* german = nullptr;
    ZNScene* scene = nullptr;
};

// --------------------------------------------------------------- spoken lines of the cue

TEST_F(FilmedLines, DefaultLineFollowsTheDefaultLanguageWithoutAReset)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNSpokenLine* en = line->currentlyDefaultSpokenLine();
    ZNSpokenLine* fr = addLine(line, french, 2.0);
    EXPECT_EQ(line->currentlyDefaultSpokenLine(), en);
    // Only the languages' flags change here, nothing on the cue. The default line must therefore
    // be worked out from the current flags and not from one remembered earlier.
    english->setIsDefault(false);
    french->setIsDefault(true);
    EXPECT_EQ(line->currentlyDefaultSpokenLine(), fr);
    french->setIsDefault(false);
    // No default language at all: the lowest code.
    ZNSpokenLine* de = addLine(line, german, 2.0);
    EXPECT_EQ(line->currentlyDefaultSpokenLine(), de);
    EXPECT_EQ(line->secondarySpokenLine(), nullptr);
    french->setIsSecondary(true);
    EXPECT_EQ(line->secondarySpokenLine(), fr);
}

TEST_F(FilmedLines, ALineWithoutSpokenLinesAnswersNothing)
{
    // A missing character is accepted, while a missing scene, tried at the end of the test, gives
    // null and a log entry.
    auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, 10.0, QStringLiteral("L"));
    EXPECT_EQ(line->currentlyDefaultSpokenLine(), nullptr);
    EXPECT_FALSE(line->duration().has_value());
    EXPECT_FALSE(line->order().has_value());
    // Null, not the "*" placeholder: there is no spoken line that could hold a text.
    EXPECT_TRUE(line->scriptText().isNull());
    EXPECT_DOUBLE_EQ(line->minimumDuration(), 0.03);
    LogCapture log;
    EXPECT_EQ(ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, nullptr, 1.0, QString()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot insert a filmed line without scene")));
}

TEST_F(FilmedLines, DuplicateLanguagesAreNotTouchedByReadingButRepairedOnLoad)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNSpokenLine* empty = line->currentlyDefaultSpokenLine();
    // Gives the first English line nothing but the placeholder, so that the two duplicates differ
    // in worth and the repair has a clear one to keep.
    empty->setName(QStringLiteral("*"));
    ZNSpokenLine* written = addLine(line, english, 2.0);
    written->setScriptText(QStringLiteral("the real text"));
    written->updateWordList();
    // Reading never deletes.
    EXPECT_NE(line->spokenLineInLanguage(english), nullptr);
    EXPECT_FALSE(empty->isDeleted());
    EXPECT_FALSE(written->isDeleted());

    // Creating and fetching from the child is what counts as loading here. The repair keeps the
    // line with a real text, and its three words come with it.
    auto child = f.context->createChildContext();
    const auto lines = child->fetch<ZNSpokenLine>();
    ASSERT_EQ(lines.size(), 1u) << "one line per language after loading";
    EXPECT_EQ(lines.front()->scriptText(), QStringLiteral("the real text"));
    EXPECT_EQ(lines.front()->sortedWordList().size(), 3u);
}

TEST_F(FilmedLines, MinimumIsTheLargestOfTheSpokenLinesAndAtLeastThirtyMilliseconds)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // Minimum durations from the shortest words: 0.0016 / 0.16 = 0.01 s and 0.0016 / 0.08 = 0.02 s.
    const auto shortestWord = [&](ZNSpokenLine* l, double fraction) {
        // Word durations are fractions of the line. The minimum is 0.0016 s divided by the
        // smallest fraction, so that even the shortest word keeps 0.0016 s.
        layWords(f, l, QStringLiteral("a b"), {{0.0, 0.0}, {0.0, 0.0}});
        l->sortedWordList()[0]->setNormalDuration(fraction);
        l->sortedWordList()[1]->setNormalDuration(1.0 - fraction);
    };
    shortestWord(line->currentlyDefaultSpokenLine(), 0.16);
    shortestWord(addLine(line, french, 2.0), 0.08);
    // The lines ask for 0.01 s and 0.02 s, both below the floor of 0.03 s, so the floor applies.
    EXPECT_DOUBLE_EQ(line->minimumDuration(), 0.03);
    // 0.0016 / 0.0032 = 0.5 s. The French line still needs only 0.02 s, and the larger demand
    // decides for the whole cue.
    shortestWord(line->currentlyDefaultSpokenLine(), 0.0032);
    EXPECT_DOUBLE_EQ(line->minimumDuration(), 0.5);
}

TEST_F(FilmedLines, DurationSpreadsToAnchoredLinesOnly)
{
    ZNFilmedLine* line = cue(10.0, 1.5);
    ZNSpokenLine* fr = addLine(line, french, 1.5, true);
    ZNSpokenLine* de = addLine(line, german, 1.5, false);
    line->setDuration(2.0);
    EXPECT_DOUBLE_EQ(fr->durationTime(), 2.0);
    EXPECT_DOUBLE_EQ(de->durationTime(), 1.5);
}

TEST_F(FilmedLines, NewSpokenLinesTakeTheCuesDurationOrTheDefault)
{
    // Used for the cue without spoken lines, which has no duration to hand on. The cue further
    // down passes on its own 2.5 s instead.
    ScopedUserDefault newLineDuration("zn_default_new_line_duration", 500);
    auto* empty = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, 10.0, QString());
    empty->updateSpokenLinesWithLanguageList({english, french});
    ASSERT_EQ(empty->spokenLines().size(), 2u);
    for (const ZNSpokenLine* l : empty->spokenLines()) {
        EXPECT_DOUBLE_EQ(l->durationTime(), 1.0) << "500 ms is raised to a second";
        EXPECT_EQ(l->scriptText(), QStringLiteral("*"));
    }
    ZNFilmedLine* line = cue(20.0, 2.5);
    // English already has a line, so the result is three lines and not four: languages already
    // present are not added twice.
    line->updateSpokenLinesWithLanguageList({english, french, german});
    ASSERT_EQ(line->spokenLines().size(), 3u);
    for (const ZNSpokenLine* l : line->spokenLines())
        EXPECT_DOUBLE_EQ(l->durationTime(), 2.5);
}

TEST_F(FilmedLines, DuplicatesCopyEverySpokenLineAndTheCueOnlyWhenAsked)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setCueNumber(QStringLiteral("12A"));
    line->setScriptText(QStringLiteral("hello there"));
    addLine(line, french, 2.0)->setScriptText(QStringLiteral("salut"));
    {
        // The inner block ends this setting's life before the opposite value is set below, so the
        // two do not overlap.
        ScopedUserDefault retain("zn_retain_cue_split_char", false);
        const auto copies = line->duplicatedFilmedLines(3);
        ASSERT_EQ(copies.size(), 3u);
        for (const ZNFilmedLine* c : copies) {
            EXPECT_DOUBLE_EQ(c->startTime(), 10.0);
            EXPECT_FALSE(c->cueNumber().has_value());
            ASSERT_EQ(c->spokenLines().size(), 2u);
            EXPECT_EQ(c->scriptText(), QStringLiteral("hello there"));
            // The copies need their own word lists, not just the text; here the two words of
            // "hello there".
            EXPECT_EQ(c->currentlyDefaultSpokenLine()->sortedWordList().size(), 2u);
        }
    }
    ScopedUserDefault retain("zn_retain_cue_split_char", true);
    EXPECT_EQ(line->duplicatedFilmedLines(1).front()->cueNumber(), QStringLiteral("12A"));
    EXPECT_TRUE(line->duplicatedFilmedLines(0).empty());
}

TEST_F(FilmedLines, LegacyDoneIsHandedToTheSpokenLinesOnEveryLoad)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    addLine(line, french, 2.0);
    line->setDone(true);
    // The loop loads twice from the same unchanged parent. Its old flag is still set the second
    // time, so the repair has to give the same result again.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        auto child = f.context->createChildContext();
        ZNFilmedLine* copy = child->fetch<ZNFilmedLine>().front();
        EXPECT_FALSE(copy->done().value());
        // The copy's own flag is cleared, yet the cue still counts as done, because isDone answers
        // from the spoken lines that took the flag over.
        EXPECT_TRUE(copy->isDone());
        for (const ZNSpokenLine* l : copy->spokenLines())
            EXPECT_TRUE(l->isDone());
    }
    EXPECT_TRUE(line->done().value()) << "repaired only in the loaded copies";
}

TEST_F(FilmedLines, LoadingRebuildsMissingWords)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // The name is set directly, without the text setter that would build the words. The text and
    // word list therefore disagree until the load repairs them.
    line->currentlyDefaultSpokenLine()->setName(QStringLiteral("three words here"));
    auto child = f.context->createChildContext();
    ZNFilmedLine* copy = child->fetch<ZNFilmedLine>().front();
    EXPECT_EQ(copy->currentlyDefaultSpokenLine()->sortedWordList().size(), 3u);
}

// --------------------------------------------------------------- timecode entry

class FilmedLineTimeCodes : public FilmedLines {
protected:
    void SetUp() override
    {
        // Must come first: the cue below needs the scene and the English language that the base
        // fixture creates.
        FilmedLines::SetUp();
        shown = std::make_unique<ScopedDocument>(f);
        line = cue(10.0, 2.0);
        line->setScriptText(QStringLiteral("some words"));
        line->setDuration(2.0);
    }
    void TearDown() override { shown.reset(); }
    // Returns a pointer into the recorder's list, valid only until that list is cleared or grows,
    // so it is fetched anew after each clear. It is null when nothing arrived, hence the assertion
    // at each call.
    const Notification* only(const NotificationRecorder& r)
    {
        EXPECT_EQ(r.received.size(), 1u) << r.names().join(u',').toStdString();
        return r.received.empty() ? nullptr : &r.received.front();
    }

    std::unique_ptr<ScopedDocument> shown;
    ZNFilmedLine* line = nullptr;
    // Records from construction on, before SetUp runs. A notification of these three kinds posted
    // during SetUp would spoil the count of one that the tests expect.
    NotificationRecorder recorder{{QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification),
                                   QString::fromLatin1(kZNShowErrorAlertNotification),
                                   QString::fromLatin1(kZNRefreshUserInterfaceNotification)}};
};

TEST_F(FilmedLineTimeCodes, StartAtTheScenesStartIsAcceptedOneFrameEarlierRefused)
{
    // At 25 frames a second this is 4 + 24/25 = 4.96 s, one frame before the scene's start at 5.0
    // s.
    line->setStartTimeCode(QStringLiteral("00:00:04:24"));
    const Notification* n = only(recorder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, QString::fromLatin1(kZNShowErrorAlertNotification));
    EXPECT_EQ(n->sender, f.project);
    EXPECT_EQ(n->userInfo.value(QStringLiteral("title")).toString(), QStringLiteral("Invalid Start Time"));
    EXPECT_EQ(n->userInfo.value(QStringLiteral("message")).toString(),
              QStringLiteral("Line cannot be placed outside the scene."));
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0);

    recorder.received.clear();
    // Exactly the scene's start, so the bound itself is allowed. The accepted entry announces a
    // refresh through the document, where the refusal was sent by the project.
    line->setStartTimeCode(QStringLiteral("00:00:05:00"));
    n = only(recorder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, QString::fromLatin1(kZNRefreshUserInterfaceNotification));
    EXPECT_EQ(n->sender, shown->document.notificationObject());
    EXPECT_DOUBLE_EQ(line->startTime(), 5.0);
}

TEST_F(FilmedLineTimeCodes, UnreadableTextChangesNothingAndTheFieldsShowTheStoredValue)
{
    line->forceUpdateTimeCode();
    line->setStartTimeCode(QStringLiteral("12:xx"));
    const Notification* n = only(recorder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification));
    EXPECT_FALSE(n->userInfo.value(QStringLiteral("message")).toString().isEmpty());
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0);
    int announced = 0;
    // Registered only after the refusal, so what it counts is the delayed announcement that makes
    // a field read the stored timecode again and drop the typed text.
    const quint64 token = f.context->addObserver(
        line, QStringLiteral("startTimeCode"),
        [&](ManagedObject&, const QString&, ChangePhase p) { announced += p == ChangePhase::Did; });
    drainEvents();
    EXPECT_GE(announced, 1) << "the refresh follows on the next turn";
    // The observer writes to a local counter by reference, so it must not outlive this test body.
    f.context->removeObserver(token);
}

TEST_F(FilmedLineTimeCodes, DurationAndEndAreRefusedAtTheMinimumExactly)
{
    // The shortest word makes the cue's minimum exactly 1.0 s.
    auto words = line->currentlyDefaultSpokenLine()->sortedWordList();
    // 0.0016 / 0.0016 gives a minimum of 1.0 s. The second word fills the remaining 0.9984 of the
    // line, so the two fractions add up to 1.
    words[0]->setNormalDuration(0.0016);
    words[1]->setNormalStart(0.0016);
    words[1]->setNormalDuration(0.9984);
    ASSERT_DOUBLE_EQ(line->minimumDuration(), 1.0);
    // A value equal to the minimum is refused, one frame more is accepted: 1 + 1/25 = 1.04 s. The
    // end cases reach the same durations from the cue's start, 11.00 - 10.0 = 1.0 and 11.04 - 10.0
    // = 1.04.
    const struct {
        bool end;
        const char* text;
        const char* refusal;
        double duration;
    } cases[] = {
        {false, "00:00:01:00", "Duration is too small.", 2.0},
        {false, "00:00:01:01", nullptr, 1.04},
        {true, "00:00:11:00", "Duration becomes too small.", 2.0},
        {true, "00:00:11:01", nullptr, 1.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts again from 2.0 s. The refused ones expect exactly that value, which
        // shows that the entry changed nothing.
        line->setDuration(2.0);
        recorder.received.clear();
        if (c.end)
            line->setEndTimeCode(QString::fromLatin1(c.text));
        else
            line->setDurationTimeCode(QString::fromLatin1(c.text));
        const Notification* n = only(recorder);
        ASSERT_NE(n, nullptr);
        // Refusals are told apart by their message. An accepted entry has no message to compare
        // and is recognised by the reason it gives for the refresh.
        if (c.refusal)
            EXPECT_EQ(n->userInfo.value(QStringLiteral("message")).toString(), QString::fromLatin1(c.refusal));
        else
            EXPECT_EQ(n->userInfo.value(QStringLiteral("reason")).toString(), QStringLiteral("tcinput"));
        EXPECT_NEAR(line->durationTime(), c.duration, 1e-9);
    }
}

TEST_F(FilmedLineTimeCodes, TypedEndIsWhereTheOffsetDefaultLineEnds)
{
    ZNSpokenLine* main = line->currentlyDefaultSpokenLine();
    main->setAnchorStartTime(false);
    main->setStart(10.5); // the default line starts 0.5 s after the cue
    // The typed end belongs to the spoken line, so the duration is 12.0 - 10.5 = 1.5 s. Measuring
    // from the cue's start would give 2.0 s and end the line at 12.5.
    line->setEndTimeCode(QStringLiteral("00:00:12:00"));
    EXPECT_NEAR(main->startTime() + main->durationTime(), 12.0, 1e-9);
    EXPECT_NEAR(main->durationTime(), 1.5, 1e-9);
}

TEST_F(FilmedLineTimeCodes, TypedStartKeepsTheOffsetDefaultLinesEnd)
{
    ScopedUserDefault keepEnd("zn_shift_line_with_starttime_change", false);
    ZNSpokenLine* main = line->currentlyDefaultSpokenLine();
    main->setAnchorStartTime(false);
    main->setStart(10.5); // ends at 12.5
    // The line's end at 12.5 stays, so moving its start from 10.5 to 11.0 leaves 1.5 s of the
    // former 2.0 s.
    line->setStartTimeCode(QStringLiteral("00:00:11:00"));
    EXPECT_NEAR(main->startTime(), 11.0, 1e-9);
    EXPECT_NEAR(main->startTime() + main->durationTime(), 12.5, 1e-9);
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0) << "an unanchored line moves alone";
}

TEST_F(FilmedLineTimeCodes, MovingTheStartShortensTheLineOnlyWhenTheEndStays)
{
    {
        ScopedUserDefault keepEnd("zn_shift_line_with_starttime_change", false);
        // The cue ended at 12.0 and keeps that end, so a start at 11.0 leaves 1.0 s.
        line->setStartTimeCode(QStringLiteral("00:00:11:00"));
        EXPECT_DOUBLE_EQ(line->startTime(), 11.0);
        EXPECT_NEAR(line->durationTime(), 1.0, 1e-9);
        // Never below the minimum.
        line->setStartTimeCode(QStringLiteral("00:00:12:24"));
        EXPECT_NEAR(line->durationTime(), line->minimumDuration(), 1e-9);
    }
    ScopedUserDefault shift("zn_shift_line_with_starttime_change", true);
    // Restores the length lost in the block above. With the setting on, the start then moves by 9
    // s and the 2.0 s stay whole, so the end moves along.
    line->setDuration(2.0);
    line->setStartTimeCode(QStringLiteral("00:00:20:00"));
    EXPECT_DOUBLE_EQ(line->startTime(), 20.0);
    EXPECT_DOUBLE_EQ(line->durationTime(), 2.0);
}

// --------------------------------------------------------------- texts

TEST_F(FilmedLines, SingleLineTextJoinsWithTheLanguagesDelimiter)
{
    // Has indented, padded and empty lines. Each line is trimmed and empty ones are dropped, so no
    // double blank or trailing delimiter is left.
    const QString threeLines = QStringLiteral("Hello\n  world \n\n");
    EXPECT_EQ(ZNFilmedLine::singleLineStringFrom(threeLines, english), QStringLiteral("Hello world"));
    // A language written without gaps between words joins the lines directly.
    german->setUseDelimeterBetweenWords(false);
    EXPECT_EQ(ZNFilmedLine::singleLineStringFrom(threeLines, german), QStringLiteral("Helloworld"));
    EXPECT_EQ(ZNFilmedLine::singleLineStringFrom(QStringLiteral("  word  "), english), QStringLiteral("word"));
    EXPECT_EQ(ZNFilmedLine::singleLineStringFrom(QStringLiteral("   "), english), QString());
    // An absent delimiter falls back on the blank, unlike the switched-off one above.
    french->setDelimiter(std::nullopt);
    EXPECT_EQ(ZNFilmedLine::singleLineStringFrom(threeLines, french), QStringLiteral("Hello world"));
}

TEST_F(FilmedLines, BlankTextIsStoredAsTheStarAndTheSameTextOnlyRecounts)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setScriptText(QStringLiteral("   "));
    EXPECT_EQ(line->scriptText(), QStringLiteral("*"));
    EXPECT_EQ(namesOf(line->currentlyDefaultSpokenLine()), QStringList{QStringLiteral("*")});
    line->setScriptText(QStringLiteral("one two"));
    drainEvents();
    // Drops the history of the first edit after its pending events have run, so both checks below
    // speak of the second edit alone.
    f.undo->removeAllActions();
    NotificationRecorder recorder({QString::fromLatin1(kZNReloadItemNotification)});
    // Trailing blanks are trimmed before the comparison, so this counts as the same text.
    line->setScriptText(QStringLiteral("one two   "));
    drainEvents();
    EXPECT_FALSE(f.undo->canUndo()) << "no undo group";
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(FilmedLines, TextIsComposedSoWordRangesIndexIt)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // The accent is a separate character here, so "cafe" with it takes five units. Composed, it
    // takes four, the blank is the fifth, and "noir" starts at 5. Ranges counted on the uncomposed
    // text would be off by one.
    line->setScriptText(QStringLiteral("cafe\u0301 noir"));
    EXPECT_EQ(line->scriptText(), QStringLiteral("caf\u00e9 noir"));
    ZNSpokenLine* main = line->currentlyDefaultSpokenLine();
    const auto words = main->sortedWordList();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1]->range(), (ZNTextRange{5, 4}));
    EXPECT_EQ(namesOf(main), (QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("noir")}));
}

TEST_F(FilmedLines, TextNeedingMoreTimeLengthensTheLineAndAnchoredLinesFollow)
{
    ZNFilmedLine* line = cue(10.0, 0.03);
    // Two French words: the English text may not stretch the cue beyond what it needs.
    ZNSpokenLine* fr = addLine(line, french, 0.03, true);
    fr->setScriptText(QStringLiteral("deux mots"));
    // The French words are built without letting the line grow, so the cue is still 0.03 s long
    // when the English text arrives.
    fr->updateWordListEndTimeChangeAllowed(false);
    // 25 words need 0.04 s, more than the 0.03 s available, so the cue grows just enough and the
    // anchored French line takes the same length.
    line->setScriptText(words(25)); // 25 × 0.0016 s
    EXPECT_NEAR(line->durationTime(), 0.04, 1e-9);
    EXPECT_NEAR(fr->durationTime(), 0.04, 1e-9);
}

TEST_F(FilmedLines, ChangedWordCountsTellTheViews)
{
    ScopedDocument shown(f);
    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNCharacter* anna = character("ANNA");
    line->setCharacter(anna);
    line->setScriptText(QStringLiteral("two words"));
    const QStringList names{QString::fromLatin1(kZNNumberOfWordsChangedForCharacterNotification),
                            QString::fromLatin1(kZNNumberOfLettersChangedForCharacterNotification),
                            QString::fromLatin1(kZNTextFragmentDidChange),
                            QString::fromLatin1(kZNReloadItemNotification)};
    {
        NotificationRecorder recorder(names);
        line->setScriptText(QStringLiteral("now three words"));
        // The order is part of the check, and the indexes below rely on it: the word count first,
        // then the text fragment, the letter count, and the reload last.
        EXPECT_EQ(recorder.names(), (QStringList{"numWdrChangedForChar", "kZNTextFragmentDidChange",
                                                 "numLtrChangedForChar", "reloadItem"}));
        EXPECT_EQ(recorder.received[0].userInfo.value(QStringLiteral("char_id")).toString(),
                  anna->objectId().uriRepresentation());
        EXPECT_EQ(recorder.received[1].sender, line);
        EXPECT_EQ(recorder.received[3].userInfo.value(QStringLiteral("item")).value<ManagedObject*>(), line);
    }
    line->setScriptText(QStringLiteral("word"));
    NotificationRecorder recorder(names);
    // The same letters in another order: one word and four letters as before, so no count is
    // announced, yet the item must be redrawn.
    line->setScriptText(QStringLiteral("wrod"));
    EXPECT_EQ(recorder.names(), (QStringList{"reloadItem"}));
}

// The editors show a line's visible text before it is edited, so its letters are counted
// from a cached text: the edit must not leave the count on the old one.
TEST_F(FilmedLines, LettersFollowEditsOfAShownText)
{
    ScopedDocument shown(f);
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setCharacter(character("ANNA"));
    line->setScriptText(QStringLiteral("one two"));
    ZNSpokenLine* main = line->currentlyDefaultSpokenLine();
    // The cases run as one chain, each edit starting from the text the one before left. Blanks
    // between words count as letters: "one twenty three" is 3 + 1 + 6 + 1 + 5 = 16.
    const struct {
        const char* text;
        const char* visible;
        quint64 letters;
        bool told;
        const char* why;
    } cases[] = {
        {"one twenty three", "one twenty three", 16, true, "more words and letters"},
        {"one twenty thre", "one twenty thre", 15, true, "a letter fewer, the same words"},
        {"one twenty ethr", "one twenty ethr", 15, false, "the same count: nobody is told"},
        {"   ", "*", 0, true, "an emptied line shows the placeholder and has no letters"},
        {"one two", "one two", 7, true, "back from the placeholder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Reading the visible text of the cue and of its spoken line fills both caches before the
        // edit. Without these reads, an outdated cache could not show up.
        EXPECT_FALSE(line->visibleText().string().isEmpty()); // shown: both texts are cached
        EXPECT_FALSE(main->visibleText().string().isEmpty());
        NotificationRecorder recorder({QString::fromLatin1(kZNNumberOfLettersChangedForCharacterNotification)});
        line->setScriptText(QString::fromLatin1(c.text));
        // The line and the cue count separately, so both are compared. The placeholder is visible
        // as "*" but counts as 0 letters.
        EXPECT_EQ(main->numberOfLetters(), c.letters);
        EXPECT_EQ(line->numberOfLetters(), c.letters);
        EXPECT_EQ(line->visibleText().string().toStdString(), c.visible);
        EXPECT_EQ(main->visibleText().string().toStdString(), c.visible);
        EXPECT_EQ(recorder.received.size(), c.told ? 1u : 0u);
    }
}

// An undo puts the old text back behind the editors' backs: the visible text follows it.
TEST_F(FilmedLines, UndoneTextIsShownAgain)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setScriptText(QStringLiteral("one two"));
    // Running the pending events here separates the two edits, so the single undo below takes back
    // the second and not both.
    drainEvents();
    line->setScriptText(QStringLiteral("one twenty three"));
    EXPECT_EQ(line->visibleText().string(), QStringLiteral("one twenty three"));
    drainEvents();
    ASSERT_TRUE(f.undo->canUndo());
    f.undo->undo();
    // The stored text comes back first of all; the cue's and the spoken line's visible texts must
    // then follow, though no text setter was called.
    EXPECT_EQ(line->scriptText(), QStringLiteral("one two"));
    EXPECT_EQ(line->visibleText().string(), QStringLiteral("one two"));
    EXPECT_EQ(line->currentlyDefaultSpokenLine()->visibleText().string(), QStringLiteral("one two"));
}

TEST_F(FilmedLines, ContentAwareTypingKeepsTheOtherWordsInPlace)
{
    // Replaces the fixture's word-count timing for the length of this test.
    ScopedTimingLogic contentAware(kZNWordTimingLogicContentAware);
    ZNFilmedLine* line = cue(10.0, 2.0);
    addLine(line, french, 2.0)->setScriptText(QStringLiteral("deux mots"));
    line->currentlyDefaultSpokenLine()->updateWordList();
    line->setScriptText(QStringLiteral("one two three"));
    ZNSpokenLine* main = line->currentlyDefaultSpokenLine();
    const auto before = spansOf(main);
    line->setScriptText(QStringLiteral("one four three"));
    // Only the middle word was exchanged, so all three words, the new one included, must sit at
    // the times they had before.
    expectSpans(main, before, 1e-9);
    EXPECT_EQ(namesOf(main), (QStringList{"one", "four", "three"}));
}

TEST_F(FilmedLines, SecondaryTextHasNoPlaceholder)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNSpokenLine* fr = addLine(line, french, 2.0);
    // French has a line, but no language is marked as secondary yet, so there is nothing to read.
    EXPECT_TRUE(line->secondaryScriptText().isNull());
    french->setIsSecondary(true);
    // The line break becomes a blank, as in the default text, and the word list is rebuilt to
    // three words.
    line->setSecondaryScriptText(QStringLiteral("bonjour\nà tous"));
    EXPECT_EQ(fr->scriptText(), QStringLiteral("bonjour à tous"));
    EXPECT_EQ(fr->sortedWordList().size(), 3u);
    line->setSecondaryScriptText(QStringLiteral("  "));
    EXPECT_EQ(fr->scriptText(), QString());
}

TEST_F(FilmedLines, ReplacingCountsWordsWithTheLanguagesSeparator)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setScriptText(QStringLiteral("Hello world"));
    // "Hello world" becomes "Hello big world", three words where there were two. The next
    // replacement puts one word in place of one, so the count stays.
    EXPECT_TRUE(line->numberOfWordChangesAfterReplacingOccurrencesOfString(QStringLiteral("world"),
                                                                           QStringLiteral("big world")));
    EXPECT_FALSE(
        line->numberOfWordChangesAfterReplacingOccurrencesOfString(QStringLiteral("world"), QStringLiteral("earth")));
    EXPECT_FALSE(
        line->numberOfWordChangesAfterReplacingOccurrencesOfString(QStringLiteral("WORLD"), QStringLiteral("a b")))
        << "case-sensitive";
    // The last argument switches case sensitivity off, so "WORLD" finds "world" here, although the
    // check above did not.
    line->replaceOccurrencesOfString(QStringLiteral("WORLD"), QStringLiteral("there"), false);
    EXPECT_EQ(line->scriptText(), QStringLiteral("Hello there"));
}

// --------------------------------------------------------------- display, options, notes

TEST_F(FilmedLines, ContainsTimeWithFiveMillisecondsEitherSide)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // The cue covers 10.0 to 12.0 s, so with the tolerance it answers from 9.995 to 12.005. 9.996
    // is inside and 9.99 outside, and likewise at the end.
    const struct {
        double time;
        bool inside;
    } cases[] = {{9.996, true}, {12.004, true}, {9.99, false}, {12.01, false}, {11.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(line->containsTime(c.time), c.inside);
    }
    // Unlike containsTime, this keeps its answer: the bold flag and font follow it until the next
    // call, as the check at 20.0 s shows.
    EXPECT_TRUE(line->checkContainsTime(11.0));
    EXPECT_TRUE(line->bold());
    EXPECT_TRUE(line->font().bold);
    // Set after the cue was found current, so the colour is evidently read when asked for.
    ScopedUserDefault highlight("zn_current_line_highlight_colour", QStringLiteral("#112233"));
    EXPECT_EQ(line->scriptTextColor(), QColor(0x11, 0x22, 0x33));
    EXPECT_FALSE(line->checkContainsTime(20.0));
    EXPECT_FALSE(line->font().bold);
}

TEST_F(FilmedLines, OnScreenOptionIndexesIgnoreCaseAndBlanks)
{
    // Blanks around the option and its letter case do not matter. An absent or unknown option
    // gives 0, the same index as no choice.
    const struct {
        std::optional<QString> option;
        qint64 index;
    } cases[] = {{std::nullopt, 0},         {QStringLiteral(" on_off "), 3}, {QStringLiteral("OFF_ON"), 4},
                 {QStringLiteral("on"), 1}, {QStringLiteral("Off"), 2},      {QStringLiteral("maybe"), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.value_or(QStringLiteral("nil")).toStdString());
        EXPECT_EQ(ZNFilmedLine::indexOfCharacterOnScreenOption(c.option), c.index);
    }
    // Validity is stricter than the index lookup: "on" has the index 1 but is not a valid stored
    // value, while an absent option is.
    EXPECT_FALSE(ZNFilmedLine::validOnScreenOption(QStringLiteral("on")));
    EXPECT_TRUE(ZNFilmedLine::validOnScreenOption(std::nullopt));

    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNSpokenLine* fr = addLine(line, french, 2.0);
    line->setIndexOfSelectedCharacterOnScreenOption(3);
    EXPECT_EQ(fr->onScreenOption(), QStringLiteral("ON_OFF"));
    // There is no option with this index, so the choice is cleared on the spoken lines instead of
    // leaving the earlier ON_OFF.
    line->setIndexOfSelectedCharacterOnScreenOption(9);
    EXPECT_FALSE(fr->onScreenOption().has_value());
}

TEST_F(FilmedLines, LoadingSpreadsAValidOnScreenOptionOfAnotherLanguage)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // The default line has no option, the French one a valid one and the German one an unknown
    // text. Loading must fill the first and overwrite the last with "OFF".
    addLine(line, french, 2.0)->setOnScreenOption(QStringLiteral("OFF"));
    addLine(line, german, 2.0)->setOnScreenOption(QStringLiteral("bogus"));
    auto child = f.context->createChildContext();
    ZNFilmedLine* copy = child->fetch<ZNFilmedLine>().front();
    for (const ZNSpokenLine* l : copy->spokenLines())
        EXPECT_EQ(l->onScreenOption(), QStringLiteral("OFF"));
}

TEST_F(FilmedLines, LongNotesWarnOfTheCloudLimit)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // 251 characters are one too many for this note; 250 still pass and show the note itself as
    // the tool tip.
    line->setOnScreenNote(QString(251, u'n'));
    EXPECT_EQ(line->onScreenNoteColor(), QColor(Qt::red));
    EXPECT_TRUE(line->onScreenNoteToolTip().startsWith(QStringLiteral("The length of text is too long")));
    line->setOnScreenNote(QString(250, u'n'));
    EXPECT_EQ(line->onScreenNoteToolTip(), QString(250, u'n'));
    EXPECT_TRUE(line->commentsLengthWithinLimit());
    // The limit for comments is one lower than for the on-screen note: 250 characters are already
    // over it and 249 are the most that pass.
    line->setNoteForTextField(ZNStyledText(QString(250, u'c')));
    EXPECT_FALSE(line->commentsLengthWithinLimit());
    line->setNoteForTextField(ZNStyledText(QString(249, u'c')));
    EXPECT_TRUE(line->commentsLengthWithinLimit());
}

// --------------------------------------------------------------- dictionaries

TEST_F(FilmedLines, CloudDictionaryShortensLongNames)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    // Names over 512 characters are cut to 500 and get " ..." added, 504 in all. That is why 513
    // comes out shorter than 512, which is sent whole.
    const struct {
        qsizetype length;
        qsizetype sent;
    } cases[] = {{600, 504}, {513, 504}, {512, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        line->setName(QString(c.length, u'x'));
        const QString name = line->cloudCompatibleDictionaryRepresentation().value(QStringLiteral("name")).toString();
        EXPECT_EQ(name.size(), c.sent);
        EXPECT_EQ(name.endsWith(QStringLiteral("x ...")), c.length > 512);
    }
    line->setNoteForTextField(ZNStyledText(QString(300, u'c')));
    // The note is cut as well, from 300 to 250 characters.
    EXPECT_EQ(line->cloudCompatibleDictionaryRepresentation().value(QStringLiteral("note")).toString().size(), 250);
}

TEST_F(FilmedLines, JsonDictionaryOfACue)
{
    ZNFilmedLine* line = cue(10.0, 2.0);
    line->setCueNumber(QStringLiteral("7"));
    line->setKeyTTAL(QStringLiteral("ttal-1"));
    line->setScriptText(QStringLiteral("Hi"));
    // The timecode texts are brought up to date before the dictionary is read, since the expected
    // object contains both.
    line->forceUpdateTimeCode();
    QVariantMap json = line->intermediateDataInDictionary();
    ASSERT_EQ(json.value(QStringLiteral("children")).toList().size(), 1);
    // The creation time and uuid differ from run to run. They and the other keys listed are
    // removed, so the rest can be compared as one whole object.
    for (const char* key : {"children", "createdAt", "uuid", "name", "note", "show", "modifiedAfterSync"})
        json.remove(QString::fromLatin1(key));
    EXPECT_EQ(asJson(json), parseGolden(R"({
        "cue": "7", "type": "filmedline", "start": 10.0, "startTimecode": "00:00:10:00",
        "scriptText": "Hi", "exportScriptText": "Hi", "nonMarkdownVisibleText": "Hi",
        "endTimecode": "00:00:12:00", "keyTTAL": "ttal-1"})"));
}

TEST_F(FilmedLines, PastingMakesAMissingCharacterWithTheCopiedColour)
{
    ScopedDocument shown(f);
    ZNFilmedLine* line = cue(10.0, 2.0);
    ZNCharacter* bob = character("BOB");
    bob->setColorHex(QStringLiteral("#102030"));
    line->setCharacter(bob);
    line->setScriptText(QStringLiteral("hello there"));
    line->currentlyDefaultSpokenLine()->setDone(true);
    QVariantMap copy = line->dictionaryRepresentationForCopy();
    // No character has this name, so pasting cannot reuse BOB and has to create one. The copied
    // colour is still BOB's.
    copy.insert(QStringLiteral("character.name"), QStringLiteral("NEWCOMER"));
    copy.insert(QStringLiteral("done"), true); // as an older version wrote it

    // Starts recording after BOB was made, so the one notification expected comes from the new
    // character.
    NotificationRecorder recorder({QString::fromLatin1(kZNCharacterOrderChnageNotification)});
    auto* pasted = f.context->insert<ZNFilmedLine>();
    pasted->setParent(scene);
    pasted->setProject(f.project);
    pasted->fillAttributesFromDictionaryRepresentation(copy);
    ASSERT_NE(pasted->character(), nullptr);
    EXPECT_EQ(pasted->character()->name(), QStringLiteral("NEWCOMER"));
    EXPECT_EQ(pasted->character()->colorHex(), QStringLiteral("#102030"));
    EXPECT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(pasted->scriptText(), QStringLiteral("hello there"));
    EXPECT_TRUE(pasted->isDone()) << "the older dictionary's done";
    // As on loading, an old flag on the cue is passed to the spoken lines and does not stay on the
    // cue itself.
    EXPECT_FALSE(pasted->done().value());
}

// --------------------------------------------------------------- neighbours

class Neighbours : public FilmedLines {
protected:
    // Places a cue of 1.0 s with a fixed creation time, which settles the order of equal starts.
    // Without a scene given, it goes into the fixture's scene.
    ZNFilmedLine* at(double start, ZNCharacter* character, qint64 createdMs, ZNScene* in = nullptr)
    {
        ZNFilmedLine* line = f.line(in ? in : scene, start, 1.0, english);
        line->setCharacter(character);
        line->setCreatedAt(QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC));
        return line;
    }
};

TEST_F(Neighbours, EqualStartsAreOrderedByCreation)
{
    ZNCharacter* anna = character("ANNA");
    ZNFilmedLine* older = at(10.0, anna, 1000);
    ZNFilmedLine* newer = at(10.0, anna, 2000);
    // Both start at 10.0 s, so the creation time decides: the one made at 1000 ms comes first and
    // the one at 2000 ms follows.
    EXPECT_EQ(older->nextLineOfSameCharacter(), newer);
    EXPECT_EQ(newer->nextLineOfSameCharacter(), nullptr);
    EXPECT_EQ(older->nextFilmedLine(), nullptr) << "strictly later starts only";
    EXPECT_EQ(newer->prevFilmedLine(), nullptr);
    // This lookup accepts an equal start and leaves out only the line asked about, so each of the
    // two answers with the other, whichever is older.
    EXPECT_EQ(ZNFilmedLine::prevFilmedLineOfAnyCharacterBefore(older), newer);
    EXPECT_EQ(ZNFilmedLine::prevFilmedLineOfAnyCharacterBefore(newer), older);
}

TEST_F(Neighbours, NextLineCrossesScenes)
{
    ZNCharacter* anna = character("ANNA");
    ZNCharacter* bob = character("BOB");
    ZNFilmedLine* last = at(20.0, anna, 1000);
    // Lies in another scene than the cues before and after it in time. Searches by any character
    // must find it, and those by the same character must pass over it.
    ZNFilmedLine* firstOfNext = at(30.0, bob, 1000, f.scene(25.0));
    ZNFilmedLine* annaLater = at(40.0, anna, 1000);
    EXPECT_EQ(last->nextLineOfAnyCharacter(), firstOfNext);
    EXPECT_EQ(last->nextLineOfSameCharacter(), annaLater);
    EXPECT_EQ(ZNFilmedLine::nextFilmedLineOfAnyCharacterAfter(last), firstOfNext);
    EXPECT_EQ(ZNFilmedLine::nextFilmedLineOf(last), annaLater);
    EXPECT_EQ(ZNFilmedLine::prevFilmedLineOf(annaLater), last);
    EXPECT_EQ(ZNFilmedLine::nextFilmedLineOfAnyCharacterAfter(nullptr), nullptr);
}

TEST_F(Neighbours, EndsStopAMarginBeforeTheNextLineOfTheCharacter)
{
    // The end may reach the next start less the margin of 0.2 s: 12.1 - 0.2 = 11.9. An end at 11.5
    // is earlier and stays. For 10.1 the bound would be 9.9, before the line's own start, so the
    // minimum duration applies.
    const struct {
        const char* why;
        double start;
        double duration;
        double next;
        double expectedEnd;
    } cases[] = {
        {"overlapping the margin", 10.0, 2.0, 12.1, 11.9},
        {"already clear of it", 10.0, 1.5, 12.1, 11.5},
        {"next line too close", 10.0, 2.0, 10.1, 10.0 + 0.03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A project for each case, so that cues of earlier cases cannot be found as the next line.
        ProjectFixture g;
        ZNLanguage* en = blankSeparatedLanguage(g, QStringLiteral("en"), true);
        ZNScene* s = g.scene(0.0);
        auto* who = g.context->insert<ZNCharacter>();
        ZNFilmedLine* line = g.line(s, c.start, c.duration, en);
        line->setCharacter(who);
        g.line(s, c.next, 1.0, en)->setCharacter(who);
        ZNFilmedLine::adjustEndTimesOfFilmedLines({line}, 0.2);
        EXPECT_NEAR(line->end(), c.expectedEnd, 1e-9);
    }
}

TEST_F(Neighbours, EndsMeetTheNextStartsAndLastLinesTakeARecommendedDuration)
{
    ZNCharacter* anna = character("ANNA");
    ZNCharacter* bob = character("BOB");
    ZNFilmedLine* first = at(10.0, anna, 1000);
    ZNFilmedLine* sameStart = at(13.0, anna, 1000);
    // Not handed to the adjustment below, yet it is the next line after sameStart. The neighbours
    // are thus searched among all cues and not just in the given list.
    ZNFilmedLine* twin = at(13.0, anna, 2000);
    ZNFilmedLine* last = at(20.0, anna, 1000);
    last->setScriptText(QStringLiteral("a b c d"));
    // Other lines of four words last 2.0 s and 3.0 s.
    for (double d : {2.0, 3.0}) {
        // These belong to another character. They do not bound the last cue's end, but they do
        // serve as examples for its length: (2.0 + 3.0) / 2 = 2.5 s for four words.
        ZNFilmedLine* other = at(50.0 + d, bob, 1000);
        other->setScriptText(QStringLiteral("e f g h"));
        other->setDuration(d);
    }
    ZNFilmedLine::adjustEndTimesToNextStartTimesOfFilmedLines({first, sameStart, last}, true);
    // Here the end moves later: the cue ran to 11.0 and now lasts 3 s, up to the next start.
    EXPECT_NEAR(first->end(), 13.0, 1e-9);
    // The next cue starts at the same moment and leaves no time at all, so the duration falls back
    // on the minimum.
    EXPECT_NEAR(sameStart->durationTime(), sameStart->minimumDuration(), 1e-9) << twin->startTime();
    EXPECT_NEAR(last->durationTime(), 2.5, 1e-9);
}

TEST_F(Neighbours, RecommendedDurationFallsBackOnTheAverageWordDuration)
{
    ZNCharacter* anna = character("ANNA");
    ZNFilmedLine* last = at(20.0, anna, 1000);
    last->setScriptText(QStringLiteral("a b c d"));
    ZNFilmedLine* ten = at(5.0, anna, 1000);
    ten->setScriptText(words(10));
    ten->setDuration(5.0);
    // No other line has four words, so the average per word is used: 5.0 s / 10 words = 0.5 s,
    // times 4 words = 2.0 s.
    EXPECT_NEAR(ZNFilmedLine::recommendedDurationForLine(last, {last, ten}), 2.0, 1e-9);
    ZNFilmedLine* empty = at(30.0, anna, 1000);
    EXPECT_DOUBLE_EQ(ZNFilmedLine::recommendedDurationForLine(empty, {ten}), 30.0);
    // Without a line there is nothing to recommend, and the answer is 0.0 instead of a failure.
    EXPECT_DOUBLE_EQ(ZNFilmedLine::recommendedDurationForLine(nullptr, {ten}), 0.0);
    // Nothing to go by: its own duration.
    EXPECT_DOUBLE_EQ(ZNFilmedLine::recommendedDurationForLine(last, {last}), 1.0);
}

} // namespace
} // namespace zn::test
