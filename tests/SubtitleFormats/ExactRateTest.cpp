/*
 * Builds a two-line show at a rate slowed by 1000/1001, sends it out through the TTAL, TTML,
 * SubRip and project data exporters, and checks that each file names the exact frames the case
 * lists. The TTAL, TTML and SubRip files are then imported into new projects of the same rate,
 * whose labels must equal the ones the show was built from. A second test starts from SubRip made
 * by Python tools instead of by the exporter. The case table drives both tests: its labels are
 * typed in, its frame numbers are what files are checked against, so a counting error shared by
 * export and import still shows.
 */
#include "Document/ZNDataExportAsJSONTask.h"
#include "SubtitleFormats/Kitchen/ZNTTMLExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipExportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleTestSupport.h"
#include "Support/CaseNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zn::test {
namespace {

// A show at an NTSC rate starting late in the day: lines 10 and 45 minutes in. From about 05:44
// on, a rate 1e-6 off (23.976 as a float against 24000/1001) is half a frame off.
struct RateCase {
    const char* name;
    qint64 optionIndex; // in the Media Files list: 0 23.976, 3 29.97, 4 29.97 DF; -1: customRate
    // The whole number of frames a label counts in a second, not the true rate. The true rate is
    // this times 1000/1001, so 24 stands for 24000/1001, and the scripts and the TTML header check
    // both build on it.
    int framesPerSecond;
    const char* hours;
    // Each label and the frame it names, counted from 00:00:00:00 (drop frame skips its numbers).
    std::array<std::pair<const char*, qint64>, 5> labels;
    // A rate off the menu, as a project-data or XML import leaves it: 59.94 and 23.98 count at
    // 60000/1001 and 24000/1001 as 29.97 and 23.976 do.
    float customRate = 0.0f;
};

// In each case the first label is the project's start and the other four are the in and out of two
// lines. Without drop frame the number is seconds times frames plus frames: 10:10:00:23 at 24 is
// 36600 x 24 + 23 = 878423. Drop frame takes off two numbers a minute except each tenth minute:
// 10;10;00;23 is 1098023 less 2 x (610 - 61) = 1096925.
const RateCase kCases[] = {
    {"23.976 from 10:00:00:00",
     0,
     24,
     "10",
     {{{"10:00:00:00", 864000},
       {"10:10:00:23", 878423},
       {"10:10:02:23", 878471},
       {"10:45:30:12", 929532},
       {"10:45:32:12", 929580}}}},
    {"29.97 from 10:00:00:00",
     3,
     30,
     "10",
     {{{"10:00:00:00", 1080000},
       {"10:10:00:23", 1098023},
       {"10:10:02:23", 1098083},
       {"10:45:30:12", 1161912},
       {"10:45:32:12", 1161972}}}},
    {"29.97 DF from 10:00:00;00",
     4,
     30,
     "10",
     {{{"10;00;00;00", 1078920},
       {"10;10;00;23", 1096925},
       {"10;10;02;23", 1096985},
       {"10;45;30;12", 1160750},
       {"10;45;32;12", 1160810}}}},
    {"23.976 from 23:00:00:00",
     0,
     24,
     "23",
     {{{"23:00:00:00", 1987200},
       {"23:10:00:23", 2001623},
       {"23:10:02:23", 2001671},
       {"23:45:30:12", 2052732},
       {"23:45:32:12", 2052780}}}},
    {"29.97 DF from 23:00:00;00",
     4,
     30,
     "23",
     {{{"23;00;00;00", 2481516},
       {"23;10;00;23", 2499521},
       {"23;10;02;23", 2499581},
       {"23;45;30;12", 2563346},
       {"23;45;32;12", 2563406}}}},
    {"59.94 from 10:00:00:00",
     -1,
     60,
     "10",
     {{{"10:00:00:00", 2160000},
       {"10:10:00:23", 2196023},
       {"10:10:02:23", 2196143},
       {"10:45:30:12", 2323812},
       {"10:45:32:12", 2323932}}},
     59.94f},
    {"23.98 from 23:00:00:00",
     -1,
     24,
     "23",
     {{{"23:00:00:00", 1987200},
       {"23:10:00:23", 2001623},
       {"23:10:02:23", 2001671},
       {"23:45:30:12", 2052732},
       {"23:45:32:12", 2052780}}},
     23.98f},
};

// GoogleTest finds this overload through the argument's namespace, so a case is printed by its
// name and not as the raw bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

// The script's lines as "in-out" labels, in time order.
QStringList labelsOf(ZNProject& project)
{
    QStringList out;
    for (ZNScene* scene : project.allSortedScenes())
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            out << line->startTimeCode() + u'-' + line->endTimeCode();
    return out;
}

// The rate goes in before the start label, so the project already counts at the case's rate, drop
// frame or not, when it is given a label such as 10;00;00;00. The same steps serve the show being
// exported and the projects imported into, which keeps the two comparable.
void setRate(ZNProject& project, const RateCase& c)
{
    // An index of zero or more picks from the menu and customRate is then ignored. The 59.94 and
    // 23.98 cases carry -1 and go in by their float value.
    if (c.optionIndex >= 0)
        project.setSelectedCurrentFrameRateOptionIndex(c.optionIndex);
    else
        project.setTimeCodeOptionWithFramerate(c.customRate, false, false);
    project.setMasterStartOffsetTimecode(QString::fromLatin1(c.labels[0].first));
}

class ExactRate : public SubtitleTest, public ::testing::WithParamInterface<RateCase> {
protected:
    // Two lines placed by typing their labels, as a user times them.
    void buildShow(const RateCase& c)
    {
        setRate(project(), c);
        // Taken after setRate, because the labels below must be read at the case's rate and not at
        // the one the project had before.
        const ZNTimeCodeOption& option = *project().timeCodeOption();
        // Turns label i of the case into seconds. The result is dereferenced directly, so a label
        // added to the table has to be valid at its rate.
        const auto at = [&](int i) {
            return *option.timeCodeStringToTimeInterval(QString::fromLatin1(c.labels[i].first));
        };
        ZNScene* scene = addScene(QStringLiteral("Reel 1"), at(0));
        // A line takes a start and a duration, hence the subtraction. At 23.976 the first line
        // runs from frame 878423 to 878471, 48 frames or 2.002 seconds.
        addLine(scene, QStringLiteral("ANNA"), at(1), at(2) - at(1), {QStringLiteral("Ten minutes in")});
        addLine(scene, QStringLiteral("BEN"), at(3), at(4) - at(3), {QStringLiteral("Forty-five minutes in")});
        // Checks the show before anything is exported, so that a label moved by placing the lines
        // is not blamed on an exporter. A failure here leaves this helper but not the test that
        // called it.
        ASSERT_EQ(labelsOf(project()), shown(c));
    }
    // Leaves out label 0, which is the project's start and belongs to no line. The form is that of
    // labelsOf, so the two lists compare directly.
    static QStringList shown(const RateCase& c)
    {
        return {QStringLiteral("%1-%2").arg(QLatin1String(c.labels[1].first), QLatin1String(c.labels[2].first)),
                QStringLiteral("%1-%2").arg(QLatin1String(c.labels[3].first), QLatin1String(c.labels[4].first))};
    }
    // One row for each line, in and out with a space between and a newline at the end, just as the
    // Python script in subRipFrames prints them: "878423 878471" and then "929532 929580" for the
    // first case.
    static QByteArray expectedFrames(const RateCase& c)
    {
        return QStringLiteral("%1 %2\n%3 %4\n")
            .arg(c.labels[1].second)
            .arg(c.labels[2].second)
            .arg(c.labels[3].second)
            .arg(c.labels[4].second)
            .toLatin1();
    }
    // A project of that rate and start that the file is imported into.
    template <typename Task> QStringList importedInto(const RateCase& c, std::function<void(Task&)> configure)
    {
        // A document of its own, so the labels returned can come from the imported file alone and
        // not from the show that was exported.
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        setRate(*fresh.project(), c);
        auto task = std::make_shared<Task>(&fresh);
        // The caller sets the file and the options its task type needs here, before the run.
        configure(*task);
        const Result r = run(task);
        // GoogleTest's fatal assertions need a function that returns void, so a failed import is
        // noted here and the labels are compared all the same.
        EXPECT_TRUE(r.ok) << r.error.message.toStdString();
        // A TTAL file names no drop frame and its project counts without: its frames are what it
        // means, read here at the case's labels.
        if constexpr (std::is_same_v<Task, ZNTTALImportTask>)
            setRate(*fresh.project(), c);
        return labelsOf(*fresh.project());
    }
    QStringList subRipImportedInto(const RateCase& c, const QString& path)
    {
        return importedInto<ZNSubRipImportTask>(c, [&](ZNSubRipImportTask& t) {
            t.setURL(path);
            t.setDefaultLanguageCode(QStringLiteral("en"));
        });
    }
    // Cue times as python3-srt reads them, as frames at the exact rate (n x 1000/1001 frames a
    // second), rounded to the nearest.
    QByteArray subRipFrames(const QString& path, int framesPerSecond)
    {
        // Fractions keep the script free of float error. Frame 878423 lies at 36637.559292 s,
        // which SubRip can hold as 36637.559. The lost part is under a hundredth of a frame, so
        // rounding gives 878423 again. A millisecond is 0.06 of a frame even at 60.
        return python(
            QStringLiteral("import srt,sys\nfrom fractions import Fraction as F\n"
                           "rate=F(int(sys.argv[2])*1000,1001)\n"
                           "for s in srt.parse(open(sys.argv[1],encoding='utf-8').read()):\n"
                           "    f=lambda t: round(F(t.days*86400+t.seconds)*rate+F(t.microseconds,1000000)*rate)\n"
                           "    print(f(s.start), f(s.end))"),
            {path, QString::number(framesPerSecond)});
    }
};

TEST_P(ExactRate, EveryExportNamesEachLinesFrameAndEveryImportLandsOnIt)
{
    const RateCase& c = GetParam();
    buildShow(c);
    // An ASSERT in buildShow returns from buildShow alone. Without this check the exports would
    // run on a show that was not built as the case says.
    ASSERT_FALSE(HasFatalFailure());
    const QStringList labels = shown(c);

    // TTAL: events in frames from zero.
    const QString ttal = dir.filePath(QStringLiteral("show.ttal"));
    {
        auto task = std::make_shared<ZNTTALExportTask>(&document);
        task->setExportURL(ttal);
        task->setSelectedLanguageCode(QStringLiteral("en"));
        task->setScriptType(QStringLiteral("DUB_SCRIPT"));
        ASSERT_TRUE(run(task).ok);
    }
    QByteArray frames;
    // A JSON object hands out its events in the order of their keys, which need not be the order
    // in time, so the rows are collected first and sorted below.
    for (const QJsonValue event : QJsonDocument::fromJson(readFile(ttal)).object().value("events").toObject()) {
        frames += QByteArray::number(event.toObject().value("start").toInteger()) + ' ' +
                  QByteArray::number(event.toObject().value("end").toInteger()) + '\n';
    }
    QByteArrayList sorted = frames.trimmed().split('\n');
    // The rows are sorted as text. That equals sorting by frame because all frame numbers within
    // one case have the same number of digits; a case running from 999999 to 1000000 would break
    // it.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.join('\n') + '\n', expectedFrames(c));
    EXPECT_EQ(importedInto<ZNTTALImportTask>(c, [&](ZNTTALImportTask& t) { t.setClqttFileURL(ttal); }), labels);

    // TTML: SMPTE labels, read back by a new project of that rate.
    const QString ttml = dir.filePath(QStringLiteral("show.ttml"));
    {
        auto task = std::make_shared<ZNTTMLExportTask>(&document);
        task->setExportFileURL(ttml);
        task->setSelectedLanguageCode(QStringLiteral("en"));
        ASSERT_TRUE(run(task).ok);
    }
    QStringList written;
    // Needs end to follow begin directly in the paragraph tag, so a change in the exporter's
    // attribute order would show as missing rows.
    static const QRegularExpression paragraph(QStringLiteral("<p [^>]*begin=\"([^\"]+)\" end=\"([^\"]+)\""));
    for (const QRegularExpressionMatch& m : paragraph.globalMatch(QString::fromUtf8(readFile(ttml))))
        written << m.captured(1) + u'-' + m.captured(2);
    // The rate as readers take it: N frames a second slowed by 1000/1001 (59940/1000 is another).
    static const QRegularExpression rate(
        QStringLiteral("ttp:frameRate=\"(\\d+)\"[^>]*ttp:frameRateMultiplier=\"(\\d+) (\\d+)\""));
    const QRegularExpressionMatch header = rate.match(QString::fromUtf8(readFile(ttml)));
    // Dropping the first entry, the whole match, leaves the three captures: 24, 1000 and 1001 for
    // 23.976. With no match the list is empty and the comparison fails.
    EXPECT_EQ(header.capturedTexts().mid(1),
              (QStringList{QString::number(c.framesPerSecond), QStringLiteral("1000"), QStringLiteral("1001")}));
    // The file is expected to write colons for drop frame too, so 10;10;00;23 is looked for as
    // 10:10:00:23. The import further down must still give the semicolons back, since its project
    // counts in drop frame.
    QStringList colons = labels;
    colons.replaceInStrings(QStringLiteral(";"), QStringLiteral(":"));
    EXPECT_EQ(written, colons);
    EXPECT_EQ(importedInto<ZNTTMLImportTask>(c,
                                             [&](ZNTTMLImportTask& t) {
                                                 t.setFileURL(ttml);
                                                 t.setMetadata(ZNSubtitleMetadata::metadataFromSMPTETTRoot(
                                                     ZNTTMLDocument::fromBytes(readFile(ttml)).root));
                                                 t.setDefaultLanguageCode(QStringLiteral("en"));
                                                 t.setDefaultCharacterName(QStringLiteral("Nobody"));
                                             }),
              labels);

    // SubRip: elapsed time, the label's frame at the exact rate, as python3-srt reads it.
    const QString srt = dir.filePath(QStringLiteral("show.srt"));
    {
        auto task = std::make_shared<ZNSubRipExportTask>(&document);
        task->setExportURL(srt);
        // Both ANNA and BEN have to be named for export, as the expected frames hold a row for
        // each of their lines.
        task->setExportingCharacterObjectIDs(everyCharacter());
        ASSERT_TRUE(run(task).ok);
    }
    EXPECT_EQ(subRipFrames(srt, c.framesPerSecond), expectedFrames(c));
    EXPECT_EQ(subRipImportedInto(c, srt), labels);

    // Project data: the start in seconds is 864000 frames of 1001/24000 s, not 36036.0363.
    const QString data = dir.filePath(QStringLiteral("show.json"));
    {
        auto task = std::make_shared<ZNDataExportAsJSONTask>();
        task->setZnDocument(&document);
        task->setExportFileURL(data);
        ASSERT_TRUE(run(task).ok);
    }
    const double start =
        QJsonDocument::fromJson(readFile(data)).object().value("project").toObject().value("start").toDouble();
    // For a start at 10:00:00:00 this is 864000 x 1001 / 24000 = 36036 s. The drop frame start has
    // fewer frames, 1078920, and comes to 35999.964 s. A missing value reads as 0 and fails.
    EXPECT_NEAR(start, double(c.labels[0].second) * 1001.0 / (1000.0 * c.framesPerSecond), 1e-6);
}

// SubRip written by other tools from frames (python3-srt at frame x 1001/24000 s, aeidon from
// MicroDVD frames) lands on those frames' labels.
TEST_P(ExactRate, SubRipOfOtherToolsLandsOnTheFramesTheyWereMadeFrom)
{
    const RateCase& c = GetParam();
    // The four numbers travel as one argument, in and out by turns, and the scripts pair them up
    // again as n[2*i] and n[2*i+1].
    const QString frames = QString::fromLatin1(expectedFrames(c)).trimmed().replace(u'\n', u' ');
    const QString bySrt = dir.filePath(QStringLiteral("srt.srt"));
    python(QStringLiteral("import srt,sys,datetime\nfrom fractions import Fraction as F\n"
                          "rate=F(int(sys.argv[2])*1000,1001)\nn=[int(x) for x in sys.argv[3].split()]\n"
                          "t=lambda f: datetime.timedelta(microseconds=round(F(f)/rate*1000000))\n"
                          "subs=[srt.Subtitle(i+1,t(n[2*i]),t(n[2*i+1]),'Line %d'%i) for i in range(len(n)//2)]\n"
                          "open(sys.argv[1],'w',encoding='utf-8').write(srt.compose(subs))"),
           {bySrt, QString::number(c.framesPerSecond), frames});
    const QString sub = dir.filePath(QStringLiteral("aeidon.sub"));
    const QString byAeidon = dir.filePath(QStringLiteral("aeidon.srt"));
    python(QStringLiteral("import aeidon,sys\nn=[int(x) for x in sys.argv[3].split()]\n"
                          "open(sys.argv[1],'w').write(''.join('{%d}{%d}Line %d\\n'%(n[2*i],n[2*i+1],i) for i in "
                          "range(len(n)//2)))\n"
                          "rate={'24':aeidon.framerates.FPS_23_976,'30':aeidon.framerates.FPS_29_970,\n"
                          "      '60':aeidon.framerates.FPS_59_940}[sys.argv[4]]\n"
                          "p=aeidon.Project(framerate=rate)\np.open_main(sys.argv[1],'utf_8')\n"
                          "p.save_main(aeidon.files.new(aeidon.formats.SUBRIP,sys.argv[2],'utf_8'))"),
           {sub, byAeidon, frames, QString::number(c.framesPerSecond)});
    for (const QString& path : {bySrt, byAeidon}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(subRipImportedInto(c, path), shown(c));
    }
}

// Runs both tests above for each row of the table. Without it the TEST_P bodies would have no
// cases to run.
INSTANTIATE_TEST_SUITE_P(NTSC, ExactRate, ::testing::ValuesIn(kCases), PrintedCaseName());

} // namespace
} // namespace zn::test
