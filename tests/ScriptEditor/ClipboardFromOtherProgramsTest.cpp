/*
 * Puts the lines' clipboard type on the X clipboard through xclip, a separate process, and checks
 * what the script editor pastes from it. The same payload is tried with a word range that doesn't
 * fit its text and with one that does.
 */
#include "ScriptEditTestSupport.h"

#include "ScriptEditor/ZNFilmedLineClipboard.h"
#include "Support/XclipWriter.h"

#include <QMimeData>

namespace zn::test {
namespace {

// What another program leaves on the X clipboard under the lines' type.
class ClipboardFromOtherProgramsTest : public ScriptEditTest {
protected:
    bool writeWithXclip(const QByteArray& data)
    {
        return xclip.write(data, kZNFilmedLineClipboardType, [](const QMimeData* d) {
            return d->hasFormat(QString::fromLatin1(kZNFilmedLineClipboardType));
        });
    }
    XclipWriter xclip;
};

TEST_F(ClipboardFromOtherProgramsTest, AHostilePayloadWrittenByXclipMakesNothingAndAGoodOnePastes)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    start();
    selectInTree({s});
    // The word claims 90 characters from position 1 of the two-letter "Hi". Length 1 in the good
    // copy ends exactly at the text's end. Paste is called even though canPaste says no, so it
    // must refuse by itself.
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
