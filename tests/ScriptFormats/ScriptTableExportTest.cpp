/*
 * Exports small projects as CSV and XLSX and compares what lands on disk with expected tables. The
 * fixture builds scenes and lines in a document, runs an export task to its end through one
 * template helper, and reads the result back: CSV as UTF-8 text, workbooks through a Python script
 * that lists their cells as "A1 text" rows. The tests share the document, its two languages and a
 * temporary folder. Languages have to exist before lines are added, and settings that outlive a
 * test are put back after it. Several tests change the project while a task runs, to pin down
 * which state the table shows.
 */
#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNXLSXExportTask.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace zn::test {
namespace {

// Every cell of the first sheet, a line each: "A1 text" for a plain string (with its font's
// "[b]", "[i]", "[u]" when the cell's format has them) or "B2 run|run|run" for rich text,
// each run with its own flags. Read with Python's standard library, not with the writer.
const char* kDumpWorkbook = R"PY(
import sys, json, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
def flags(rpr):
    if rpr is None: return ''
    f = ''.join('[%s]' % t for t in ('b', 'i', 'u') if rpr.find('m:' + t, ns) is not None)
    return f
def dump(path):
    z = zipfile.ZipFile(path)
    shared = []
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        runs = si.findall('m:r', ns)
        if runs:
            shared.append(('rich', [flags(r.find('m:rPr', ns)) + r.find('m:t', ns).text for r in runs]))
        else:
            shared.append(('plain', si.find('m:t', ns).text))
    styles = ET.fromstring(z.read('xl/styles.xml'))
    fonts = styles.find('m:fonts', ns).findall('m:font', ns)
    xfs = styles.find('m:cellXfs', ns).findall('m:xf', ns)
    sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
    out = ''
    for c in sheet.iter('{%s}c' % ns['m']):
        v = c.find('m:v', ns)
        if v is None: continue
        kind, value = shared[int(v.text)]
        if kind == 'rich':
            out += c.get('r') + ' ' + '|'.join(value) + '\n'
        else:
            font = fonts[int(xfs[int(c.get('s', '0'))].get('fontId', '0'))]
            out += c.get('r') + ' ' + flags(font) + value + '\n'
    return out
print(json.dumps([dump(path) for path in sys.argv[1:]]))
)PY";

