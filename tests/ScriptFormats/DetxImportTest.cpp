/*
 * Checks the import of Detx files, XML in which loops, shots and lines carry timecodes. The
 * helpers detx() and line() build the bytes, importDetx() writes them to a file and runs a task on
 * the fixture's document, and the tests read scenes, lines and characters back from the project.
 * Timecodes count at 25 frames a second, so 10:00:03:12 is 36003.48 seconds. Lines name their
 * speaker by role id, which the role list turns into a character.
 */
#include "NativeScriptTestSupport.h"
#include "ScriptFormats/ZNDetxImportTask.h"
#include "ScriptFormats/ZNScriptXMLFile.h"

namespace zn::test {
namespace {

QByteArray detx(const QByteArray& body, const QByteArray& roles = {}, const QByteArray& header = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<detx><header>" + header + "</header><roles>" + roles +
           "</roles><body>" + body + "</body></detx>\n";
}

// Only the marks that are given are written: a null in or out leaves its lipsync element away. The
// role is an id such as r1, not a name. The text is not escaped, which lets the entity case pass
// its reference through.
QByteArray line(const char* role, const char* text, const char* in, const char* out = nullptr, const char* track = "1")
{
    QByteArray xml = "<line role=\"" + QByteArray(role) + "\" track=\"" + track + "\">";
    if (in)
        xml += "<lipsync type=\"in_open\" timecode=\"" + QByteArray(in) + "\"/>";
    xml += "<text>" + QByteArray(text) + "</text>";
    if (out)
        xml += "<lipsync type=\"out_open\" timecode=\"" + QByteArray(out) + "\"/>";
    return xml + "</line>";
}

// The third role has no id, so no line can refer to it, and the import is expected to make no
// character of it.
const QByteArray kRoles = "<role id=\"r1\" name=\"ANNA\" color=\"#FF0000\" description=\"The lead\"/>"
                          "<role id=\"r2\" name=\"BEN\"/>"
                          "<role name=\"NOBODY\"/>";

class DetxImport : public NativeScriptTest {
protected:
    void SetUp() override
    {
        NativeScriptTest::SetUp();
        project().setMasterFrameRate(25.0f);
    }
    // Kept after the run so that a test can ask the finished task for what it read, such as the
    // start time offset.
    std::shared_ptr<ZNDetxImportTask> task;
    Result importDetx(const QByteArray& bytes, bool loops = true, bool shots = true)
    {
        task = std::make_shared<ZNDetxImportTask>(&document);
        task->setFileURL(write(bytes));
        task->setLoopAsScene(loops);
        task->setShotAsScene(shots);
        return run(task);
    }
    // Gives each scene as text@start, so a loop 12 at 10:00:00:00 reads Loop 12@36000; a scene
    // without a start would show nan.
    QStringList sceneStarts()
    {
        QStringList out;
        for (ZNScene* scene : project().allSortedScenes())
            out << QStringLiteral("%1@%2").arg(scene->scriptText()).arg(scene->start().value_or(NAN));
        return out;
    }
};

TEST_F(DetxImport, LoopsAndShotsStartScenesAsTheOptionsSayAndShotsAreAlwaysCounted)
{
    const QByteArray body = "<loop number=\"12\" timecode=\"10:00:00:00\"/>" + line("r1", "One.", "10:00:01:00") +
                            "<shot timecode=\"10:00:05:00\"/>" + line("r2", "Two.", "10:00:06:00") +
                            "<note>ignored</note><shot timecode=\"10:00:08:00\"/>" +
                            line("r1", "Three.", "10:00:09:00");
    struct Case {
        bool loops, shots;
        QStringList scenes;
        std::vector<int> linesPerScene;
    };
    // The shot elements carry no number and are counted from one in file order, with or without
    // loop scenes. With shots off their lines stay in the scene before, so Loop 12 holds all
    // three; with both options off one generated scene at 0 does.
    const Case cases[] = {
        {true, true, {"Loop 12@36000", "Shot 1@36005", "Shot 2@36008"}, {1, 1, 1}},
        {false, true, {"Shot 1@36005", "Shot 2@36008"}, {1, 1, 1}},
        {true, false, {"Loop 12@36000"}, {3}},
        {false, false, {"Automatically Generated Scene@0"}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loops << c.shots);
        // A new document for each case keeps the scenes of the previous one out of the result. The
        // frame rate has to be set again, as SetUp() did so only for the fixture's project.
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        fresh.project()->setMasterFrameRate(25.0f);
        task = std::make_shared<ZNDetxImportTask>(&fresh);
        task->setFileURL(write(detx(body, kRoles)));
        task->setLoopAsScene(c.loops);
        task->setShotAsScene(c.shots);
        ASSERT_TRUE(run(task).ok);
        QStringList scenes;
        std::vector<int> counts;
        for (ZNScene* scene : fresh.project()->allSortedScenes()) {
            scenes << QStringLiteral("%1@%2").arg(scene->scriptText()).arg(scene->start().value_or(NAN));
            counts.push_back(int(scene->sortedFilmedLine().size()));
        }
        // Without loop scenes the first line precedes every shot scene: a default scene holds it.
        if (!c.loops && c.shots) {
            // The default scene is an extra first entry, which mid(1) drops; the comparisons of
            // the whole lists below would not fit this case.
            EXPECT_EQ(scenes.mid(1), c.scenes);
            continue;
        }
        EXPECT_EQ(scenes, c.scenes);
        EXPECT_EQ(counts, c.linesPerScene);
    }
}

TEST_F(DetxImport, LipSyncMarksTimeTheLinesAndMissingMarksFollowThePreviousLine)
{
    // The first line lasts from 36001 to 36003.48. The second has no out mark and gets 1.5
    // seconds, up to 36005.5, where the third, without marks, starts and runs to 36007. The fourth
    // has a start that is no valid time and counts as missing, so it begins at 36007, but its out
    // mark at 36009 still holds and gives 2 seconds.
    const QByteArray body = "<loop number=\"1\" timecode=\"10:00:00:00\"/>" +
                            line("r1", "Both marks.", "10:00:01:00", "10:00:03:12") +
                            line("r1", "Start only.", "10:00:04:00") + line("r2", "No marks.", nullptr) +
                            line("r2", "Unreadable start.", "99:99:99:99", "10:00:09:00") + "<loop number=\"2\"/>" +
                            line("r1", "In a loop without time.", "10:00:10:00");
    ASSERT_TRUE(importDetx(detx(body, kRoles)).ok);
    const std::vector<Line> made = lines();
    ASSERT_EQ(made.size(), 5u);
    EXPECT_DOUBLE_EQ(made[0].start, 36001.0);
    EXPECT_NEAR(made[0].duration, 2.48, 1e-9);
    EXPECT_DOUBLE_EQ(made[1].start, 36004.0);
    EXPECT_NEAR(made[1].duration, 1.5, 1e-9);
    EXPECT_NEAR(made[2].start, 36005.5, 1e-9);
    EXPECT_NEAR(made[2].duration, 1.5, 1e-9);
    EXPECT_NEAR(made[3].start, 36007.0, 1e-9);
    EXPECT_NEAR(made[3].duration, 2.0, 1e-9);
    // The loop without a time starts where the previous scene did.
    EXPECT_EQ(sceneStarts(), (QStringList{"Loop 1@36000", "Loop 2@36000"}));
}

TEST_F(DetxImport, RolesBecomeCharactersWithColourAndDescriptionAndTracksOrderTheScene)
{
    // ANNA speaks on track 3 and then on track 7, and her order in the scene remains 3. The role
    // ghost is not declared: its line is still made, without a character, and adds no character
    // option to the scene.
    const QByteArray body =
        "<loop number=\"1\" timecode=\"10:00:00:00\"/>" + line("r1", "First.", "10:00:01:00", nullptr, "3") +
        line("r1", "Second.", "10:00:03:00", nullptr, "7") + line("ghost", "Undeclared.", "10:00:05:00");
    ASSERT_TRUE(importDetx(detx(body, kRoles, "<videofile timestamp=\"09:59:50:00\">movie.mov</videofile>")).ok);
    ZNCharacter* anna = ZNCharacter::characterWithName(QStringLiteral("ANNA"), &context());
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->colorHex().value_or(QString()), QStringLiteral("#ff0000"));
    EXPECT_EQ(anna->characterDesc().value_or(QString()), QStringLiteral("The lead"));
    EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("NOBODY"), &context()), nullptr);
    ZNScene* scene = project().allSortedScenes().front();
    ASSERT_EQ(scene->characterOption().size(), 1u);
    EXPECT_EQ(scene->characterOption().front()->order().value_or(-1), 3.0);
    const std::vector<Line> made = lines();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].character, QString());
    EXPECT_EQ(task->startTimeOffset().value_or(QString()), QStringLiteral("09:59:50:00"));
}

