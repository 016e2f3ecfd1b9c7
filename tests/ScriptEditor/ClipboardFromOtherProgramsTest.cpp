#include "ScriptEditTestSupport.h"

#include "ScriptEditor/ZNFilmedLineClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

namespace zn::test {
namespace {

// What another program leaves on the X clipboard under the lines' type.
class ClipboardFromOtherProgramsTest : public ScriptEditTest {
protected:
    void TearDown() override
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("done")); // the writer loses the selection
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished(2000);
        }
        ScriptEditTest::TearDown();
    }
    bool writeWithXclip(const QByteArray& data)
    {
        const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        if (xclip.isEmpty())
            return false;
        QGuiApplication::clipboard()->setText(QStringLiteral("ours")); // nothing of an earlier writer stays
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished(2000);
        }
        // -quiet keeps xclip in the foreground, serving the selection until it is taken.
        writer.start(xclip, {"-quiet", "-selection", "clipboard", "-t", kZNFilmedLineClipboardType, "-i"});
        if (!writer.waitForStarted(5000))
            return false;
        writer.write(data);
        writer.closeWriteChannel();
        return runUntil([] {
            const QMimeData* d = QGuiApplication::clipboard()->mimeData();
            return d && d->hasFormat(QString::fromLatin1(kZNFilmedLineClipboardType));
        });
    }
    QProcess writer;
};

TEST_F(ClipboardFromOtherProgramsTest, AHostilePayloadWrittenByXclipMakesNothingAndAGoodOnePastes)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    start();
    selectInTree({s});
    const QByteArray hostile =
        R"([{"start": 12, "spokenLines": [{"type": "spokenline", "name": "Hi", "startOffset": 0, "duration": 1,
             "words": [{"name": "Hi", "location": 1, "length": 90, "normalStart": 0, "normalDuration": 1}]}]}])";
    if (!writeWithXclip(hostile))
        GTEST_SKIP() << "xclip is not available";
    EXPECT_FALSE(controller->canPaste());
    controller->paste();
    drainEvents();
    EXPECT_TRUE(s->child().empty());

    const QByteArray good = QByteArray(hostile).replace("\"length\": 90", "\"length\": 1");
    ASSERT_TRUE(writeWithXclip(good));
    EXPECT_TRUE(controller->canPaste());
    controller->paste();
    drainEvents();
    EXPECT_EQ(s->child().size(), 1u);
}

} // namespace
} // namespace zn::test