// Each test gets a fresh document at 25 frames a second with English as the default language and
// French beside it, and mark-up switched on.
class ScriptTableExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        // The helper is one shared object that outlives the fixture, so its setting is read before
        // it is changed and TearDown puts it back. Without that, the mark-up state of one test
        // would leak into the next.
        markdownWas = ZNMarkDownHelper::sharedHelper().markdownEnabled();
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
        // Whole seconds come out with frame 00 at this rate, which is what the literal tables
        // below count on: 10.0 gives 00:00:10:00.
        project().setTimeCodeOptionWithFramerate(25.0f, false);
        // These two make the last columns of the tables, SCRIPT (EN) and SCRIPT (FR). Both must be
        // set before addLine, which hands them to the spoken lines it makes.
        en = ZNLanguage::languageWithCode(QStringLiteral("en"), &context());
        fr = ZNLanguage::languageWithCode(QStringLiteral("fr"), &context());
        ZNLanguage::makeDefault(en);
    }
    void TearDown() override { ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(markdownWas); }

    ObjectContext& context() { return *document.managedObjectContext(); }
    ZNProject& project() { return *document.project(); }

    // Attaches a new scene to the project. The start is in seconds, and the name may hold mark-up
    // such as "**Big** scene".
    ZNScene* addScene(const QString& name, double start)
    {
        auto* scene = context().insert<ZNScene>();
        scene->setProject(&project());
        scene->setName(name);
        scene->setStart(start);
        return scene;
    }
    // Adds a filmed line with an English spoken line of 2.0 seconds and, when a text is given, a
    // French one of the same length. A line at 10.0 therefore ends at 00:00:12:00 in the tables.
    // Without a French text there is no French spoken line at all, which is a different case from
    // one with an empty text.
    ZNFilmedLine* addLine(ZNScene* scene, const QString& character, double start, const QString& english,
                          const std::optional<QString>& french = std::nullopt)
    {
        // An empty name makes a line without a character. Such a line has no character ID that
        // could be chosen for an export.
        ZNCharacter* who =
            character.isEmpty() ? nullptr : ZNCharacter::findOrCreateCharacterWithName(character, &context());
        auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, scene, start, english);
        ZNSpokenLine::spokenLine(english, line, 2.0, en);
        if (french)
            ZNSpokenLine::spokenLine(*french, line, 2.0, fr);
        return line;
    }
    // Gives the IDs of all characters except those of this name. The name is optional, and an
    // absent one compares as different, so an unnamed character would be in the list.
    std::vector<ObjectId> everyCharacterBut(const QString& name)
    {
        std::vector<ObjectId> ids;
        for (const ZNCharacter* c : context().fetch<ZNCharacter>())
            if (c->name() != name)
                ids.push_back(c->objectId());
        return ids;
    }
    // The CSV export of the chosen characters' lines, as text; empty when it failed.
    QString csvOf(const std::vector<ObjectId>& characters)
    {
        // Each call writes to the same path, so a later export replaces an earlier one. A failed
        // task or an unreadable file gives a null string, which cannot equal a table because that
        // has at least its header.
        const QString path = dir.filePath(QStringLiteral("script.csv"));
        if (!run<ZNCSVExportTask>(path, characters).first)
            return QString();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::vector<ObjectId> everyCharacter()
    {
        std::vector<ObjectId> ids;
        for (const ZNCharacter* c : context().fetch<ZNCharacter>())
            ids.push_back(c->objectId());
        return ids;
    }

    // afterStart runs on the main thread while the task may already be working.
    template <typename Task>
    std::pair<bool, ZNError> run(const QString& path, std::vector<ObjectId> characters,
                                 const std::function<void()>& afterStart = {})
    {
        // Runs one export of either kind and waits for its completion block. The document is
        // handed over as a pointer and must live until the task is done.
        auto task = std::make_shared<Task>(&document);
        task->setURL(path);
        task->setCharacterObjectIDs(std::move(characters));
        // Starts as a failure, so a run whose completion block is not called within the wait reads
        // as a failed export to the caller.
        std::pair<bool, ZNError> result{false, {}};
        bool done = false;
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            result = {ok, error};
        });
        task->start();
        // Called after start() has returned and before the wait begins, so edits made here come
        // after everything that start() itself did.
        if (afterStart)
            afterStart();
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(runUntil([&] { return done; }, 120000));
        return result;
    }

    // Each workbook's dump; one interpreter for them all.
    QStringList dumpWorkbooks(const QStringList& paths)
    {
        // Passes the paths as arguments after the script, which prints one JSON array with a
        // string for each workbook in the same order. A cell without a value is skipped, so an
        // empty field shows as a missing line in the dump and not as an empty one.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral("-c"), QString::fromUtf8(kDumpWorkbook)} + paths);
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        QStringList dumps;
        // Output that is not valid JSON gives an empty array here, which the size check below then
        // reports.
        for (const QJsonValue& dump : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
            dumps << dump.toString();
        EXPECT_EQ(dumps.size(), paths.size());
        // Callers take front() or index by path, so missing dumps are filled up with empty
        // strings. A failed interpreter then shows as failed comparisons and not as a read past
        // the end of the list.
        while (dumps.size() < paths.size())
            dumps << QString();
        return dumps;
    }
    QString dumpWorkbook(const QString& path) { return dumpWorkbooks({path}).front(); }

    // The order of these members matters: the defaults file lies in the folder and the document
    // holds a pointer to the defaults. They are built in this order and destroyed in reverse, so
    // each outlives what uses it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ZNLanguage* en = nullptr;
    ZNLanguage* fr = nullptr;
    bool markdownWas = false;
};

TEST_F(ScriptTableExport, CsvQuotesWhatWouldSplitARowAndLeavesMissingLanguagesEmpty)
{
    // The comma in the heading would split the row, so the expected field stands in quotes, while
    // a plain name such as ANNA stays bare.
    ZNScene* scene = addScene(QStringLiteral("INT. HOUSE, NIGHT"), 10.0);
    // The English text has quotes, which are doubled inside the field: "go" is written as ""go"".
    // The line break in the French text stays as it is, since a quoted field may run over two
    // lines.
    ZNFilmedLine* first = addLine(scene, QStringLiteral("ANNA"), 10.0, QStringLiteral("She said \"go\"."),
                                  QStringLiteral("Elle a dit\nva."));
    first->setCueNumber(QStringLiteral("12"));
    // There is no French text here, so the row ends in a bare comma. An empty cue, note or comment
    // is written as a pair of quotes instead.
    addLine(scene, QStringLiteral("BEN"), 13.0, QStringLiteral("Hi."));
    // This line lies in a chosen scene but has no character, so the table has no row for it.
    addLine(scene, QString(), 15.0, QStringLiteral("(nobody)"));
    // A row that began with an unquoted "#" would read back as a comment.
    addLine(addScene(QStringLiteral("#2 EXT. YARD"), 17.0), QStringLiteral("DAN"), 17.0, QStringLiteral("Out."));
    // CARL is the one character left out, and this scene has no other line, so neither its heading
    // nor its text may appear.
    addLine(addScene(QStringLiteral("Unchosen"), 20.0), QStringLiteral("CARL"), 20.0, QStringLiteral("No."));

    EXPECT_EQ(
        csvOf(everyCharacterBut(QStringLiteral("CARL"))),
        QStringLiteral("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS,SCRIPT (EN),SCRIPT (FR)\n"
                       "\"INT. HOUSE, NIGHT\",ANNA,00:00:10:00,00:00:12:00,\"12\",\"\",\"\",\"She said \"\"go\"\".\","
                       "\"Elle a dit\nva.\"\n"
                       "\"INT. HOUSE, NIGHT\",BEN,00:00:13:00,00:00:15:00,\"\",\"\",\"\",\"Hi.\",\n"
                       "\"#2 EXT. YARD\",DAN,00:00:17:00,00:00:19:00,\"\",\"\",\"\",\"Out.\",\n"));
}