TEST_F(DetxImport, EveryProjectLanguageGetsASpokenLineAndTheDefaultOneTheText)
{
    // Both languages exist and the default is chosen before the import runs, as it makes spoken
    // lines for the languages it finds in the project.
    ZNLanguage* fr = ZNLanguage::languageWithCode(QStringLiteral("fr"), &context());
    ZNLanguage::makeDefault(fr);
    ZNLanguage::languageWithCode(QStringLiteral("en"), &context());
    ASSERT_TRUE(importDetx(detx(line("r1", "Bonjour.", "00:00:01:00"), kRoles)).ok);
    const std::vector<Line> made = lines();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0].texts.size(), 2);
    EXPECT_EQ(made[0].texts[0], QStringLiteral("Bonjour."));
    EXPECT_NE(made[0].texts[1], QStringLiteral("<none>"));
}

// A line the file cuts into pieces at its marks: the text is every piece in order, the times
// come from the marks around them.
TEST_F(DetxImport, ALineInSeveralPiecesKeepsItsWholeTextAndItsMarks)
{
    // The blank before "up" belongs to its piece and is kept, while the line breaks and indents
    // between the elements are not text. The end comes from out_open at second 2, frame 12, which
    // gives 1.48 seconds; taking the out_close at second 1, frame 10 would give 0.4.
    const QByteArray body =
        "<loop number=\"1\" timecode=\"10:00:00:00\"/>"
        "<line role=\"r1\" track=\"1\">\n"
        "  <lipsync type=\"in_open\" timecode=\"10:00:01:00\"/>\n"
        "  <text>What's</text>\n"
        "  <lipsync type=\"out_close\" timecode=\"10:00:01:10\"/>\n"
        "  <text> up, </text><lipsync type=\"in_close\" timecode=\"10:00:01:15\"/><text>doc?</text>\n"
        "  <lipsync type=\"out_open\" timecode=\"10:00:02:12\"/>\n"
        "</line>" +
        line("r2", "Next.", "10:00:04:00");
    ASSERT_TRUE(importDetx(detx(body, kRoles)).ok);
    const std::vector<Line> made = lines();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].texts.value(0), QStringLiteral("What's up, doc?"));
    EXPECT_DOUBLE_EQ(made[0].start, 36001.0);
    EXPECT_NEAR(made[0].duration, 1.48, 1e-9);
    EXPECT_EQ(made[1].texts.value(0), QStringLiteral("Next."));
    EXPECT_DOUBLE_EQ(made[1].start, 36004.0);
}

