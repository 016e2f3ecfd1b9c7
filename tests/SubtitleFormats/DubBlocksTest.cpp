/*
 * Checks reading and writing of dub block scripts, in which a header with a time range is followed
 * by lines of text. Import cases write bytes to a file, run the import task and compare dump(),
 * which gives character, start, duration and text per line. The second test exports lines, imports
 * the result and exports again, expecting identical bytes. Scenes are cleared between imports
 * because an import adds to what is already there.
 */
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "SubtitleFormats/Kitchen/ZNDubBlockTasks.h"
#include "SubtitleTestSupport.h"

namespace zn::test {
namespace {

class DubBlocks : public SubtitleTest {
protected:
    // Hands back the result without checking it, since many cases expect a failure and look at its
    // message. The file is written anew under the same name on each call.
    Result importDub(const QByteArray& bytes)
    {
        auto task = std::make_shared<ZNImportDubBlocksTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("blocks.txt"), bytes));
        return run(task);
    }
    // forDub selects between DUB headers, which carry a character name, and SUB headers, which do
    // not.
    QByteArray exportDub(bool forDub)
    {
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        auto task = std::make_shared<ZNExportDubBlocksTask>(&document);
        task->setExportFileURL(path);
        task->setForDUB(forDub);
        EXPECT_TRUE(run(task).ok);
        return readFile(path);
    }
    // Deleting the scenes takes their lines along, so dump() is empty afterwards.
    void clearScenes()
    {
        for (ZNScene* scene : project().allSortedScenes()) {
            ZNError error;
            ASSERT_TRUE(context().deleteObject(scene, &error));
        }
    }
};

TEST_F(DubBlocks, BlocksBecomeLinesOfAGeneratedSceneOrFailWithTheirReason)
{
    // The project runs at 25 frames per second: 10:00:01:00 to 10:00:03:12 lasts 2 + 12/25 = 2.48
    // seconds, and frame 29 does not exist. Text lines of a block are joined with a blank. Line
    // numbers in messages count from 1, with CR LF as one line end.
    const struct {
        const char* name;
        QByteArray file;
        QStringList lines; // when it imports
        const char* error; // when it fails
    } cases[] = {
        {"header and two text lines",
         "DUB[0 N 10:00:01:00>10:00:03:12] ANNA\nHello\nthere\n",
         {"ANNA|36001.000|2.480|Hello there"},
         nullptr},
        {"SUB header, CAP header without a bracket, CR LF",
         "SUB[0 N 00:00:01:00>00:00:02:00]\r\nOne\r\n\r\nCAP 00:00:03:00>00:00:04:00\r\nTwo\r\n",
         {"No Name|1.000|1.000|One", "No Name|3.000|1.000|Two"},
         nullptr},
        {"blanks after the bracket",
         "DUB[0 N 00:00:01:00>00:00:02:00]   \nOne\n",
         {"No Name|1.000|1.000|One"},
         nullptr},
        {"empty file", "", {}, "Empty file"},
        {"blank lines only", " \r\n\n\t\n", {}, "Empty file"},
        {"text without a header", "Hello\nthere\n", {}, "Corrupted DUB file"},
        // A header's kind is a word of its own; a capital row that begins with one is text.
        {"text lines that start like a header",
         "DUB[0 N 00:00:01:00>00:00:02:00] A\nSUBWAY ride\nCAPTAIN, DUBBED\nDUB!\n",
         {},
         "No timecode found at line 4: DUB!"},
        {"capital rows that begin with a kind",
         "DUB[0 N 00:00:01:00>00:00:02:00] A\nSUBWAY RIDE\nCAPTAIN HOOK\nDUBLIN\n",
         {"A|1.000|1.000|SUBWAY RIDE CAPTAIN HOOK DUBLIN"},
         nullptr},
        {"CR LF between text lines",
         "DUB[0 N 00:00:01:00>00:00:02:00] A\r\nOne\r\ntwo\r\n\r\nDUB[0 N 00:00:03:00>00:00:04:00] B\r\nThree\r\n",
         {"A|1.000|1.000|One two", "B|3.000|1.000|Three"},
         nullptr},
        {"frame 29 at 25 fps",
         "DUB[0 N 00:00:01:29>00:00:02:00] A\nHi\n",
         {},
         "Invalid timecode 00:00:01:29 found at line 1. You can change the project frame rate and try again. "
         "Current frame rate is 25.000000"},
        {"drop-frame semicolons, after CR LF",
         "DUB[0 N 00:00:01:00>00:00:02:00] A\r\nHi\r\nDUB[0 N 00;00;03;00>00;00;04;00] B\r\nHo\r\n",
         {},
         "No timecode found at line 3: DUB[0 N 00;00;03;00>00;00;04;00] B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearScenes();
        const Result r = importDub(c.file);
        if (c.error) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.message, QString::fromUtf8(c.error));
            EXPECT_EQ(r.error.code, kZNDubBlockErrorCode);
            // In the drop-frame case a good block comes before the bad one, so an empty dump shows
            // that a failed import leaves nothing behind, not even the blocks read before the
            // error.
            EXPECT_TRUE(dump().isEmpty());
        } else {
            ASSERT_TRUE(r.ok) << r.error.message.toStdString();
            EXPECT_EQ(dump(), c.lines);
            EXPECT_EQ(sceneNames(), QStringList{"Generated scene"});
            EXPECT_EQ(context().undoManager()->undoActionName(), QStringLiteral("Import Dub Blocks"));
        }
    }
}