// The values few lines have (cue, on-screen note, comment), the character and the texts stay
// with their own row, whichever lines around them have some, or are left out.
TEST_F(ScriptTableExport, EachRowKeepsItsOwnLinesValues)
{
    // Seven lines in three scenes, with cues, notes and French texts set on some of them only. If
    // a value moved to a neighbouring row, or rows and values were counted differently once BEN is
    // dropped, the literal tables would no longer match.
    ZNScene* s1 = addScene(QStringLiteral("S1"), 10.0);
    addLine(s1, QStringLiteral("ANNA"), 10.0, QStringLiteral("a1"), QStringLiteral("f1"))
        ->setCueNumber(QStringLiteral("1"));
    // BEN's values carry the text "left out", so one that slipped into a neighbour's row could be
    // told at once in the failure message.
    addLine(s1, QStringLiteral("BEN"), 12.0, QStringLiteral("b2"), QStringLiteral("g2"))
        ->setOnScreenNote(QStringLiteral("left out"));
    addLine(s1, QStringLiteral("CARL"), 14.0, QStringLiteral("c3"))
        ->setNoteForTextField(ZNStyledText(QStringLiteral("n3")));
    ZNScene* s2 = addScene(QStringLiteral("S2"), 20.0);
    addLine(s2, QStringLiteral("CARL"), 20.0, QStringLiteral("c4"), QStringLiteral("f4"));
    addLine(s2, QStringLiteral("ANNA"), 22.0, QStringLiteral("a5"), QStringLiteral("f5"))
        ->setOnScreenNote(QStringLiteral("title"));
    ZNScene* s3 = addScene(QStringLiteral("S3"), 30.0);
    addLine(s3, QStringLiteral("BEN"), 30.0, QStringLiteral("b6"))->setCueNumber(QStringLiteral("left out"));
    ZNFilmedLine* last = addLine(s3, QStringLiteral("ANNA"), 32.0, QStringLiteral("a7"), QStringLiteral("f7"));
    last->setCueNumber(QStringLiteral("7"));
    last->setNoteForTextField(ZNStyledText(QStringLiteral("n7")));

    // Dropping BEN takes away the second and the sixth line, which leaves five rows. One gap lies
    // within the first scene and the other at the start of the last.
    const std::vector<ObjectId> chosen = everyCharacterBut(QStringLiteral("BEN"));
    EXPECT_EQ(csvOf(chosen),
              QStringLiteral("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS,SCRIPT (EN),SCRIPT (FR)\n"
                             "S1,ANNA,00:00:10:00,00:00:12:00,\"1\",\"\",\"\",\"a1\",\"f1\"\n"
                             "S1,CARL,00:00:14:00,00:00:16:00,\"\",\"\",\"n3\",\"c3\",\n"
                             "S2,CARL,00:00:20:00,00:00:22:00,\"\",\"\",\"\",\"c4\",\"f4\"\n"
                             "S2,ANNA,00:00:22:00,00:00:24:00,\"\",\"title\",\"\",\"a5\",\"f5\"\n"
                             "S3,ANNA,00:00:32:00,00:00:34:00,\"7\",\"\",\"n7\",\"a7\",\"f7\"\n"));

    // The same choice goes through the other format, so both tables have to agree row by row.
    const QString workbookPath = dir.filePath(QStringLiteral("script.xlsx"));
    ASSERT_TRUE((run<ZNXLSXExportTask>(workbookPath, chosen).first));
    // Columns without a value have no cell. Row 3 goes from D3 straight to G3, because CARL's
    // first line has a comment but neither a cue nor an on-screen note, and it stops at H3 for
    // want of a French text.
    EXPECT_EQ(dumpWorkbook(workbookPath).toStdString(),
              "A1 SCENE\nB1 CHARACTER\nC1 START TIME\nD1 END TIME\nE1 CUE\nF1 ON SCREEN\nG1 COMMENTS\n"
              "H1 SCRIPT (EN)\nI1 SCRIPT (FR)\n"
              "A2 S1\nB2 ANNA\nC2 00:00:10:00\nD2 00:00:12:00\nE2 1\nH2 a1\nI2 f1\n"
              "A3 S1\nB3 CARL\nC3 00:00:14:00\nD3 00:00:16:00\nG3 n3\nH3 c3\n"
              "A4 S2\nB4 CARL\nC4 00:00:20:00\nD4 00:00:22:00\nH4 c4\nI4 f4\n"
              "A5 S2\nB5 ANNA\nC5 00:00:22:00\nD5 00:00:24:00\nF5 title\nH5 a5\nI5 f5\n"
              "A6 S3\nB6 ANNA\nC6 00:00:32:00\nD6 00:00:34:00\nE6 7\nG6 n7\nH6 a7\nI6 f7\n");
}