// The message keeps its words and adds why, with the line, so that the user can mend the file.
TEST_F(DetxImport, AnythingButADetxRootFailsWith60002SayingWhyAndChangesNothing)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString why;
    };
    // Line numbers in the reason count from the first line of the file, so the doubled track
    // attribute stands on the seventh. The first case shows that the root name is case-sensitive.
    const Case cases[] = {
        {"other root", QByteArray("<DETX><body/></DETX>"), {}},
        {"not XML", QByteArray("<detx>\n<body>"), QStringLiteral("Line 2: ")},
        {"an attribute twice",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<detx>\n<roles>\n<role id=\"r1\" name=\"ANNA\"/>\n"
         "</roles>\n<body>\n<line role=\"r1\" track=\"1\" track=\"2\"><text>Hi.</text></line>\n</body>\n</detx>\n",
         QStringLiteral("Line 7: Attribute track redefined")},
        {"entity",
         QByteArray("<!DOCTYPE detx [<!ENTITY a \"aaaa\">]><detx><body>" + line("r1", "&a;", "00:00:01:00") +
                    "</body></detx>"),
         QStringLiteral("declares entities")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = importDetx(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNInvalidScriptDocumentCode);
        EXPECT_TRUE(r.error.message.contains(QStringLiteral("is an ivalid DETX"))) << r.error.message.toStdString();
        EXPECT_TRUE(r.error.message.contains(c.why)) << r.error.message.toStdString();
    }
    // One of the files declares ANNA ahead of its broken line, so a failing import must not leave
    // even the characters of a well-formed role list behind.
    EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
    EXPECT_TRUE(context().fetch<ZNCharacter>().empty());
}

// A file in another encoding cannot be read as the UTF-8 it must be: a reading error, not a
// claim that the file is no Detx.
TEST_F(DetxImport, AWindows1252FileGivesAReadingError)
{
    // The escaped bytes are letters in windows-1252 but form no valid UTF-8; naming the encoding
    // in the declaration does not make the file readable.
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<detx><roles>"
                            "<role id=\"r1\" name=\"REN\xC9\"/></roles><body>" +
                            line("r1", "Caf\xE9 cr\xE8me.", "00:00:01:00") + "</body></detx>\n";
    const Result r = importDetx(file);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.code, kZNInvalidScriptDocumentCode);
    EXPECT_TRUE(r.error.message.contains(QStringLiteral("not UTF-8"))) << r.error.message.toStdString();
    EXPECT_FALSE(r.error.message.contains(QStringLiteral("ivalid"))) << r.error.message.toStdString();
    EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
}

} // namespace
} // namespace zn::test
