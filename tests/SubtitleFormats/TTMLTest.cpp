/*
 * Checks the reading and writing of TTML subtitles, from single time expressions up to whole files
 * exchanged with other tools. Import tests write a document to a file, take language, rate and
 * time base from its root as metadata, hand both to the import task and compare the scenes and
 * lines it made. Export tests run the export task on a project, look for exact pieces of the XML,
 * and read the file back into a second document. Where ffmpeg or ttconv can take part, their
 * output serves as input, or their reading of a file is compared with ours, so those programs and
 * xmllint must be installed.
 */
#include "SubtitleFormats/Kitchen/ZNTTMLExportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeReader.h"
#include "SubtitleTestSupport.h"

namespace zn::test {
namespace {

QByteArray tt(const QByteArray& rootAttributes, const QByteArray& head, const QByteArray& body,
              const QByteArray& bodyAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" "
           "xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" " +
           rootAttributes + "><head>" + head + "</head><body " + bodyAttributes + ">" + body + "</body></tt>\n";
}

// The import task does not get its metadata from the file by itself in these tests; they read it
// here first and pass it on, so a changed rate in a file reaches the task through this function.
ZNSubtitleMetadata metadataOf(const QByteArray& bytes)
{
    return ZNSubtitleMetadata::metadataFromSMPTETTRoot(ZNTTMLDocument::fromBytes(bytes).root);
}

// The description puts language, rate and drop mode in one string, so a single comparison covers
// all three.
TEST(TTMLMetadata, TheRootGivesLanguageRateDropAndTicks)
{
    struct Case {
        QByteArray attributes;
        QString description;
        qint64 tickRate;
    };
    // 30 × 1000 / 1001 gives 29.970. A multiplier of one number instead of two is ignored, so the
    // second case stays at 25. Without a frame rate the rate is 0, which marks it as not given,
    // and a tick rate alone does not change that.
    const Case cases[] = {
        {"xml:lang=\"fr\" ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\" ttp:dropMode=\"dropNTSC\"",
         "Subtitle Metadata, Spoken Language Code=fr fps=29.970(DF), Title=", 0},
        {"xml:lang=\"en\" ttp:frameRate=\"25\" ttp:frameRateMultiplier=\"1000\" ttp:dropMode=\"nonDrop\"",
         "Subtitle Metadata, Spoken Language Code=en fps=25.000(NDF), Title=", 0},
        {"ttp:tickRate=\"10000000\"", "Subtitle Metadata, Spoken Language Code= fps=0.000(NDF), Title=", 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.toStdString());
        const ZNSubtitleMetadata m = metadataOf(tt(c.attributes, "", ""));
        EXPECT_EQ(m.description(), c.description);
        EXPECT_EQ(m.tickRate, c.tickRate);
    }
}

// One reader handles clock times, timecodes and counts with a unit, and the form of the text
// decides how it is taken. A text that fits no form, or a frame number the rate does not have,
// gives no value instead of a guess.
TEST(TTMLTimes, EachTimeIsReadByItsOwnForm)
{
    // Three readers: one with a rate and ticks from the file in media time, one the same but
    // counting SMPTE timecode, and one whose file names no rate, so that frames count at the
    // project's 25 fps.
    ZNSubtitleMetadata at2997;
    at2997.framerate = 29.97f;
    at2997.tickRate = 10000000;
    ZNSubtitleMetadata none;
    ZNSubtitleMetadata smpte2997 = at2997;
    // The time base alone separates the two readers of 29.97, and it changes what 00:00:04:00
    // means: 4 s in media time, but 120 frames × 1001 / 30000 = 4.004 s as timecode.
    smpte2997.smpteTimeBase = true;
    const ZNTTMLTimeReader file(at2997, nullptr);
    const ZNTTMLTimeReader timecode(smpte2997, nullptr);
    const ZNTTMLTimeReader project(none, std::make_shared<ZNTimeCodeOption>(25.0f, false));
    struct Case {
        const ZNTTMLTimeReader* reader;
        const char* text;
        std::optional<double> seconds;
    };
    // At the project's 25 fps, 00:00:01:12 is 1 + 12 / 25 = 1.48 s and 40f is 40 / 25 = 1.6 s.
    // Frame 25 does not exist at that rate, as frame 30 does not at 29.97, so both are refused.
    // Ticks divide by the tick rate: 25000000 / 10000000 = 2.5 s. Hours may have more than two
    // digits, and a leading minus is refused.
    const Case cases[] = {
        {&project, "00:00:05", 5.0},
        {&project, "00:00:01.5", 1.5},
        {&project, "01:00:00.250", 3600.25},
        {&project, "00:00:01:12", 1.48},
        {&project, "00:00:01:25", std::nullopt},
        {&project, "1.5s", 1.5},
        {&project, "40f", 1.6},
        {&project, "250ms", 0.25},
        {&project, "2m", 120.0},
        {&file, "25000000t", 2.5},
        {&file, "30f", 30.0 / 29.97},
        // Media time: seconds are seconds, frames count at 29.97; a timecode counts every field
        // in frames.
        {&file, "00:00:04:00", 4.0},
        {&file, "00:01:35:06", 95.0 + 6 / 29.97},
        {&file, "00:00:01:29", 1.0 + 29 / 29.97},
        {&file, "00:00:01:30", std::nullopt},
        {&timecode, "00:00:04:00", 4.004},
        {&timecode, "01:00:00:00", 3603.6}, // 108000 frames of 1001/30000 s
        {&project, "", std::nullopt},
        {&project, "soon", std::nullopt},
        {&project, "-00:00:01:00", std::nullopt},
        {&project, "100:00:00", 360000.0},
        // More hours than a 64-bit count of seconds holds.
        {&project, "9223372036854775807:00:00", 9223372036854775807.0 * 3600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> s = c.reader->seconds(QString::fromLatin1(c.text));
        // Ends the test on a mismatch, so the expected value is read below only where there is
        // one.
        ASSERT_EQ(s.has_value(), c.seconds.has_value());
        if (s) {
            // The tolerance hides the small gap between 29.97 and 30000/1001. For the huge hour
            // count it allows nothing, since neighbouring doubles of that size lie millions apart.
            EXPECT_NEAR(*s, *c.seconds, 1e-3);
        }
    }
}

// Imports into the fixture's document, which keeps its lines between calls within one test.
class TTMLImport : public SubtitleTest {
protected:
    // The file is read twice, here for the metadata and again by the task from its path. Lines
    // that name no single known character go to "Nobody", which makes them easy to spot in the
    // expected lists.
    Result importTTML(const QString& path, const QString& language = QStringLiteral("fr"))
    {
        auto task = std::make_shared<ZNTTMLImportTask>(&document);
        task->setFileURL(path);
        task->setMetadata(metadataOf(readFile(path)));
        task->setDefaultLanguageCode(language);
        task->setDefaultCharacterName(QStringLiteral("Nobody"));
        return run(task);
    }
};

// An alias names a character before its full or family name does, and the actor's name is joined
// from the given and family names of the person the character points to.
TEST_F(TTMLImport, AgentsBecomeCharactersDivsScenesAndParagraphsLines)
{
    const QByteArray head =
        "<ttm:agent xml:id=\"p1\" type=\"person\"><ttm:name type=\"given\">Anna</ttm:name>"
        "<ttm:name type=\"family\">Berg</ttm:name></ttm:agent>"
        "<ttm:agent xml:id=\"c1\" type=\"character\"><ttm:name type=\"family\">Berg</ttm:name>"
        "<ttm:name type=\"alias\">AB</ttm:name><ttm:actor agent=\"p1\"/></ttm:agent>"
        "<ttm:agent xml:id=\"c2\" type=\"character\"><ttm:name type=\"alias\">X</ttm:name>"
        "<ttm:name type=\"full\">Full Name</ttm:name></ttm:agent>"
        "<ttm:agent xml:id=\"c3\" type=\"character\"><ttm:name type=\"full\">Full Name</ttm:name></ttm:agent>";
    // The third p names two agents, so neither is chosen and the default character gets the line.
    // The fourth has a begin that cannot be read and is left out without failing the import. The
    // second div has no title and is named after the file and its position.
    const QByteArray body = "<div begin=\"00:00:10.000\"><metadata><ttm:title>Opening</ttm:title></metadata>"
                            "<p begin=\"00:00:01.000\" end=\"00:00:02.000\" "
                            "ttm:agent=\"c1\"><span>Hello</span><br/><span>there</span></p>"
                            "<p begin=\"00:00:03.000\" end=\"00:00:03.020\" ttm:agent=\"c3\">Short</p>"
                            "<p begin=\"00:00:04.000\" end=\"00:00:05.000\" ttm:agent=\"c1 c2\">Two agents</p>"
                            "<p begin=\"later\" end=\"00:00:07.000\">Skipped</p></div>"
                            "<div><p begin=\"8s\" end=\"9s\">Next</p></div>";
    ASSERT_TRUE(importTTML(writeNamed(QStringLiteral("ep01.xml"), tt("xml:lang=\"fr\"", head, body))).ok);
    // In order of their starts: the opening starts at its div's begin.
    EXPECT_EQ(sceneNames(), (QStringList{"ep01 Scene 2", "Opening"}));
    // A p's times count from its div's begin; short lines last at least 0.1 s.
    EXPECT_EQ(dump(), (QStringList{"Nobody|8.000|1.000|Next", "AB|11.000|1.000|Hello there",
                                   "Full Name|13.000|0.100|Short", "Nobody|14.000|1.000|Two agents"}));
    ZNCharacter* ab = ZNCharacter::characterWithName(QStringLiteral("AB"), &context());
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->actorName(), QStringLiteral("Anna Berg"));
    // The star marks the default language; the import leaves no second language in the project.
    EXPECT_EQ(languageCodes(), QStringList{"fr*"});
}

// White space as TTML treats it where xml:space is "default": layout is no part of the text, a
// br parts two words; a no-break space stays. A p may be timed by its dur.
TEST_F(TTMLImport, ParagraphTextsAndTimesReadAsEveryTimedTextReaderReadsThem)
{
    // Nine paragraphs, of which the last makes no line because its dur cannot be read and it has
    // no end. Where a p has both end and dur, the earlier of the two moments counts: 13.5 s beats
    // 13 + 2, and 15 + 1 beats 19 s. The inner span switches back to the default treatment, so the
    // two blanks after "kept" stay while those after "is" become one.
    const QByteArray body =
        "<div>\n"
        "  <p begin=\"1s\" end=\"2s\">\n    In\n    <br/>1984 \t it   rained\n  </p>\n"
        "  <p begin=\"3s\" end=\"4s\"><span>Hello</span><br/><span>there</span></p>\n"
        "  <p begin=\"5s\" end=\"6s\">two<br/>\n<br/> breaks</p>\n"
        "  <p begin=\"7s\" end=\"8s\">no&#160;break <span> here </span>!</p>\n"
        "  <p begin=\"9s\" end=\"10s\" xml:space=\"preserve\">kept  as <span xml:space=\"default\">is  "
        "not</span></p>\n"
        "  <p begin=\"11s\" dur=\"1.5s\">Timed by its dur</p>\n"
        "  <p begin=\"13s\" end=\"13.5s\" dur=\"2s\">The end comes first</p>\n"
        "  <p begin=\"15s\" end=\"19s\" dur=\"1s\">The dur comes first</p>\n"
        "  <p begin=\"17s\" dur=\"soon\">No time to end</p>\n"
        "</div>";
    ASSERT_TRUE(importTTML(writeNamed(QStringLiteral("layout.ttml"), tt("", "", body))).ok);
    // Two br with a line break between them still give a single blank. The literal with the
    // no-break space is split in two because the b of "break" is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(dump(),
              (QStringList{"Nobody|1.000|1.000|In 1984 it rained", "Nobody|3.000|1.000|Hello there",
                           "Nobody|5.000|1.000|two breaks",
                           QString::fromUtf8("Nobody|7.000|1.000|no\xC2\xA0"
                                             "break here !"),
                           "Nobody|9.000|1.000|kept  as is not", "Nobody|11.000|1.500|Timed by its dur",
                           "Nobody|13.000|0.500|The end comes first", "Nobody|15.000|1.000|The dur comes first"}));
}

// A child's times count from its parent's begin (in a seq, from the end of the sibling before)
// and end with it, except in our own files of the older layout, whose p times are absolute under
// a div begin that is only the scene's start. ttconv reads the foreign files alike where it can:
// it drops a div timed by a begin alone.
TEST_F(TTMLImport, TimesCountFromTheParentsBeginSaveInOurOlderFiles)
{
    const QByteArray mark = "<!--TTML file created by Zarnel-->\n";
    // Frames count at 25, so 10:00:02:12 is 36002.48 s and the line from 10:00:01:00 lasts 1.48 s.
    // The zn prefix lets our files state a scene's start in an attribute that other readers pass
    // over.
    const QByteArray smpte = "ttp:timeBase=\"smpte\" ttp:frameRate=\"25\" xmlns:zn=\"urn:x-zarnel:ttml\"";
    // A line is written as the first word of its scene's name, the scene's start, then the line's
    // start, length and text. The flag says whether ttconv's reading is compared as well.
    struct Case {
        const char* name;
        QByteArray file;
        QStringList lines;
        bool ttconvReadsIt;
    };
    // In the nested case the body begins at 3600 s and the outer div at 3610, which is the scene's
    // start for all four lines. The inner div runs from 3615 to 3630, so A starts at 3616, and
    // Cut, from 3629 to 3633, is cut at 3630. The p without an end lasts until its div ends at
    // 3660. In the sequence B ends at 5 and C begins 1 s after that, at 6. The p timed by its
    // spans runs from 100 + 1 + 0.5 to 100 + 1 + 3. A div without a begin takes its first line's
    // start.
    const Case cases[] = {
        {"ours before",
         mark + tt(smpte, "",
                   "<div begin=\"10:00:00:00\" end=\"10:00:02:12\"><metadata><ttm:title>Reel</ttm:title></metadata>"
                   "<p begin=\"10:00:01:00\" end=\"10:00:02:12\">First</p></div>"),
         {"Reel at 36000|36001.000|1.480|First"},
         false},
        {"ours now",
         mark + tt(smpte, "",
                   "<div zn:begin=\"10:00:00:00\" end=\"10:00:02:12\"><metadata><ttm:title>Reel</ttm:title></metadata>"
                   "<p begin=\"10:00:01:00\" end=\"10:00:02:12\">First</p></div>"),
         {"Reel at 36000|36001.000|1.480|First"},
         false},
        {"ours now with its mark dropped",
         tt(smpte, "",
            "<div zn:begin=\"10:00:00:00\" end=\"10:00:02:12\"><metadata><ttm:title>Reel</ttm:title></metadata>"
            "<p begin=\"10:00:01:00\" end=\"10:00:02:12\">First</p></div>"),
         {"Reel at 36000|36001.000|1.480|First"},
         true},
        {"theirs timed by its div",
         tt("", "",
            "<div begin=\"00:10:00.000\"><p begin=\"00:00:05.000\" end=\"00:00:06.000\">A</p>"
            "<p begin=\"00:00:10.000\" end=\"00:00:11.500\">B</p></div>"),
         {"timed at 600|605.000|1.000|A", "timed at 600|610.000|1.500|B"},
         false},
        {"theirs timed by its div with an end",
         tt("", "",
            "<div begin=\"00:10:00.000\" end=\"00:10:30.000\"><p begin=\"00:00:05.000\" end=\"00:00:06.000\">A</p>"
            "<p begin=\"00:00:10.000\" end=\"00:00:11.500\">B</p></div>"),
         {"timed at 600|605.000|1.000|A", "timed at 600|610.000|1.500|B"},
         true},
        {"nested divs under a timed body",
         tt("", "",
            "<div begin=\"10s\" end=\"1m\"><div begin=\"5s\" end=\"20s\"><p begin=\"1s\" end=\"2s\">A</p>"
            "<p begin=\"14s\" end=\"18s\">Cut</p></div>"
            "<p begin=\"00:00:03.000\" dur=\"1s\">B</p><p begin=\"45s\">Ends with its div</p></div>",
            "begin=\"01:00:00.000\" end=\"02:00:00.000\""),
         {"timed at 3610|3613.000|1.000|B", "timed at 3610|3616.000|1.000|A", "timed at 3610|3629.000|1.000|Cut",
          "timed at 3610|3655.000|5.000|Ends with its div"},
         true},
        {"a sequence",
         tt("", "",
            "<div timeContainer=\"seq\"><p dur=\"2s\">A</p><p dur=\"3s\">B</p><p begin=\"1s\" dur=\"1s\">C</p></div>"),
         {"timed at 0|0.000|2.000|A", "timed at 0|2.000|3.000|B", "timed at 0|6.000|1.000|C"},
         true},
        // Seconds are seconds; only the frames count at 30 × 1000/1001.
        {"clock times with frames at 29.97",
         tt("ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\"", "",
            "<div><p begin=\"00:00:04:00\" end=\"00:01:35:06\">A</p>"
            "<p begin=\"01:00:00:00\" end=\"01:00:02:00\">B</p></div>"),
         {"timed at 4|4.000|91.200|A", "timed at 4|3600.000|2.000|B"},
         true},
        {"clock times with frames at 23.976",
         tt("ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:timeBase=\"media\"", "",
            "<div><p begin=\"01:00:00:00\" end=\"01:00:05:00\">A</p></div>"),
         {"timed at 3600|3600.000|5.000|A"},
         true},
        // SMPTE marks that are labels: each names its own time (ttconv knows no SMPTE time base).
        {"discontinuous SMPTE labels",
         tt("ttp:timeBase=\"smpte\" ttp:frameRate=\"25\" ttp:markerMode=\"discontinuous\"", "",
            "<div begin=\"10:00:00:00\" end=\"10:01:00:00\"><p begin=\"10:00:05:00\" end=\"10:00:07:12\">A</p>"
            "<p begin=\"10:00:08:00\" dur=\"00:00:01:00\">B</p></div>"),
         {"timed at 36000|36005.000|2.480|A", "timed at 36000|36008.000|1.000|B"},
         false},
        {"a p timed by its spans",
         tt("", "",
            "<div begin=\"100s\"><p begin=\"1s\"><span begin=\"0.5s\" end=\"1.5s\">Hi</span> "
            "<span begin=\"2s\" end=\"3s\">you</span></p></div>"),
         {"timed at 100|101.500|2.500|Hi you"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeNamed(QStringLiteral("timed.ttml"), c.file);
        // A new document for each case, so that scenes and lines of one case do not show up in the
        // next.
        Document back(&defaults);
        back.findOrCreateProject();
        auto task = std::make_shared<ZNTTMLImportTask>(&back);
        task->setFileURL(path);
        task->setMetadata(metadataOf(c.file));
        task->setDefaultLanguageCode(QStringLiteral("en"));
        ASSERT_TRUE(run(task).ok);
        // The lists below would not say why a line is absent, so anything the task reports as left
        // out is shown first.
        EXPECT_TRUE(task->leftOutLines().isEmpty()) << task->leftOutLines().join(u'\n').toStdString();
        QStringList made;
        QStringList times;
        for (ZNScene* scene : back.project()->allSortedScenes()) {
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                // Only the first word of the scene's name is kept: a scene without a title is
                // named after the file, timed.ttml, and so prints as "timed".
                made << QStringLiteral("%1 at %2|%3|%4|%5")
                            .arg(scene->name().value_or(QString()).section(u' ', 0, 0))
                            .arg(scene->start().value_or(0.0))
                            .arg(line->startTime(), 0, 'f', 3)
                            .arg(line->end() - line->startTime(), 0, 'f', 3)
                            .arg(line->currentlyDefaultSpokenLine()->scriptText());
                // Start and end, not start and length, because that is what a SubRip cue states.
                times << QStringLiteral("%1|%2").arg(line->startTime(), 0, 'f', 3).arg(line->end(), 0, 'f', 3);
            }
        }
        EXPECT_EQ(made, c.lines);
        if (!c.ttconvReadsIt)
            continue;
        const QString srt = dir.filePath(QStringLiteral("theirs.srt"));
        // The progress bar is switched off by configuration; the path is the same file our own
        // import has just read.
        tool(QStringLiteral("/usr/bin/ttconv"),
             {"convert", "-i", path, "-o", srt, "--config", R"({"general":{"progress_bar":false}})"});
        QStringList theirs;
        // Eight groups, four for each time: hours, minutes, seconds and milliseconds. The start
        // therefore begins at group 1 and the end at group 5.
        static const QRegularExpression cue(
            QStringLiteral("(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
        for (auto m = cue.globalMatch(QString::fromUtf8(readFile(srt))); m.hasNext();) {
            const QRegularExpressionMatch t = m.next();
            auto at = [&](int first) {
                return t.captured(first).toDouble() * 3600 + t.captured(first + 1).toDouble() * 60 +
                       t.captured(first + 2).toDouble() + t.captured(first + 3).toDouble() / 1000;
            };
            theirs << QStringLiteral("%1|%2").arg(at(1), 0, 'f', 3).arg(at(5), 0, 'f', 3);
        }
        // Both lists are sorted as text, so the comparison is of the set of times and does not
        // depend on the order in which either reader lists its lines.
        times.sort();
        theirs.sort();
        EXPECT_EQ(times, theirs);
    }
}

// A time no timecode can show refuses the file, naming the line it stands on; the project keeps
// what it had.
TEST_F(TTMLImport, ATimePastAnyTimecodeRefusesTheFileNamingItsLine)
{
    // A one with 300 zeros still fits in a double, so the text is a valid time and fails only
    // because of its size.
    const QByteArray far = "1" + QByteArray(300, '0') + "s";
    const struct {
        const char* name;
        QByteArray body;
        QString message;
    } cases[] = {
        {"a line's begin", "<div>\n<p begin=\"1s\" end=\"2s\">Fine</p>\n<p begin=\"" + far + "\">Far</p></div>",
         "The line at line 4 of the TTML file cannot be read: begin=\"" + QString::fromLatin1(far) +
             "\" lies past any time a timecode can show"},
        {"a line's end", "<div>\n\n<p begin=\"1s\" end=\"9223372036854775807:00:00\">Long</p></div>",
         "The line at line 4 of the TTML file cannot be read: begin=\"1s\" end=\"9223372036854775807:00:00\" lies "
         "past any time a timecode can show"},
        {"a scene's begin", "<div begin=\"" + far + "\">\n<p begin=\"1s\" end=\"2s\">Under</p></div>",
         "The scene at line 2 of the TTML file cannot be read: begin=\"" + QString::fromLatin1(far) +
             "\" lies past any time a timecode can show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = importTTML(writeNamed(QStringLiteral("far.ttml"), tt("", "", c.body)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNTTMLTimeOutOfReachErrorCode);
        EXPECT_EQ(r.error.message.toStdString(), c.message.toStdString());
        // In the first case a readable line comes before the far one, and it must not stay behind
        // either.
        EXPECT_TRUE(lines().empty());
    }
}

// Entities, whether declared in the file or unknown, disappear from the text instead of being
// replaced, and the rest of the line is kept.
TEST_F(TTMLImport, AnythingButATimedTextRootIsRefusedAndNothingIsFetchedOrExpanded)
{
    const QString entities = writeNamed(
        QStringLiteral("entities.ttml"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE tt [<!ENTITY a \"Boom\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
        "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div><p begin=\"1s\" end=\"2s\">x&b;y</p></div></body></tt>");
    // b is declared as four times a, yet "x&b;y" reads as "xy".
    ASSERT_TRUE(importTTML(entities).ok);
    EXPECT_EQ(dump(), QStringList{"Nobody|1.000|1.000|xy"});

    Document fresh(&defaults);
    fresh.findOrCreateProject();
    // The document type points to a local port, and the import must succeed without anything
    // answering there. The elements carry a prefix here, so they have to be recognised by
    // namespace and not by their written name.
    const QString external = writeNamed(QStringLiteral("external.ttml"),
                                        "<?xml version=\"1.0\"?>\n<!DOCTYPE tt SYSTEM \"http://127.0.0.1:9/tt.dtd\">\n"
                                        "<tt:tt xmlns:tt=\"http://www.w3.org/ns/ttml\"><tt:body><tt:div>"
                                        "<tt:p begin=\"1s\" end=\"2s\">&ext;ok</tt:p></tt:div></tt:body></tt:tt>");
    auto task = std::make_shared<ZNTTMLImportTask>(&fresh);
    task->setFileURL(external);
    task->setDefaultLanguageCode(QStringLiteral("en"));
    ASSERT_TRUE(run(task).ok);
    // Guards the access by index that follows.
    ASSERT_EQ(linesOf(fresh).size(), 1u);
    EXPECT_EQ(linesOf(fresh)[0].texts.value(0), QStringLiteral("ok"));

    // Another root element, text that is not XML and an empty file are told apart from a TTML file
    // by one error code and message.
    for (const QByteArray& bytes : {QByteArray("<html><body/></html>"), QByteArray("not xml at all"), QByteArray()}) {
        SCOPED_TRACE(bytes.toStdString());
        const Result r = importTTML(writeNamed(QStringLiteral("bad.xml"), bytes));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNNotTTMLErrorCode);
        EXPECT_EQ(r.error.message, QStringLiteral("Not an TTML file"));
    }
    // The line of the entity file imported at the start is still the only one, so the refused
    // files added and removed nothing.
    EXPECT_EQ(lines().size(), 1u);
}

// Files written by ffmpeg (clock times, an empty xml:lang) and ttconv (prefixed elements; clock
// times, or frames at 25 and at 30000/1001).
TEST_F(TTMLImport, FilesOfOtherToolsReadAlike)
{
    // One SubRip file is the source for all the tools; its second line of text becomes a br or
    // similar on the way and reads back as a blank.
    const QString srt =
        writeNamed(QStringLiteral("in.srt"),
                   "1\n00:00:01,000 --> 00:00:02,500\nHello\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n");
    struct Case {
        const char* name;
        QStringList command;
        QStringList expected;
    };
    // Each case overwrites this file, so it has to be read after the tool has run and before the
    // next case.
    const QString out = dir.filePath(QStringLiteral("made.ttml"));
    auto ttconv = [&](const char* config) {
        return QStringList{"/usr/bin/ttconv", "convert", "-i", srt, "-o", out, "--config", QString::fromLatin1(config)};
    };
    // At 25 fps 2.5 s is 62.5 frames, written as 63, so the line lasts 63 - 25 = 38 frames or 1.52
    // s. At 30000/1001 the start of 1 s is rounded to frame 30, which is 1.001 s, and 3 s to frame
    // 90, which is 3.003 s.
    const Case cases[] = {
        {"ffmpeg",
         {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", srt, out},
         {"Nobody|1.000|1.500|Hello there", "Nobody|3.000|1.000|Bye"}},
        {"ttconv clock",
         ttconv(R"({"general":{"progress_bar":false}})"),
         {"Nobody|1.000|1.500|Hello there", "Nobody|3.000|1.000|Bye"}},
        {"ttconv frames at 25",
         ttconv(R"({"general":{"progress_bar":false},"imsc_writer":{"time_format":"frames","fps":"25/1"}})"),
         {"Nobody|1.000|1.520|Hello there", "Nobody|3.000|1.000|Bye"}}, // its 62.5 frames made 63
        {"ttconv frames at 29.97",
         ttconv(R"({"general":{"progress_bar":false},"imsc_writer":{"time_format":"frames","fps":"30000/1001"}})"),
         {"Nobody|1.001|1.501|Hello there", "Nobody|3.003|1.001|Bye"}}, // 45 frames: 1.5015 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first entry is the program and the rest are its arguments. A failing tool is
        // reported here with its error output, before the import is judged.
        tool(c.command.front(), c.command.mid(1));
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        auto task = std::make_shared<ZNTTMLImportTask>(&fresh);
        task->setFileURL(out);
        task->setMetadata(metadataOf(readFile(out)));
        task->setDefaultLanguageCode(QStringLiteral("en"));
        task->setDefaultCharacterName(QStringLiteral("Nobody"));
        ASSERT_TRUE(run(task).ok);
        QStringList made;
        for (const Line& l : linesOf(fresh))
            made << QStringLiteral("%1|%2|%3|%4")
                        .arg(l.character)
                        .arg(l.start, 0, 'f', 3)
                        .arg(l.duration, 0, 'f', 3)
                        .arg(l.texts.value(0));
        EXPECT_EQ(made, c.expected);
    }
}

// Writes the fixture's document to a file and hands back the path, so a test can look at the
// bytes, pass the file to a tool or import it again.
class TTMLExport : public SubtitleTest {
protected:
    // Without a rate the task is left to use the project's own. The path is the same on each call,
    // so a second export replaces the first and its content must be read before then.
    QString exportTTML(const std::optional<ZNFramesPerSecondOption>& rate = std::nullopt,
                       const QString& language = QStringLiteral("en"))
    {
        const QString path = dir.filePath(QStringLiteral("Export_Test.ttml"));
        auto task = std::make_shared<ZNTTMLExportTask>(&document);
        task->setExportFileURL(path);
        if (rate)
            task->setFramerateOption(*rate);
        task->setSelectedLanguageCode(language);
        EXPECT_TRUE(run(task).ok);
        return path;
    }
};

// An XML id may not begin with a digit, so each digit is replaced by its own letter: 4 becomes F
// and 0 becomes Z. Ten different letters keep ids that differ only in digits apart, while
// lower-case letters and hyphens stay as they are.
TEST(TTMLIdentifiers, DigitsBecomeCapitalLetters)
{
    EXPECT_EQ(ZNTTMLExportTask::xmlIDFrom(QStringLiteral("40ab-0123456789")), QStringLiteral("FZab-ZOTHFVXSEN"));
}

// Even with drop frames the separator before the frames is a colon, and the drop mode is told by
// the root's attribute alone.
TEST_F(TTMLExport, TheRootCarriesTheRateAndTimesAreAlwaysTimecodeWithColons)
{
    struct Case {
        float rate;
        bool drop;
        QByteArray parameters;
        QByteArray begin;
    };
    // The same start of 1.48 s gives a different frame at each rate: 37 at 25 fps, which is 1:12;
    // 44.4 at 29.97, which is 1:14; and 35.5 at 23.976, where frame 35 is 1:11. 25 fps is written
    // without a multiplier or a drop mode.
    const Case cases[] = {
        {25.0f, false, "ttp:frameRate=\"25\"", "begin=\"00:00:01:12\""},
        {29.97f, true, "ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\" ttp:dropMode=\"dropNTSC\"",
         "begin=\"00:00:01:14\""},
        {23.976f, false, "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:dropMode=\"nonDrop\"",
         "begin=\"00:00:01:11\""},
    };
    addLine(addScene(QStringLiteral("One"), 0.0), QStringLiteral("ANNA"), 1.48, 1.0, {QStringLiteral("Hi")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const QByteArray xml = readFile(exportTTML(ZNFramesPerSecondOption::fpsOptionWithFrameRate(c.rate, c.drop)));
        EXPECT_TRUE(xml.contains("<!--TTML file created by Zarnel-->"));
        // A comparison of text, so the order of the attributes counts: the parameters of the rate
        // stand between the smpte and zn namespaces.
        EXPECT_TRUE(xml.contains("<tt xml:lang=\"en\" ttp:timeBase=\"smpte\" xmlns=\"http://www.w3.org/ns/ttml\" "
                                 "xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" "
                                 "xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" "
                                 "xmlns:smpte=\"http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt\" " +
                                 c.parameters + " xmlns:zn=\"urn:x-zarnel:ttml\">"))
            << xml.toStdString();
        EXPECT_TRUE(xml.contains(c.begin)) << xml.toStdString();
    }
    // Feet and frames are shown to the user, never written.
    project().setTimeCodeOptionWithFramerate(25.0f, false, true);
    // No rate is passed, so this export takes the project's, which was just set to 25.
    EXPECT_TRUE(readFile(exportTTML()).contains("begin=\"00:00:01:12\""));
}

// The file is judged three ways: by its XML, by our import into a second document and by ttconv.
TEST_F(TTMLExport, CharactersActorsScenesAndLinesComeBackThroughOurReaderAndOthersReadIt)
{
    ZNScene* first = addScene(QStringLiteral("Opening"), 0.0);
    addLine(first, QStringLiteral("ANNA"), 1.0, 1.48, {QStringLiteral("Hello *you*")});
    addLine(first, QStringLiteral("BOB"), 3.0, 1.0, {QStringLiteral("Bye")});
    // A scene without lines must come back too, under its name and in its place after the other.
    addScene(QStringLiteral("Empty"), 5.0);
    ZNCharacter* anna = ZNCharacter::characterWithName(QStringLiteral("ANNA"), &context());
    ZNCharacter* bob = ZNCharacter::characterWithName(QStringLiteral("BOB"), &context());
    anna->setActorName(QStringLiteral("Anna"));
    // The trailing blank makes this the same actor as ANNA's once trimmed. The file then holds one
    // person and two references to it, and BOB's actor reads back as "Anna".
    bob->setActorName(QStringLiteral("Anna "));
    const QString path = exportTTML();
    const QByteArray xml = readFile(path);
    EXPECT_EQ(xml.count("type=\"person\""), 1);
    EXPECT_EQ(xml.count("<ttm:actor agent=\""), 2);
    // Parses the file without printing it; malformed XML gives an exit code other than 0 and so
    // fails the test.
    tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});

    Document back(&defaults);
    back.findOrCreateProject();
    auto task = std::make_shared<ZNTTMLImportTask>(&back);
    task->setFileURL(path);
    task->setMetadata(metadataOf(xml));
    task->setDefaultLanguageCode(QStringLiteral("en"));
    ASSERT_TRUE(run(task).ok);
    EXPECT_EQ(sceneNamesOf(back), (QStringList{"Opening", "Empty"}));
    QStringList made;
    for (const Line& l : linesOf(back))
        made << QStringLiteral("%1|%2|%3|%4").arg(l.character).arg(l.start).arg(l.duration).arg(l.texts.value(0));
    // The emphasis around "you" does not travel: the text comes back without its asterisks.
    EXPECT_EQ(made, (QStringList{"ANNA|1|1.48|Hello you", "BOB|3|1|Bye"}));
    EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("BOB"), back.managedObjectContext())->actorName(),
              QStringLiteral("Anna"));

    // ttconv reads it too.
    const QString srt = dir.filePath(QStringLiteral("theirs.srt"));
    tool(QStringLiteral("/usr/bin/ttconv"),
         {"convert", "-i", path, "-o", srt, "--config", R"({"general":{"progress_bar":false}})"});
    const QByteArray theirs = readFile(srt);
    EXPECT_TRUE(theirs.contains("00:00:01,000 --> 00:00:02,480")) << theirs.toStdString();
    EXPECT_TRUE(theirs.contains("Hello you")) << theirs.toStdString();
}

// A project whose scenes start at ten hours: every reader puts each line where the project has
// it, ours finds the scenes' starts again, and the language is a BCP 47 tag. Files written before,
// their div's begin the scene's start and their lines' times absolute, still read as they did.
TEST_F(TTMLExport, LinesOfScenesAtTenHoursKeepTheirTimesInEveryReader)
{
    ZNLanguage* brazilian = ZNLanguage::languageWithCode(QStringLiteral("pt_BR"), &context());
    // The line is made with an empty first text and then given its words in Brazilian Portuguese,
    // so an export that took the wrong language would have nothing to write.
    auto add = [&](ZNScene* scene, const char* character, double start, double duration, const char* text) {
        ZNFilmedLine* line = addLine(scene, QString::fromLatin1(character), start, duration, {QString()});
        ZNSpokenLine::spokenLine(QString::fromLatin1(text), line, duration, brazilian);
    };
    // 36000 s is ten hours. The lines sit 1 s, 10 minutes and an hour into the scene, so a reader
    // that added the scene's start to their times would be wrong by ten hours at each of them.
    ZNScene* reel = addScene(QStringLiteral("Reel 1"), 36000.0);
    add(reel, "ANNA", 36001.0, 1.48, "First");
    add(reel, "BOB", 36600.0, 2.0, "Ten minutes on");
    add(reel, "ANNA", 39600.0, 1.0, "An hour on");
    add(addScene(QStringLiteral("Reel 2"), 39700.0), "BOB", 39720.0, 1.0, "Next reel");
    const QString path = exportTTML(std::nullopt, QStringLiteral("pt_BR"));
    const QByteArray xml = readFile(path);
    // The project keeps the code with an underscore, while the file must have a hyphen, on the
    // root and wherever else the language is named.
    EXPECT_TRUE(xml.contains("<tt xml:lang=\"pt-BR\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("pt_BR")) << xml.toStdString();
    tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});

    const QString srt = dir.filePath(QStringLiteral("theirs.srt"));
    tool(QStringLiteral("/usr/bin/ttconv"),
         {"convert", "-i", path, "-o", srt, "--config", R"({"general":{"progress_bar":false}})"});
    const QByteArray theirs = readFile(srt);
    // Time and text are looked up together, which ties each cue to its line: 39720 s, for one, is
    // 11:02:00.
    for (const char* cue : {"10:00:01,000 --> 10:00:02,480\nFirst", "10:10:00,000 --> 10:10:02,000\nTen minutes on",
                            "11:00:00,000 --> 11:00:01,000\nAn hour on", "11:02:00,000 --> 11:02:01,000\nNext reel"})
        EXPECT_TRUE(theirs.contains(cue)) << cue << "\n" << theirs.toStdString();

    // A file of the older layout, written out by hand since the export no longer makes it. Its p
    // names no agent, so the line goes to the default character.
    const QString before =
        writeNamed(QStringLiteral("before.ttml"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--TTML file created by Zarnel-->\n"
                   "<tt xml:lang=\"en\" ttp:timeBase=\"smpte\" xmlns=\"http://www.w3.org/ns/ttml\" "
                   "xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" "
                   "ttp:frameRate=\"25\">\n  <head/>\n  <body>\n"
                   "    <div xml:lang=\"en\" begin=\"10:00:00:00\" end=\"10:00:02:12\">\n"
                   "      <metadata><ttm:title>Reel 1</ttm:title></metadata>\n"
                   "      <p begin=\"10:00:01:00\" end=\"10:00:02:12\">First</p>\n    </div>\n  </body>\n</tt>\n");
    struct Case {
        const char* name;
        QString path;
        QStringList lines;
    };
    // Both layouts must give the same scene start and the same first line; only the character
    // differs.
    const Case cases[] = {
        {"ours now",
         path,
         {"Reel 1 at 36000|ANNA|36001.00|1.48|First", "Reel 1 at 36000|BOB|36600.00|2.00|Ten minutes on",
          "Reel 1 at 36000|ANNA|39600.00|1.00|An hour on", "Reel 2 at 39700|BOB|39720.00|1.00|Next reel"}},
        {"ours before", before, {"Reel 1 at 36000|Nobody|36001.00|1.48|First"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document back(&defaults);
        back.findOrCreateProject();
        auto task = std::make_shared<ZNTTMLImportTask>(&back);
        task->setFileURL(c.path);
        task->setMetadata(metadataOf(readFile(c.path)));
        task->setDefaultLanguageCode(QStringLiteral("en"));
        task->setDefaultCharacterName(QStringLiteral("Nobody"));
        ASSERT_TRUE(run(task).ok);
        QStringList made;
        // A scene that lost its start would print -1 and so could not pass for one that starts at
        // zero. Walking scene by scene also shows that each line came back under its own reel.
        for (ZNScene* scene : back.project()->allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                made << QStringLiteral("%1 at %2|%3|%4|%5|%6")
                            .arg(scene->name().value_or(QString()))
                            .arg(scene->start().value_or(-1.0))
                            .arg(line->character() ? line->character()->name().value_or(QString()) : QString())
                            .arg(line->startTime(), 0, 'f', 2)
                            .arg(line->end() - line->startTime(), 0, 'f', 2)
                            .arg(line->currentlyDefaultSpokenLine()->scriptText());
        EXPECT_EQ(made, c.lines);
    }
}

} // namespace
} // namespace zn::test