// The table is the project as it was when the export started: what is edited while it runs
// (names, texts, times, the rate) is left for the next export.
TEST_F(ScriptTableExport, TheTableIsTheProjectAsItWasAtTheStart)
{
    ZNScene* scene = addScene(QStringLiteral("INT. HOUSE"), 10.0);
    ZNFilmedLine* line =
        addLine(scene, QStringLiteral("ANNA"), 10.0, QStringLiteral("Before."), QStringLiteral("Avant."));
    // Switches the scene heading, the character's name, the English text, the start and the frame
    // rate between two states. The French text is left alone, so "Avant." is expected in either
    // state.
    auto setEdited = [&](bool edited) {
        scene->setScriptText(edited ? QStringLiteral("EXT. YARD") : QStringLiteral("INT. HOUSE"));
        line->character()->setName(edited ? QStringLiteral("BERTA") : QStringLiteral("ANNA"));
        line->spokenLineInLanguage(en)->setScriptText(edited ? QStringLiteral("After.") : QStringLiteral("Before."));
        line->setStart(edited ? 40.0 : 10.0);
        project().setTimeCodeOptionWithFramerate(edited ? 30.0f : 25.0f, false);
    };
    struct Case {
        const char* file;
        bool workbook;
    };
    for (const Case& c : {Case{"script.csv", false}, Case{"script.xlsx", true}}) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        // The edits run right after the task has started, when it may or may not have got to the
        // rows yet. The result must be the same in both cases.
        const auto result = c.workbook ? run<ZNXLSXExportTask>(path, everyCharacter(), [&] { setEdited(true); })
                                       : run<ZNCSVExportTask>(path, everyCharacter(), [&] { setEdited(true); });
        ASSERT_TRUE(result.first);
        QString table;
        if (c.workbook) {
            table = dumpWorkbook(path);
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            table = QString::fromUtf8(f.readAll());
        }
        // The start and end of 10.0 and 12.0 seconds have to be there along with the old texts.
        for (const char* before : {"INT. HOUSE", "ANNA", "Before.", "Avant.", "00:00:10:00", "00:00:12:00"})
            EXPECT_TRUE(table.contains(QLatin1String(before))) << before << "\n" << table.toStdString();
        // The time is given without its frames, so an edited start of 40.0 would be found whatever
        // frame number followed it.
        for (const char* after : {"EXT. YARD", "BERTA", "After.", "00:00:40"})
            EXPECT_FALSE(table.contains(QLatin1String(after))) << after;
        // The second format looks for the same old values, so the project has to be back in its
        // first state before the next export.
        setEdited(false);
    }
}

// An export refreshes the project as any task does, beside its work: each scene's counts and
// each line's time codes are announced once.
TEST_F(ScriptTableExport, AnExportRefreshesEverySceneAndLineOnce)
{
    // Twelve scenes with two lines each, which makes 12 scene observers and 24 line observers, 36
    // in all.
    for (int i = 0; i < 12; ++i) {
        ZNScene* scene = addScene(QStringLiteral("Scene %1").arg(i), 10.0 * i);
        addLine(scene, QStringLiteral("ANNA"), 10.0 * i, QStringLiteral("One two three."), QStringLiteral("Un deux."));
        addLine(scene, QStringLiteral("BEN"), 10.0 * i + 3.0, QStringLiteral("Four."));
    }
    // The changes made while building the project are dealt with before anyone observes, so they
    // are not counted as the export's announcements.
    context().processPendingChanges();
    drainEvents();
    std::map<const ManagedObject*, int> announced;
    std::vector<quint64> tokens;
    // Counts by object and only in the Did phase, so a change that is reported in more than one
    // phase still counts as one.
    auto observe = [&](ManagedObject* object, const char* key) {
        tokens.push_back(context().addObserver(object, QString::fromLatin1(key),
                                               [&](ManagedObject& o, const QString&, ChangePhase phase) {
                                                   if (phase == ChangePhase::Did)
                                                       ++announced[&o];
                                               }));
    };
    // Scenes are watched for their word count and lines for their start time code. Each object is
    // observed under a single key, so its counter stands for that key alone.
    for (ZNScene* scene : project().allScenes()) {
        observe(scene, "numberOfWords");
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            observe(line, "startTimeCode");
    }
    for (const char* file : {"script.csv", "script.xlsx"}) {
        SCOPED_TRACE(file);
        // Emptied for each format, so that both exports have to announce everything once by
        // themselves.
        announced.clear();
        const QString path = dir.filePath(QString::fromLatin1(file));
        const auto result = QString::fromLatin1(file).endsWith(QLatin1String("xlsx"))
                                ? run<ZNXLSXExportTask>(path, everyCharacter())
                                : run<ZNCSVExportTask>(path, everyCharacter());
        ASSERT_TRUE(result.first);
        // Equal sizes mean that each observed object was announced at least once. The loop below
        // then rules out a second time.
        EXPECT_EQ(announced.size(), tokens.size());
        for (const auto& [object, times] : announced)
            EXPECT_EQ(times, 1);
    }
    // The observers hold a reference to the local map, while the context lives on until the
    // fixture is destroyed, so they are taken off before the map goes.
    for (quint64 token : tokens)
        context().removeObserver(token);
}