TEST_F(DubBlocks, LinesAreWrittenAsDubOrSubBlocksAndReadBack)
{
    ZNScene* scene = addScene(QStringLiteral("One"), 0.0);
    // 1.48 seconds are 1 second and 12 frames at 25 frames per second, hence the end at
    // 00:00:02:12 below. The line break in the text is written as a blank.
    addLine(scene, QStringLiteral("ANNA"), 1.0, 1.48, {QStringLiteral("Hello\nthere")});
    ZNFilmedLine* off = addLine(scene, QStringLiteral("BEN"), 3.0, 1.0, {QStringLiteral("Off screen")});
    off->currentlyDefaultSpokenLine()->setOnScreenOption(QStringLiteral("OFF"));
    addLine(scene, QStringLiteral("BEN"), 5.0, 1.0, {QStringLiteral("On and off")})
        ->currentlyDefaultSpokenLine()
        ->setOnScreenOption(QStringLiteral("ON_OFF"));
    const QByteArray dub = exportDub(true);
    // Of the on-screen settings, OFF is written as F, while ON_OFF and a line left unset both give
    // N. The SUB form below writes N even for the OFF line.
    EXPECT_EQ(dub, QByteArray("DUB[0 N 00:00:01:00>00:00:02:12] ANNA\nHello there\n\n"
                              "DUB[0 F 00:00:03:00>00:00:04:00] BEN\nOff screen\n\n"
                              "DUB[0 N 00:00:05:00>00:00:06:00] BEN\nOn and off\n\n"));
    const QByteArray sub = exportDub(false);
    EXPECT_EQ(sub, QByteArray("SUB[0 N 00:00:01:00>00:00:02:12]\nHello there\n\n"
                              "SUB[0 N 00:00:03:00>00:00:04:00]\nOff screen\n\n"
                              "SUB[0 N 00:00:05:00>00:00:06:00]\nOn and off\n\n"));
    EXPECT_TRUE(znContainsDubBlocks(writeNamed(QStringLiteral("dub.txt"), dub)));
    EXPECT_FALSE(znContainsDubBlocks(writeNamed(QStringLiteral("plain.txt"), "\n\nHello\nDUB[0 N 00:00:01:00]\n")));
    ASSERT_TRUE(importDub(dub).ok);
    // The three lines made above are still in the project, so mid(3) skips them and leaves those
    // that were imported.
    EXPECT_EQ(dump().mid(3), (QStringList{"ANNA|1.000|1.480|Hello there", "BEN|3.000|1.000|Off screen",
                                          "BEN|5.000|1.000|On and off"}));
    // What we write comes back unchanged, off-screen flag included, also with Windows line ends.
    for (const QByteArray& written : {dub, QByteArray(dub).replace("\n", "\r\n")}) {
        clearScenes();
        ASSERT_TRUE(importDub(written).ok);
        // dump() does not show the off-screen flag, so exporting again is what proves that it
        // survived the import.
        EXPECT_EQ(exportDub(true), dub);
    }
    // A SUB script names no one: its lines come back to the default character.
    clearScenes();
    ASSERT_TRUE(importDub(sub).ok);
    EXPECT_EQ(dump(), (QStringList{"No Name|1.000|1.480|Hello there", "No Name|3.000|1.000|Off screen",
                                   "No Name|5.000|1.000|On and off"}));
}

} // namespace
} // namespace zn::test
