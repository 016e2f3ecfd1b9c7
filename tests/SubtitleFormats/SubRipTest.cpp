/*
 * Checks SubRip reading and writing from the bottom up: first the functions that turn bytes into
 * text, text into cues and cues into bytes, then whole import and export tasks run on a document.
 * Import tests write or generate a file, run the task and compare the scenes and lines it made;
 * export tests fill a document and compare the file byte by byte or as another reader sees it.
 * Python's srt and aeidon modules, ffmpeg and ffprobe supply files and second opinions, so those
 * tests need these tools installed.
 */
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "SubtitleFormats/SubRip/ZNSubRipExportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"
#include "SubtitleTestSupport.h"

namespace zn::test {
namespace {

// Languages by the row's first word, so that a test decides what is detected.
class WordLanguages : public ZNLanguageIdentifier {
public:
    // Everything before the first blank, in lower case, is returned as the language code: "fr un"
    // gives "fr".
    QString languageOf(const QString& text) const override { return text.section(u' ', 0, 0).toLower(); }
};

// Writes cues in one short string: number, times in brackets, then the rows joined by "/". A
// missing time is "-", so a cue without times shows "[---]", and -1.5 to -0.5 shows "[-1.5--0.5]".
// QString::number keeps six significant digits by default: enough for 360001, but 360001.5 would
// lose its fraction.
QString cuesOf(const QString& text)
{
    QStringList out;
    for (const ZNSubRipLine& cue : subRipLinesFromString(text))
        out << QStringLiteral("%1[%2-%3]%4")
                   .arg(cue.lineNumber)
                   .arg(cue.timecodeIn ? QString::number(cue.inTime()) : QStringLiteral("-"))
                   .arg(cue.timecodeOut ? QString::number(cue.outTime()) : QStringLiteral("-"))
                   .arg(cue.lines.join(u'/'));
    return out.join(u' ');
}

TEST(SubRipCues, RowsAreCutIntoCues)
{
    struct Case {
        const char* name;
        QString text;
        QString cues;
    };
    // Worked values: "0:0:9,6" is 9 s and 6 ms, so 9.006; "100:00:01,000" is 100 * 3600 + 1 =
    // 360001. A time row with minute 60 is not a time, so it stays as text in a cue without times.
    // "42" right under "1" opens a second cue because the first has no time yet, while 1984 stays
    // text because its cue has one and no time row follows. Leading zeros do not count against a
    // number's size, and one too large to hold becomes 0 without losing its cue.
    const Case cases[] = {
        {"plain", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n", "1[1-2]Hello"},
        {"CR LF and rows before the first number", "junk\r\n1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\nB\r\n\r\n",
         "1[1-2]A/B"},
        // Digits after the seconds count milliseconds, as other readers count them: ",50" is 50 ms.
        {"point, colon and two digits", "1\n00:00:01.500 --> 00:00:02:250\nx\n2\n00:00:01,50 --> 00:00:03,00\ny",
         "1[1.5-2.25]x 2[1.05-3]y"},
        {"one-digit fields", "1\n0:0:9,6 --> 0:00:10,7\nx", "1[9.006-10.007]x"},
        {"a minute past 59 is text", "1\n00:60:00,000 --> 00:61:00,000\nx", "1[---]00:60:00,000 --> 00:61:00,000/x"},
        {"position hints after the times", "7\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nz", "7[1-2]z"},
        {"three-digit hours", "1\n100:00:01,000 --> 100:00:02,000\nz", "1[360001-360002]z"},
        {"a sign before the times", "1\n-00:00:01,500 --> -00:00:00,500\nz", "1[-1.5--0.5]z"},
        {"tabs around the arrow", "1\n00:00:01,000\t-->\t00:00:02,000\nz", "1[1-2]z"},
        {"no blanks around the arrow", "1\n00:00:01,000-->00:00:02,000\nz", "1[1-2]z"},
        // A row of digits is text unless a time row follows it or the open cue has no time yet.
        {"a year in the text", "1\n00:00:01,000 --> 00:00:02,000\nIn\n1984\n\n2\n00:00:03,000 --> 00:00:04,000\nlater",
         "1[1-2]In/1984 2[3-4]later"},
        {"digits only under a number", "1\n42\n00:00:01,000 --> 00:00:02,000\nx", "1[---] 42[1-2]x"},
        {"every line-end character", "1\v00:00:01,000 --> 00:00:02,000\fA\u0085B\u2028C\u2029D\rE", "1[1-2]A/B/C/D/E"},
        {"long rows, accents and blanks around them",
         "1\n00:00:01,000 --> 00:00:02,000\n   \t  \u00C0 bient\u00F4t, mes tr\u00E8s chers amis \n\u00C9tienne\u2028"
         "x\n",
         "1[1-2]\u00C0 bient\u00F4t, mes tr\u00E8s chers amis/\u00C9tienne/x"},
        {"numbers past eighteen digits",
         "0000000000000000042\n00:00:01,000 --> 00:00:02,000\nx\n99999999999999999999\n00:00:03,000 --> "
         "00:00:04,000\ny",
         "42[1-2]x 0[3-4]y"},
    };
    for (const Case& c : cases) {
        // Puts the row's name into a failure message, since the rows share the same check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cuesOf(c.text), c.cues);
    }
}

TEST(SubRipCues, TextIsUtf8WithoutItsMarkOrWindows1252)
{
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: "\xBF1" would be a single escape.
    EXPECT_EQ(subRipTextFromBytes("\xEF\xBB\xBF"
                                  "1\n"),
              QStringLiteral("1\n"));
    EXPECT_EQ(subRipTextFromBytes("Caf\xC3\xA9"), QStringLiteral("Café"));
    // E9h followed by a blank is not valid UTF-8, so the bytes are read as Windows-1252, where E9h
    // is é and 80h is the euro sign.
    EXPECT_EQ(subRipTextFromBytes("Caf\xE9 \x80"), QStringLiteral("Café €"));
    // 81h is in neither.
    EXPECT_FALSE(subRipTextFromBytes("\xE9\x81").has_value());
}

TEST(SubRipCues, TimesAreWrittenToTheMillisecondWithinTheMinute)
{
    // 3725.5 is 1 h, 2 min and 5.5 s. 59.9996 must come out as 59,999, since rounding up would put
    // 60 in the seconds field. -0.0001 becomes plain zero without a sign, and 360000.25 needs
    // three digits for its hours. An empty row ends each cue, the last one too.
    const QByteArray text = subRipBytesFromCues(
        {{3725.5, 3726.0, {"a"}}, {59.9996, 61.0, {"b", "c"}}, {-1.5, 360000.25, {"d"}}, {-0.0001, 0.0, {"e"}}});
    EXPECT_EQ(text, QByteArray("1\n01:02:05,500 --> 01:02:06,000\na\n\n2\n00:00:59,999 --> 00:01:01,000\nb\nc\n\n"
                               "3\n-00:00:01,500 --> 100:00:00,250\nd\n\n4\n00:00:00,000 --> 00:00:00,000\ne\n\n"));
}

class SubRipImport : public SubtitleTest {
protected:
    // The defaults make one filmed line per row, remove no prefix and take English without
    // detection. Tests fill the fields by position, so their order matters.
    struct Options {
        bool perRow = true;
        std::optional<QString> prefix;
        bool detect = false;
        std::optional<QString> language = QStringLiteral("en");
    };
    // An overload instead of a default argument: GCC and Clang refuse Options() there, because the
    // nested struct's member initialisers are not ready until the enclosing class is complete.
    // Inside a function body they are.
    Result importSRT(const QString& path) { return importSRT(path, Options()); }
    Result importSRT(const QString& path, const Options& o)
    {
        auto task = std::make_shared<ZNSubRipImportTask>(&document);
        task->setURL(path);
        task->setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(o.perRow);
        // The prefix serves as its own switch: left unset, it turns removal off.
        task->setShouldRemovePrefixForMultipleLines(o.prefix.has_value());
        task->setPrefixForMultipleLines(o.prefix);
        task->setShouldDetectLanguage(o.detect);
        // With detection on, no default language is given, so a language found afterwards cannot
        // have come from this option.
        task->setDefaultLanguageCode(o.detect ? std::nullopt : o.language);
        task->setLanguageIdentifier(std::make_shared<WordLanguages>());
        return run(task);
    }
};

TEST_F(SubRipImport, ACueBecomesALineOfTheNamelessCharacterInASceneNamedAfterTheFile)
{
    // The dumped fields are character, start, duration and text, so a cue from 1 to 2 s reads
    // 1.000|1.000. The scene takes the file's name without its extension.
    ASSERT_TRUE(importSRT(writeNamed("Clip.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n")).ok);
    EXPECT_EQ(sceneNames(), QStringList{"Clip Scene 1"});
    EXPECT_EQ(dump(), QStringList{"No Name|1.000|1.000|Hello"});
}

TEST_F(SubRipImport, RowsShareTheCueByLengthWithTheirPrefixRemoved)
{
    // The cue lasts 1.7 s for 17 characters. "Hi" keeps 2 of them and gets 0.2 s, "Hello there"
    // keeps 11 and gets 1.1 s. The second line starts where the first ends, so the 0.4 s of the
    // removed prefixes belongs to neither and the last line ends at 2.3 s, not 2.7.
    const QString path = writeNamed("Two.srt", "1\n00:00:01,000 --> 00:00:02,700\n- Hi\n- Hello there\n");
    ASSERT_TRUE(importSRT(path, {true, QStringLiteral("- ")}).ok);
    // Lengths 4 and 13 of 17 (prefixes counted): each piece is 0.1 s per character left.
    EXPECT_EQ(dump(), (QStringList{"No Name|1.000|0.200|Hi", "No Name|1.200|1.100|Hello there"}));

    // The same file goes into a second document, so that the lines made above do not mix with
    // these.
    Document joined(&defaults);
    joined.findOrCreateProject();
    auto task = std::make_shared<ZNSubRipImportTask>(&joined);
    task->setURL(path);
    task->setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(false);
    task->setShouldRemovePrefixForMultipleLines(true);
    task->setPrefixForMultipleLines(QStringLiteral("- "));
    task->setDefaultLanguageCode(QStringLiteral("en"));
    ASSERT_TRUE(run(task).ok);
    ASSERT_EQ(linesOf(joined).size(), 1u);
    // Only the prefix that opens the cue is removed; the second row keeps its "- ", which still
    // marks the change of speaker in the joined text.
    EXPECT_EQ(linesOf(joined)[0].texts.value(0), QStringLiteral("Hi - Hello there"));
}

TEST_F(SubRipImport, AYearInADialogueKeepsItsTextAndTheCueItsTime)
{
    const QString path = writeNamed(
        "Year.srt", "1\n00:00:01,000 --> 00:00:03,000\nBack in\n1984\n\n2\n00:00:05,000 --> 00:00:06,000\nNow\n");
    // Only the first option is changed: rows are joined by a blank, so the year ends up in the
    // same line as the words before it. Had 1984 been read as a cue number, the text would end at
    // "Back in".
    ASSERT_TRUE(importSRT(path, {false}).ok);
    EXPECT_EQ(dump(), (QStringList{"No Name|1.000|2.000|Back in 1984", "No Name|5.000|1.000|Now"}));
}

TEST_F(SubRipImport, TheLanguageMostRowsAreInIsTakenAndAdded)
{
    // WordLanguages reads the three rows as fr, de and fr, so French wins by two to one.
    const QString path = writeNamed(
        "Lang.srt", "1\n00:00:01,000 --> 00:00:02,000\nfr un\nde zwei\n2\n00:00:03,000 --> 00:00:04,000\nfr trois\n");
    ASSERT_TRUE(importSRT(path, {true, std::nullopt, true}).ok);
    const std::vector<Line> made = lines();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(languageCodes().contains(QStringLiteral("fr")));
    // The language must be set on the spoken line itself, besides being listed in the document.
    const ZNFilmedLine* first = document.project()->allSortedScenes().front()->sortedFilmedLine().front();
    EXPECT_EQ(first->spokenLines().front()->language()->code(), QStringLiteral("fr"));
}

TEST_F(SubRipImport, AFileWithoutCuesOrTextChangesNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"no number row", "Hello\nthere\n", "No lines found in the SubRip file."},
        {"not text", "1\n\x81\x81\xE9\n", "Failed to load string from the SubRip file."},
        // Lines counted as an editor shows them, CR LF or LF.
        {"a time row that cannot be read",
         "1\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r\n00:00:03 --> 00:00:04\r\nB\n",
         "The time row at line 6 of the SubRip file cannot be read: 00:00:03 --> 00:00:04"},
        // Hours of any number of digits are read; not so many that no timecode counts their frames.
        {"a damaged time row past any timecode",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n99999999999999999999999:00:00,000 --> 00:00:04,000\nB\n",
         "The time row at line 6 of the SubRip file cannot be read: 99999999999999999999999:00:00,000 --> "
         "00:00:04,000 lies past any time a timecode can show"},
        {"an end past any timecode", "1\n00:00:01,000 --> 102481911520608:00:00,000\nA\n",
         "The time row at line 2 of the SubRip file cannot be read: 00:00:01,000 --> 102481911520608:00:00,000 lies "
         "past any time a timecode can show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = importSRT(writeNamed(QStringLiteral("bad.srt"), c.bytes));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNSubRipImportErrorCode);
        EXPECT_EQ(r.error.message, c.message);
        // Some of these files hold a good cue before the bad one; it must not be left behind, so a
        // failed import makes no scene.
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
    }
}

// Files written by other programs: python3-srt (CR LF), aeidon (Windows-1252 and UTF-8 with a
// byte-order mark) and ffmpeg.
TEST_F(SubRipImport, FilesOfOtherToolsReadAlike)
{
    const QString srtLib = dir.filePath(QStringLiteral("lib.srt"));
    // The newline argument makes Python write each line feed as CR LF. The doubled backslashes are
    // for C++, so that Python receives the escapes.
    python(QStringLiteral("import srt, sys, datetime as d\n"
                          "s=[srt.Subtitle(1,d.timedelta(seconds=1),d.timedelta(seconds=2.5),'Ça va ?\\nOui.'),"
                          "srt.Subtitle(2,d.timedelta(seconds=3),d.timedelta(seconds=4),'Fin')]\n"
                          "open(sys.argv[1],'w',encoding='utf-8',newline='\\r\\n').write(srt.compose(s))"),
           {srtLib});
    // One script writes both files; its second argument names the encoding, Windows-1252 or UTF-8
    // with a mark.
    const QString aeidonScript = QStringLiteral(
        "import aeidon, sys\n"
        "p=aeidon.Project()\n"
        "for i,(a,b,t) in enumerate([(1.0,2.5,'Ça va ?\\nOui.'),(3.0,4.0,'Fin')]):\n"
        "    s=aeidon.Subtitle(aeidon.modes.TIME, p.framerate); s.start_seconds=a; s.end_seconds=b; s.main_text=t\n"
        "    p.subtitles.append(s)\n"
        "f=aeidon.files.new(aeidon.formats.SUBRIP, sys.argv[1], sys.argv[2]); f.newline=aeidon.newlines.WINDOWS\n"
        "p.save_main(f)\n");
    const QString cp1252 = dir.filePath(QStringLiteral("cp1252.srt"));
    const QString bom = dir.filePath(QStringLiteral("bom.srt"));
    python(aeidonScript, {cp1252, QStringLiteral("cp1252")});
    python(aeidonScript, {bom, QStringLiteral("utf_8_sig")});
    // Confirms that the tool really wrote the encoding under test, or the import below would prove
    // nothing about it. C7h is Ç in Windows-1252; the literal is split because the "a" after it is
    // a hex digit too.
    EXPECT_TRUE(readFile(cp1252).contains("\xC7"
                                          "a va"));
    EXPECT_TRUE(readFile(bom).startsWith("\xEF\xBB\xBF"));
    const QString ffmpegMade = dir.filePath(QStringLiteral("ffmpeg.srt"));
    // Converts the file python3-srt made, so it has to run after that one is written. -nostdin
    // keeps ffmpeg from reading the test's input, and -y lets it overwrite without asking.
    tool(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-i", srtLib, ffmpegMade});

    for (const QString& path : {srtLib, cp1252, bom, ffmpegMade}) {
        SCOPED_TRACE(path.toStdString());
        // A new document for each file, otherwise the lines of the earlier files would be counted
        // again.
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        auto task = std::make_shared<ZNSubRipImportTask>(&fresh);
        task->setURL(path);
        task->setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(false);
        ASSERT_TRUE(run(task).ok);
        QStringList made;
        for (const Line& l : linesOf(fresh))
            made << QStringLiteral("%1 %2 %3").arg(l.start).arg(l.duration).arg(l.texts.value(0));
        // The four files carry the same two cues, so one expected list serves them all: 1 to 2.5 s
        // gives a duration of 1.5, and the two rows are joined by a blank.
        EXPECT_EQ(made, (QStringList{"1 1.5 Ça va ? Oui.", "3 1 Fin"}));
    }
}

// Editors that place or colour their cues: python3-srt and ffprobe read every cue's time alike, and
// the text keeps only bold, italic and underline.
TEST_F(SubRipImport, TimesAndTagsOfOtherEditorsReadAsOtherReadersReadThem)
{
    // Short fractions count milliseconds here as well: ",6" to ",25" is 9.006 to 10.025, and ".5"
    // is 11.005. The tags mix upper and lower case, attributes with and without quotes, and braces
    // inside an italic tag.
    const QString path =
        writeNamed("Other.srt", "1\n0:00:09,6 --> 0:00:10,25\n<font color=\"#ffff00\">Yellow</font> words\n\n"
                                "2\n00:00:11.5 --> 00:00:12,000\n{\\an8}On top <B>loud</B>\n\n"
                                "3\n0:0:13,007 --> 0:0:14,1\n<FONT face=\"Arial\" size=4>Plain</FONT> "
                                "<i>{\\i1}slanted</i>\n");
    ASSERT_TRUE(importSRT(path, {false}).ok);
    QStringList ours;
    QStringList texts;
    for (const Line& l : lines()) {
        // Start and end are written with three decimals, the same form the Python script prints,
        // so that the lists can be compared as strings.
        ours << QStringLiteral("%1 %2").arg(l.start, 0, 'f', 3).arg(l.start + l.duration, 0, 'f', 3);
        texts << l.texts.value(0);
    }
    // Font tags and brace codes vanish with their contents kept; bold turns into ** and italic
    // into *, whichever case the tag was written in.
    EXPECT_EQ(texts, (QStringList{"Yellow words", "On top **loud**", "Plain *slanted*"}));
    QStringList srtLibrary;
    for (const QByteArray& row :
         python(QStringLiteral("import srt,sys\n"
                               "for s in srt.parse(open(sys.argv[1],encoding='utf-8').read()):\n"
                               "    print('%.3f %.3f' % (s.start.total_seconds(), s.end.total_seconds()))"),
                {path})
             .split('\n'))
        if (!row.isEmpty())
            srtLibrary << QString::fromLatin1(row);
    EXPECT_EQ(ours, srtLibrary);
    QStringList ffprobe;
    for (const QByteArray& row :
         tool(QStringLiteral("ffprobe"),
              {"-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path})
             .split('\n')) {
        // ffprobe gives a start and a duration, so the end is their sum. Rows without exactly two
        // fields, such as the empty one after the last line break, are skipped.
        const QList<QByteArray> fields = row.trimmed().split(',');
        if (fields.size() == 2)
            ffprobe << QStringLiteral("%1 %2")
                           .arg(fields[0].toDouble(), 0, 'f', 3)
                           .arg(fields[0].toDouble() + fields[1].toDouble(), 0, 'f', 3);
    }
    EXPECT_EQ(ours, ffprobe);
}

// UTF-16 files as python3-srt writes them when asked to and as Windows editors save them: with
// their byte-order mark in either byte order, or without one.
TEST_F(SubRipImport, UTF16FilesReadAsTheirUTF8Twin)
{
    // Python's utf-16-le and utf-16-be write no byte-order mark of their own, so the script puts
    // one in front when its fourth argument is "mark". The accents are already resolved by C++,
    // while the doubled backslash leaves the mark's escape to Python.
    const QString script = QStringLiteral(
        "import srt, sys, datetime as d\n"
        "t=['\u00C7a va ?\\nOui.','Tr\u00E8s bien.','O\u00F9 \u00E7a ?','L\u00E0-bas, 5 \u20AC.','Fin']\n"
        "s=[srt.Subtitle(i+1,d.timedelta(seconds=2*i+1),d.timedelta(seconds=2*i+2.5),x) for i,x in enumerate(t)]\n"
        "open(sys.argv[1],'w',encoding=sys.argv[2],newline=sys.argv[3])"
        ".write(('\\ufeff' if sys.argv[4]=='mark' else '')+srt.compose(s))");
    struct Case {
        const char* name;
        const char* encoding;
        const char* newline;
        const char* mark;
        QByteArray head; // the file's first bytes
    };
    // The heads contain zero bytes, so their length of 4 is given; without it QByteArray would
    // stop at the first zero. Some literals are split before "1" because it would otherwise join
    // the hex or octal escape in front of it. The third row has no mark, so its byte order has to
    // be found from the bytes themselves, and the last row is the UTF-8 twin.
    const Case cases[] = {
        {"utf16-le-mark.srt", "utf-16-le", "\r\n", "mark",
         QByteArray("\xFF\xFE"
                    "1\0",
                    4)},
        {"utf16-be-mark.srt", "utf-16-be", "\r\n", "mark",
         QByteArray("\xFE\xFF\0"
                    "1",
                    4)},
        {"utf16-le.srt", "utf-16-le", "\n", "none", QByteArray("1\0\n\0", 4)},
        {"utf8.srt", "utf-8", "\n", "none", QByteArray("1\n00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        python(script,
               {path, QString::fromLatin1(c.encoding), QString::fromLatin1(c.newline), QString::fromLatin1(c.mark)});
        // Checked before the import, so that a file in the wrong encoding fails here and not as a
        // puzzling reading error.
        ASSERT_TRUE(readFile(path).startsWith(c.head));
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        auto task = std::make_shared<ZNSubRipImportTask>(&fresh);
        task->setURL(path);
        task->setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(false);
        const Result r = run(task);
        ASSERT_TRUE(r.ok) << r.error.message.toStdString();
        QStringList made;
        for (const Line& l : linesOf(fresh))
            made << QStringLiteral("%1 %2 %3").arg(l.start).arg(l.duration).arg(l.texts.value(0));
        // Cue i, counted from 0, runs from 2i + 1 to 2i + 2.5 s, hence starts of 1, 3, 5, 7 and 9
        // and a duration of 1.5 throughout.
        EXPECT_EQ(made, (QStringList{"1 1.5 \u00C7a va ? Oui.", "3 1.5 Tr\u00E8s bien.", "5 1.5 O\u00F9 \u00E7a ?",
                                     "7 1.5 L\u00E0-bas, 5 \u20AC.", "9 1.5 Fin"}));
    }
}

// Strike-through and WebVTT's colour classes, which some editors write into SubRip, leave only
// their text; bold, italic and underline stay mark-up, and a tag that merely begins alike stays.
TEST_F(SubRipImport, StrikeThroughAndClassTagsLeaveOnlyTheirText)
{
    // <c> counts as a class tag alone or with dotted names after it, in either case. <center>
    // shares only its first letter and must come through untouched, and <S> inside <b> must go
    // without taking the bold with it.
    const QString path = writeNamed("Tags.srt", "1\n00:00:01,000 --> 00:00:02,000\n<s>Never</s> again\n\n"
                                                "2\n00:00:03,000 --> 00:00:04,000\n<c.yellow>Yellow</c> and "
                                                "<C.red.bg_black>red</C>, <c>plain</c>\n\n"
                                                "3\n00:00:05,000 --> 00:00:06,000\n<b><S>Gone</S></b> <i>but</i> "
                                                "<center>kept</center>\n");
    ASSERT_TRUE(importSRT(path, {false}).ok);
    QStringList texts;
    for (const Line& l : lines())
        texts << l.texts.value(0);
    EXPECT_EQ(texts, (QStringList{"Never again", "Yellow and red, plain", "**Gone** *but* <center>kept</center>"}));
}

class SubRipExport : public SubtitleTest {
protected:
    // By default lines are not combined, none is lengthened, and neither prefix nor language is
    // set. As in the import fixture, the fields are filled by position.
    struct Options {
        bool combine = false;
        double minimum = 0.0;
        std::optional<QString> prefix;
        std::optional<QString> language;
    };
    Result exportSRT(const QString& path) { return exportSRT(path, Options()); }
    Result exportSRT(const QString& path, const Options& o)
    {
        auto task = std::make_shared<ZNSubRipExportTask>(&document);
        task->setExportURL(path);
        // The export takes only the characters it is given, so the helper passes all of them.
        task->setExportingCharacterObjectIDs(everyCharacter());
        task->setNeedsToCombineLines(o.combine);
        task->setMinimumDuration(o.minimum);
        task->setPrefixForCombinedLines(o.prefix);
        task->setLanguageCode(o.language);
        return run(task);
    }
    // The cues as python3-srt reads them: number, start and end in seconds, text.
    QByteArray readBySrtLibrary(const QString& path)
    {
        return python(QStringLiteral("import srt,sys\n"
                                     "for s in srt.parse(open(sys.argv[1],encoding='utf-8').read()):\n"
                                     "    print(s.index, s.start.total_seconds(), s.end.total_seconds(), s.content)"),
                      {path});
    }
    // The file as ffmpeg writes it again after reading it.
    QByteArray rewrittenByFfmpeg(const QString& path)
    {
        // A second call within a test writes over the same file, so the bytes are read back before
        // returning.
        const QString again = dir.filePath(QStringLiteral("again.srt"));
        tool(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-i", path, again});
        return readFile(again);
    }
};

TEST_F(SubRipExport, LinesBecomeNumberedCuesWithTheirStylesAsTags)
{
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    addLine(scene, QStringLiteral("ANNA"), 1.0, 1.5, {QStringLiteral("Hello")});
    addLine(scene, QStringLiteral("ANNA"), 3.0, 1.0, {QStringLiteral("**Bye**")});
    // At 0.2 s this line is shorter than the 0.5 s minimum passed below, so its cue is stretched
    // to end at 5.5 s; the longer two keep their own ends.
    addLine(scene, QStringLiteral("ANNA"), 5.0, 0.2, {QStringLiteral("Short")});
    const QString path = dir.filePath(QStringLiteral("out.srt"));
    ASSERT_TRUE(exportSRT(path, {false, 0.5}).ok);
    EXPECT_EQ(readFile(path), QByteArray("1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"
                                         "2\n00:00:03,000 --> 00:00:04,000\n<b>Bye</b>\n\n"
                                         "3\n00:00:05,000 --> 00:00:05,500\nShort\n\n"));
}

TEST_F(SubRipExport, LinesStartingWithinTheFirstLinesWindowShareACue)
{
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    // A ends at 1.3 s, but the minimum of 0.5 s stretches it to 1.5. B starts exactly there and
    // still joins, so the border counts as inside. The shared cue then lasts until B ends at 2 s.
    // C stands alone and therefore gets no prefix.
    addLine(scene, QStringLiteral("ANNA"), 1.0, 0.3, {QStringLiteral("A")});
    addLine(scene, QStringLiteral("BOB"), 1.5, 0.5, {QStringLiteral("B")});
    addLine(scene, QStringLiteral("ANNA"), 3.0, 1.0, {QStringLiteral("C")});
    const QString path = dir.filePath(QStringLiteral("joined.srt"));
    ASSERT_TRUE(exportSRT(path, {true, 0.5, QStringLiteral("- ")}).ok);
    EXPECT_EQ(readFile(path), QByteArray("1\n00:00:01,000 --> 00:00:02,000\n- A\n- B\n\n"
                                         "2\n00:00:03,000 --> 00:00:04,000\nC\n\n"));
}

// Two scripts over one picture: the second scene's lines start before the first scene's last.
TEST_F(SubRipExport, AJoinedCueNeverReachesBackToALaterScenesEarlierLines)
{
    ZNScene* one = addScene(QStringLiteral("One"), 0.0);
    addLine(one, QStringLiteral("ANNA"), 1.0, 2.0, {QStringLiteral("A1")});
    addLine(one, QStringLiteral("ANNA"), 4.0, 2.0, {QStringLiteral("A2")});
    // Cues are written scene by scene, so after A2 at 4 s the next line is B1 at 1 s. A test that
    // asked only whether a line starts before the open cue's end would pull B1 into A2's cue; it
    // must also not start before that cue does.
    ZNScene* two = addScene(QStringLiteral("Two"), 0.5);
    addLine(two, QStringLiteral("BOB"), 1.0, 2.0, {QStringLiteral("B1")});
    addLine(two, QStringLiteral("BOB"), 4.5, 1.0, {QStringLiteral("B2")});
    const QString path = dir.filePath(QStringLiteral("two.srt"));
    ASSERT_TRUE(exportSRT(path, {true, 0.5, QStringLiteral("- ")}).ok);
    // The times step back at cue 3 and the numbering simply runs on. No cue was joined, so the
    // prefix appears nowhere.
    EXPECT_EQ(readFile(path), QByteArray("1\n00:00:01,000 --> 00:00:03,000\nA1\n\n"
                                         "2\n00:00:04,000 --> 00:00:06,000\nA2\n\n"
                                         "3\n00:00:01,000 --> 00:00:03,000\nB1\n\n"
                                         "4\n00:00:04,500 --> 00:00:05,500\nB2\n\n"));
}

TEST_F(SubRipExport, AMissingLanguageWritesNothingAndKeepsTheOldFile)
{
    addLine(addScene(QStringLiteral("S"), 0.0), QStringLiteral("ANNA"), 1.0, 1.0, {QStringLiteral("A")});
    const QString path = writeNamed(QStringLiteral("keep.srt"), "old");
    // The document has no German, so the export must fail before it touches the file already at
    // that path.
    const Result r = exportSRT(path, {false, 0.5, std::nullopt, QStringLiteral("de")});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.code, kZNSubRipExportErrorCode);
    EXPECT_EQ(r.error.message, QStringLiteral("No language found"));
    EXPECT_EQ(readFile(path), QByteArray("old"));
    // A folder that does not exist must be reported as a failed export too.
    EXPECT_FALSE(exportSRT(dir.filePath(QStringLiteral("missing/folder.srt"))).ok);
}

// Ours read by python3-srt, aeidon and ffmpeg, then read back by us.
TEST_F(SubRipExport, OtherToolsReadWhatWeWrite)
{
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    addLine(scene, QStringLiteral("ANNA"), 1.0, 1.5, {QStringLiteral("Ça *va*")});
    addLine(scene, QStringLiteral("ANNA"), 3725.5, 1.0, {QStringLiteral("Late")});
    const QString path = dir.filePath(QStringLiteral("ours.srt"));
    ASSERT_TRUE(exportSRT(path, {false, 0.5}).ok);
    // The reader opens the file as UTF-8, so the Ç also shows the encoding we write. 3725.5 s
    // comes back unchanged after passing through 01:02:05,500.
    EXPECT_EQ(readBySrtLibrary(path), QByteArray("1 1.0 2.5 Ça <i>va</i>\n2 3725.5 3726.5 Late\n"));
    EXPECT_EQ(python(QStringLiteral("import aeidon,sys\n"
                                    "p=aeidon.Project(); p.open_main(sys.argv[1],'utf_8')\n"
                                    "for s in p.subtitles: print(s.start_seconds, s.end_seconds, s.main_text)"),
                     {path}),
              QByteArray("1.0 2.5 Ça <i>va</i>\n3725.5 3726.5 Late\n"));
    EXPECT_TRUE(rewrittenByFfmpeg(path).contains("01:02:05,500 --> 01:02:06,500"));
}

// Times past 99 hours and before zero: ours reads back what we write, and the tools read the
// hours as written.
TEST_F(SubRipExport, TimesPastNinetyNineHoursOrBeforeZeroComeBackAsWritten)
{
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    // The pointer is kept because this line is deleted further down, before the other tools read
    // the file.
    ZNFilmedLine* before = addLine(scene, QStringLiteral("ANNA"), -1.5, 1.0, {QStringLiteral("Before")});
    addLine(scene, QStringLiteral("ANNA"), 360005.0, 1.5, {QStringLiteral("Late")});
    const QString path = dir.filePath(QStringLiteral("long.srt"));
    ASSERT_TRUE(exportSRT(path).ok);
    // 360005 s is 100 h and 5 s, so the hours grow to three digits; for times before zero the sign
    // stands in front of the whole time.
    EXPECT_EQ(readFile(path), QByteArray("1\n-00:00:01,500 --> -00:00:00,500\nBefore\n\n"
                                         "2\n100:00:05,000 --> 100:00:06,500\nLate\n\n"));
    Document back(&defaults);
    back.findOrCreateProject();
    auto task = std::make_shared<ZNSubRipImportTask>(&back);
    task->setURL(path);
    task->setDefaultLanguageCode(QStringLiteral("en"));
    ASSERT_TRUE(run(task).ok);
    QStringList made;
    for (const Line& l : linesOf(back))
        made << QStringLiteral("%1 %2 %3").arg(l.start).arg(l.duration).arg(l.texts.value(0));
    // The start is negative but the duration is not: -1.5 to -0.5 s gives 1.
    EXPECT_EQ(made, (QStringList{"-1.5 1 Before", "360005 1.5 Late"}));

    // SubRip has no time before zero: the tools read the rest.
    ZNError ignored;
    // Must come before the second export, which writes the same path again with only the late
    // line, now numbered 1.
    ASSERT_TRUE(context().deleteObject(before, &ignored));
    ASSERT_TRUE(exportSRT(path).ok);
    EXPECT_EQ(readBySrtLibrary(path), QByteArray("1 360005.0 360006.5 Late\n"));
    const QByteArray again = rewrittenByFfmpeg(path);
    // The rewritten file is added to the message, so a failure shows what ffmpeg made of the
    // three-digit hours.
    EXPECT_TRUE(again.contains("100:00:05,000 --> 100:00:06,500")) << again.toStdString();
}

} // namespace
} // namespace zn::test