TEST_F(ScriptTableExport, WorkbookCellsKeepTheScriptStylesAsRuns)
{
    // The styles lie on part of a text, on a whole text and nested in each other, in the heading
    // as well as in the lines, because the cells differ between these cases.
    ZNScene* scene = addScene(QStringLiteral("**Big** scene"), 10.0);
    addLine(scene, QStringLiteral("ANNA"), 10.0, QStringLiteral("Go **now** please"), QStringLiteral("*Tout*"));
    addLine(scene, QStringLiteral("BEN"), 13.0, QStringLiteral("***_All of it_***"));
    // More runs than a workbook cell takes (254, and less by length): the text stays whole.
    constexpr int kRepeats = 200;
    // Each repeat adds a plain and a bold piece, so 200 repeats make about 400 runs.
    QString many;
    for (int i = 0; i < kRepeats; ++i)
        many += QStringLiteral("a **b** ");
    // The trailing space is cut here and in the comparison at the end, so both sides end in "b".
    addLine(addScene(QStringLiteral("Plain"), 20.0), QStringLiteral("CARL"), 20.0, many.trimmed());

    const QString path = dir.filePath(QStringLiteral("script.xlsx"));
    const auto [ok, error] = run<ZNXLSXExportTask>(path, everyCharacter());
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QStringList cells = dumpWorkbook(path).split(u'\n', Qt::SkipEmptyParts);
    // Finds a cell by its reference, the part before the first space, and returns the rest with
    // its own spaces kept. For "H2 Go |[b]now| please" that is everything after "H2 ". A cell that
    // is not in the dump gives a null string, which equals an empty one.
    auto cell = [&cells](const QString& ref) {
        for (const QString& c : cells)
            if (c.section(u' ', 0, 0) == ref)
                return c.section(u' ', 1);
        return QString();
    };
    EXPECT_EQ(cell(QStringLiteral("A1")), QStringLiteral("SCENE"));
    EXPECT_EQ(cell(QStringLiteral("H1")), QStringLiteral("SCRIPT (EN)"));
    EXPECT_EQ(cell(QStringLiteral("I1")), QStringLiteral("SCRIPT (FR)"));
    // Two runs, and only the first is bold. The space belongs to the second run, so joining the
    // runs gives back the text.
    EXPECT_EQ(cell(QStringLiteral("A2")), QStringLiteral("[b]Big| scene"));
    EXPECT_EQ(cell(QStringLiteral("B2")), QStringLiteral("ANNA"));
    EXPECT_EQ(cell(QStringLiteral("C2")), QStringLiteral("00:00:10:00"));
    EXPECT_EQ(cell(QStringLiteral("H2")), QStringLiteral("Go |[b]now| please"));
    EXPECT_EQ(cell(QStringLiteral("I2")), QStringLiteral("[i]Tout"));
    // No French line, no cell; a wholly styled text is one string in its format.
    EXPECT_EQ(cell(QStringLiteral("I3")), QString());
    EXPECT_EQ(cell(QStringLiteral("H3")), QStringLiteral("[b][i][u]All of it"));
    // A later scene's cell holds its own runs only.
    EXPECT_EQ(cell(QStringLiteral("A4")), QStringLiteral("Plain"));
    QString longCell = cell(QStringLiteral("H4"));
    // Asks for many separate runs without fixing where the styling stops, so the exact limit stays
    // the writer's business.
    EXPECT_GT(longCell.count(u'|'), 100);
    EXPECT_TRUE(longCell.startsWith(QStringLiteral("a |[b]b| a |[b]b|"))) << longCell.left(40).toStdString();
    // With separators and flags taken out, what remains is the bare text. It must equal all 200
    // repeats, so nothing may be cut where the styled runs end.
    longCell.remove(u'|').remove(QStringLiteral("[b]"));
    EXPECT_EQ(longCell, QStringLiteral("a b ").repeated(kRepeats).trimmed());
}

// The texts a table shows are the same whether the project has already made a text's styled
// form for display or leaves that to the export.
TEST_F(ScriptTableExport, CsvTextsAreTheExportTextsWhetherOrNotTheirStyledFormIsMade)
{
    ZNScene* scene = addScene(QStringLiteral("**Big** scene"), 10.0);
    // The French text ends in an escaped star. Without mark-up it reads "Tout *"; with the mark-up
    // kept, the backslash stays too.
    ZNFilmedLine* line =
        addLine(scene, QStringLiteral("ANNA"), 10.0, QStringLiteral("Go **now**"), QStringLiteral("*Tout* \\*"));
    // These settings belong to the standard defaults and not to the fixture's own, so both are
    // read first and restored by hand at the end.
    UserDefaults& standard = UserDefaults::standard();
    const bool markdownBefore = standard.boolForKey(QStringLiteral("zn_use_markdown"));
    const bool attributedWas = standard.boolForKey(QStringLiteral("zn_export_attributed_script_text"));
    struct Case {
        bool keepMarkup;
        bool made;
        const char* row;
    };
    // The expected row depends on keepMarkup alone. The made flag changes only the state the
    // export finds, so each row serves two of the four cases.
    const char* plain = "Big scene,ANNA,00:00:10:00,00:00:12:00,\"\",\"\",\"\",\"Go now\",\"Tout *\"\n";
    const char* marked = "**Big** scene,ANNA,00:00:10:00,00:00:12:00,\"\",\"\",\"\",\"Go **now**\",\"*Tout* \\*\"\n";
    for (const Case& c :
         {Case{false, false, plain}, Case{false, true, plain}, Case{true, false, marked}, Case{true, true, marked}}) {
        SCOPED_TRACE(testing::Message() << "mark-up kept " << c.keepMarkup << ", styled text made " << c.made);
        standard.setBool(QStringLiteral("zn_use_markdown"), true);
        standard.setBool(QStringLiteral("zn_export_attributed_script_text"), c.keepMarkup);
        // The casts give the list one element type, since a scene and a spoken line are different
        // classes with this common base.
        for (ZNScriptNode* node :
             {static_cast<ZNScriptNode*>(scene), static_cast<ZNScriptNode*>(line->spokenLineInLanguage(en)),
              static_cast<ZNScriptNode*>(line->spokenLineInLanguage(fr))}) {
            // Drops a styled form left by an earlier case, and asks for a new one only when the
            // case wants it made.
            node->invalidateVisibleText();
            if (c.made)
                node->visibleText();
        }
        const QString path = dir.filePath(QStringLiteral("script.csv"));
        ASSERT_TRUE((run<ZNCSVExportTask>(path, everyCharacter()).first));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Skips the header and compares the rest, so the row's closing line break is part of the
        // check.
        EXPECT_EQ(QString::fromUtf8(f.readAll()).section(u'\n', 1), QString::fromUtf8(c.row));
    }
    standard.setBool(QStringLiteral("zn_use_markdown"), markdownBefore);
    standard.setBool(QStringLiteral("zn_export_attributed_script_text"), attributedWas);
}

// A text whose styled form the project has already made gives the cells of one it has not.
TEST_F(ScriptTableExport, WorkbookCellsAreTheSameWhetherOrNotTheVisibleTextIsMade)
{
    // Scene heading and English line get the same text in each case, so the heading cell and the
    // script cell are both covered.
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    ZNSpokenLine* spoken = addLine(scene, QStringLiteral("ANNA"), 0.0, QStringLiteral("x"))->spokenLineInLanguage(en);
    // Both workbooks of every case, read back together at the end.
    QStringList cases;
    QStringList paths;
    // Two mark-up settings, six texts and two states make 24 workbooks for 12 cases. The text of
    // two spaces covers a cell with nothing visible in it.
    for (const bool markup : {true, false}) {
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(markup);
        for (const QString& text :
             {QStringLiteral("Plain words"), QStringLiteral("Go **now** please"), QStringLiteral("**Bold**"),
              QStringLiteral("*Italic*"), QStringLiteral("_Under_"), QStringLiteral("  ")}) {
            cases << text + (markup ? QStringLiteral(" with mark-up") : QStringLiteral(" without"));
            SCOPED_TRACE(cases.back().toStdString());
            spoken->setScriptText(text);
            scene->setScriptText(text);
            for (const bool made : {false, true}) {
                for (ZNScriptNode* node : {static_cast<ZNScriptNode*>(spoken), static_cast<ZNScriptNode*>(scene)}) {
                    node->invalidateVisibleText();
                    if (made)
                        node->visibleText();
                    // Makes sure the state under test is really there. Otherwise both workbooks of
                    // a case could come from the same state and be equal for no reason.
                    ASSERT_EQ(node->cachedVisibleText().has_value(), made);
                }
                // Numbered by how many paths there are so far, so no file is overwritten before
                // the common read at the end.
                paths << dir.filePath(QStringLiteral("made%1.xlsx").arg(paths.size()));
                ASSERT_TRUE((run<ZNXLSXExportTask>(paths.back(), everyCharacter()).first));
            }
        }
    }
    const QStringList tables = dumpWorkbooks(paths);
    // The workbook without the made form has the even index and the one with it the odd index:
    // case 3 compares made6.xlsx with made7.xlsx.
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(tables[2 * i + 1].toStdString(), tables[2 * i].toStdString()) << cases[i].toStdString();
}

// A cell of one unstyled run is a plain string in the default format, not its column's wrapping
// one, with the mark-up on or off.
TEST_F(ScriptTableExport, WorkbookCellsOfOnePlainRunAreDefaultFormattedStrings)
{
    struct Case {
        bool markup;
        QString text;
        QString cell;
    };
    // An escaped underscore loses its backslash and leaves one plain run. With mark-up off the
    // stars of "Go **now**" are ordinary characters, so the text that gave two runs before is now
    // a single string.
    const Case cases[] = {
        {true, QStringLiteral("Plain words"), QStringLiteral("Plain words")},
        {true, QStringLiteral("snake\\_case"), QStringLiteral("snake_case")},
        {true, QStringLiteral("back\\slash"), QStringLiteral("backslash")},
        {true, QStringLiteral("Go **now**"), QStringLiteral("Go |[b]now")},
        {false, QStringLiteral("Go **now**"), QStringLiteral("Go **now**")},
        {false, QStringLiteral("under_score"), QStringLiteral("under_score")},
    };
    ZNSpokenLine* spoken = addLine(addScene(QStringLiteral("S"), 0.0), QStringLiteral("ANNA"), 0.0, QStringLiteral("x"))
                               ->spokenLineInLanguage(en);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(c.markup);
        spoken->setScriptText(c.text);
        // The same spoken line serves all cases, so a form made under the previous text or mark-up
        // setting must not be reused.
        spoken->invalidateVisibleText();
        const QString path = dir.filePath(QStringLiteral("plain.xlsx"));
        ASSERT_TRUE((run<ZNXLSXExportTask>(path, everyCharacter()).first));
        const QStringList cells = dumpWorkbook(path).split(u'\n', Qt::SkipEmptyParts);
        // Compares with whole entries of the list, so extra style flags or further text in the
        // cell would not match.
        EXPECT_TRUE(cells.contains(QStringLiteral("H2 ") + c.cell)) << cells.join(u'\n').toStdString();
        // The separator appears only between several runs, so the format check is kept to cells of
        // a single string.
        if (!c.cell.contains(u'|')) {
            QProcess python;
            python.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, zipfile, re\n"
                                         "x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
                                         "print(re.search(r'<c r=\"H2\"([^>]*)>', x).group(1))"),
                          path});
            ASSERT_TRUE(python.waitForFinished(30000));
            // A cell's format number stands in its s attribute, and a cell without one has the
            // default format. The dump shows only font flags and could not tell a wrapping format
            // apart, hence this look at the sheet itself.
            EXPECT_FALSE(QString::fromUtf8(python.readAllStandardOutput()).contains(QStringLiteral(" s=\"")));
        }
    }
}

// The CSV file is the UTF-8 of the table's text as the quoting functions write it, values
// beyond ASCII included (a surrogate pair, half of one), with the timecode texts of the project's
// option of every kind; cue, on-screen note and comment are those of the start.
TEST_F(ScriptTableExport, CsvBytesAreTheTablesTextInUtf8AtEveryKindOfTimeCode)
{
    // The two halves together would make U+1F600. In the French text a quote stands between them,
    // and doubling it keeps them apart, so each has to be converted as a lone half.
    const QString half(QChar(0xD83D));
    const QString otherHalf(QChar(0xDE00));
    ZNScene* scene = addScene(QStringLiteral("Sc\u00e8ne \"1\", \u00e9t\u00e9 ") + half, 3599.0);
    // At 25 frames a second, 3599.96 is frame 24 of its second (0.96 x 25), the last one before
    // the full hour.
    ZNFilmedLine* line =
        addLine(scene, QStringLiteral("ZO\u00cb \U0001F600"), 3599.96,
                QStringLiteral("\u00c7a va ? \U0001F600\r\n\"oui\"") + half,
                QStringLiteral("fin ") + half + QStringLiteral("\"") + otherHalf + QStringLiteral("\u4e2d"));
    // A little over two hours, so the end time has to carry into hours, minutes and seconds.
    line->spokenLineInLanguage(en)->setDuration(7203.5);
    line->setCueNumber(QStringLiteral("1\"2"));
    line->setOnScreenNote(QStringLiteral("\u00e0 l'\u00e9cran"));
    line->setNoteForTextField(ZNStyledText(QStringLiteral("note, \"\u00e9\"")));
    // A start below zero checks the timecode on the other side of the origin. The English text is
    // empty but its spoken line exists, so that field is a pair of quotes, while the French one is
    // nothing at all.
    addLine(addScene(QStringLiteral("Before the start"), -5.0), QStringLiteral("BEN"), -4.52, QString());

    // The row of each chosen line, from the model's own texts and the option's timecodes.
    auto expected = [this] {
        // Builds the whole table by the same quoting functions and the project's current option,
        // read on each call, so a case's new rate is taken up.
        const ZNTimeCodeOption& option = *project().timeCodeOption();
        QString text =
            QStringLiteral("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS,SCRIPT (EN),SCRIPT (FR)\n");
        for (ZNScene* s : project().allSortedScenes()) {
            for (ZNFilmedLine* l : s->sortedFilmedLine()) {
                const double start = l->start().value_or(0.0);
                OutputPlainOrEscapedString(text, s->exportScriptText());
                text += u',';
                // Needs a character on each line, which all lines of this test have.
                OutputPlainOrEscapedString(text, l->character()->name().value_or(QString()));
                text += u',' + option.timeCodeStringFromTimeInterval(start) + u',' +
                        option.timeCodeStringFromTimeInterval(start + l->duration().value_or(0.0));
                // These three are escaped even when they are empty, unlike heading and name, which
                // get quotes only when they need them.
                for (const QString& value :
                     {l->cueNumber().value_or(QString()), l->onScreenNote().value_or(QString()), l->noteString()}) {
                    text += u',';
                    OutputEscapedString(text, value);
                }
                for (ZNLanguage* language : {en, fr}) {
                    text += u',';
                    // Without a spoken line in the language only the comma is written.
                    if (const ZNSpokenLine* spoken = l->spokenLineInLanguage(language))
                        OutputEscapedString(text, spoken->exportScriptText());
                }
                text += u'\n';
            }
        }
        return text.toUtf8();
    };
    struct Case {
        float rate;
        bool dropFrames;
        bool feetAndFrames;
    };
    // Covers a whole rate, a drop-frame rate, a fractional rate without drop frames, and feet and
    // frames.
    for (const Case& c : {Case{25.0f, false, false}, Case{29.97f, true, false}, Case{23.976f, false, false},
                          Case{24.0f, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.dropFrames ? " DF" : "") << (c.feetAndFrames ? " feet" : ""));
        project().setTimeCodeOptionWithFramerate(c.rate, c.dropFrames, c.feetAndFrames);
        // Taken before the run, because the callback changes the cue, the note and the comment
        // that it reads.
        const QByteArray before = expected();
        const QString path = dir.filePath(QStringLiteral("script.csv"));
        ASSERT_TRUE((run<ZNCSVExportTask>(path, everyCharacter(), [&] {
                         line->setCueNumber(QStringLiteral("9"));
                         line->setOnScreenNote(QStringLiteral("later"));
                         line->setNoteForTextField(ZNStyledText(QStringLiteral("later")));
                     }).first));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Bytes are compared and not decoded text, since decoding could hide a difference in how
        // the lone halves were written.
        EXPECT_EQ(f.readAll(), before);
        // Puts the first values back. If "9" and "later" stayed, the next case would start with
        // them and its edits during the export would change nothing.
        line->setCueNumber(QStringLiteral("1\"2"));
        line->setOnScreenNote(QStringLiteral("\u00e0 l'\u00e9cran"));
        line->setNoteForTextField(ZNStyledText(QStringLiteral("note, \"\u00e9\"")));
    }
}

TEST_F(ScriptTableExport, AWorkbookThatCannotBeWrittenIsAnErrorNamingTheFile)
{
    // A workbook cell holds at most 32,767 characters, so a text of 40,000 cannot be stored.
    addLine(addScene(QStringLiteral("S"), 0.0), QStringLiteral("ANNA"), 0.0, QString(40000, u'x'));
    struct Case {
        const char* what;
        QString path;
    };
    // The first fails over its contents and the second over its destination. Both must give the
    // same error code and a message with the file's own name, such as "out.xlsx".
    for (const Case& c : {Case{"a cell over the format's limit", dir.filePath(QStringLiteral("long.xlsx"))},
                          Case{"no such folder", dir.filePath(QStringLiteral("missing/out.xlsx"))}}) {
        SCOPED_TRACE(c.what);
        const auto [ok, error] = run<ZNXLSXExportTask>(c.path, everyCharacter());
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.code, 10030);
        EXPECT_TRUE(error.message.contains(QFileInfo(c.path).fileName())) << error.message.toStdString();
        EXPECT_FALSE(QFile::exists(c.path));
    }
    // Nothing is left behind beside the destination.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("xlsx")), QStringList());
}

} // namespace
} // namespace zn::test
