/*
 * Exercises copy, cut and paste of filmed lines through the script edit controller and the
 * application clipboard. The fixture builds a source scene with two lines of one character and an
 * empty target scene; a test then selects nodes in the tree, runs a command, drains the queued
 * events and looks at the scene, the selection and the undo stack. Lines travel as JSON bytes
 * under kZNFilmedLineClipboardType, so several tests change those bytes and put them back before
 * pasting. The selection decides what is copied and which scene receives a paste, and the timeline
 * head decides where, so both are set before the command.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNSceneCharacterOption.h"
#include "ScriptEditor/ZNFilmedLineClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace zn::test {
namespace {

class ClipboardTest : public ScriptEditTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the character, scene and line helpers used below are
        // inherited from it.
        ScriptEditTest::SetUp();
        // The clipboard belongs to the process, not to the test: without this a payload copied by
        // an earlier test could still be there, and the check in CopyAndCutNeedLinesAlone that
        // nothing was copied would fail.
        QGuiApplication::clipboard()->clear();
        anna = character("Anna");
        anna->setColorHex(QStringLiteral("#112233"));
        source = scene(QStringLiteral("Source"), 5);
        // The lines run from 10 to 12 s and from 14 to 17 s. The 4 s between their starts is the
        // spacing that the paste tests look for.
        first = line(source, 10, 2, anna, QStringLiteral("Hello there"));
        second = line(source, 14, 3, anna, QStringLiteral("General Kenobi"));
        target = scene(QStringLiteral("Target"), 50);
        start();
    }
    // Replaces the whole clipboard with raw bytes under the application's own type and no other
    // format. QClipboard takes ownership of the mime object, so it must not be deleted here.
    void putOnClipboard(const QByteArray& data)
    {
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kZNFilmedLineClipboardType), data);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    // Gives the starts in the order of sortedFilmedLine, so one comparison checks the number of
    // lines, their order and their times.
    std::vector<double> startsIn(ZNScene* s)
    {
        std::vector<double> starts;
        for (ZNFilmedLine* l : s->sortedFilmedLine())
            starts.push_back(l->startTime());
        return starts;
    }

    ZNCharacter* anna = nullptr;
    ZNScene* source = nullptr;
    ZNScene* target = nullptr;
    ZNFilmedLine* first = nullptr;
    ZNFilmedLine* second = nullptr;
};

// What lands on the head is the start of the first line's text, not of the line. With the head at
// 60 and no offset the lines start at 60 and 64; with the text half a second in, the first line
// starts at 60 - 0.5 = 59.5 and the second 4 s later at 63.5.
TEST_F(ClipboardTest, PastedLinesKeepTheirSpacingFromThePlayHead)
{
    struct Case {
        const char* what;
        double firstOffset;
        std::vector<double> starts;
    };
    for (const Case& k : {Case{"texts at the lines' starts", 0.0, {60, 64}},
                          Case{"the first text half a second in", 0.5, {59.5, 63.5}}}) {
        SCOPED_TRACE(k.what);
        // Has to come before the copy, because the paste works from the offset recorded in the
        // payload.
        first->currentlyDefaultSpokenLine()->setStartOffset(k.firstOffset);
        selectInTree({first, second});
        ASSERT_TRUE(controller->canCopy());
        ASSERT_TRUE(controller->copySelectedFilmedLines());
        selectInTree({target});
        timeline.head = 60;
        ASSERT_TRUE(controller->canPaste());
        controller->paste();
        drainEvents();
        EXPECT_EQ(startsIn(target), k.starts);
        ASSERT_EQ(controller->currentlySelectedNodes().size(), 2u) << "the pasted lines are selected";
        ZNFilmedLine* copy = controller->currentlySelectedNodes().front();
        EXPECT_EQ(copy->scriptText(), QStringLiteral("Hello there"));
        EXPECT_EQ(copy->character(), anna);
        // The done mark does not travel with a line. A payload that carries a "done" key is even
        // refused, see HostilePayloadsMakeNothing.
        EXPECT_FALSE(copy->isDone());
        // The target scene had no option for Anna; the paste adds one, and the same undo step has
        // to take it away again.
        EXPECT_TRUE(target->containsCharacterOptionForCharacter(anna));

        // Besides being checked, the undo empties the target for the next case, whose expected
        // starts assume that no other line is there.
        undoStep();
        EXPECT_TRUE(target->child().empty()) << "one undo removes the paste";
        EXPECT_FALSE(target->containsCharacterOptionForCharacter(anna));
    }
}

TEST_F(ClipboardTest, APastedLineTakesTheNumberOfItsPlaceInTime)
{
    struct Case {
        const char* what;
        double head;
        std::vector<qint64> numbers; // first, second, the copy
    };
    // Numbers follow time, not the order of creation. With the head at 12 the copy falls between
    // the lines at 10 and 14, so it gets 2 and the second line moves from 2 to 3.
    for (const Case& k : {Case{"after both lines", 20, {1, 2, 3}}, Case{"between them", 12, {1, 3, 2}},
                          Case{"before both", 0, {2, 3, 1}}}) {
        SCOPED_TRACE(k.what);
        selectInTree({first});
        ASSERT_TRUE(controller->copySelectedFilmedLines());
        selectInTree({source});
        timeline.head = k.head;
        controller->paste();
        drainEvents();
        ASSERT_EQ(controller->currentlySelectedNodes().size(), 1u);
        ZNFilmedLine* copy = controller->currentlySelectedNodes().front();
        // Numbering happens in a later pass of the event loop. The result of this wait is not
        // tested here; the comparison below decides.
        runUntil([&] { return copy->lineNumber() == k.numbers[2]; });
        runUntil([] { return false; }, 100); // every later pass and rearrangement too
        EXPECT_EQ((std::vector<qint64>{first->lineNumber(), second->lineNumber(), copy->lineNumber()}), k.numbers);
        undoStep();
        // The undo triggers renumbering as well, so the loop gets time to settle before the old
        // numbers 1 and 2 are expected back.
        runUntil([] { return false; }, 100);
        EXPECT_EQ((std::vector<qint64>{first->lineNumber(), second->lineNumber()}), (std::vector<qint64>{1, 2}));
    }
}

TEST_F(ClipboardTest, AMissingCharacterIsMadeWithTheCopiedColour)
{
    selectInTree({first});
    ASSERT_TRUE(controller->copySelectedFilmedLines());
    QByteArray data = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kZNFilmedLineClipboardType));
    // The quotes are part of the pattern, so only a complete JSON string is renamed. The project
    // has no Zoe, which forces the paste to create her, with Anna's #112233 from the payload.
    data.replace("\"Anna\"", "\"Zoe\"");
    putOnClipboard(data);
    selectInTree({target});
    controller->paste();
    drainEvents();
    ZNCharacter* zoe = ZNCharacter::characterWithName(QStringLiteral("Zoe"), context());
    ASSERT_NE(zoe, nullptr);
    EXPECT_EQ(zoe->colorHex(), QStringLiteral("#112233"));
}

TEST_F(ClipboardTest, CopyAndCutNeedLinesAlone)
{
    // A scene in the selection blocks the copy even though a line is selected too, and the
    // clipboard must stay as the fixture left it. mimeData may be null, hence the check before
    // hasFormat.
    selectInTree({source, first});
    EXPECT_FALSE(controller->canCopy());
    EXPECT_FALSE(controller->copySelectedFilmedLines());
    const QMimeData* untouched = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!untouched || !untouched->hasFormat(QString::fromLatin1(kZNFilmedLineClipboardType)));

    selectInTree({first, second});
    ASSERT_TRUE(controller->canCut());
    controller->cut();
    drainEvents();
    EXPECT_TRUE(source->child().empty());
    // Decoding what the cut left on the clipboard shows that both lines can still be pasted after
    // they have gone from the scene.
    const auto held = znDecodeFilmedLines(
        QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kZNFilmedLineClipboardType)));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 2);
    undoStep();
    EXPECT_EQ(source->child().size(), 2u);
}

// A clipboard that does not keep what it was given (another program takes it back at once, as
// a manager that keeps only text does): the lines of a cut stay in the script.
TEST_F(ClipboardTest, ACutTheClipboardDoesNotKeepDeletesNothing)
{
    selectInTree({first, second});
    QClipboard* clipboard = QGuiApplication::clipboard();
    QMetaObject::Connection taking;
    taking = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
        // Disconnects first, because setText emits dataChanged itself and would otherwise call
        // this handler again without end.
        QObject::disconnect(taking);
        clipboard->setText(QStringLiteral("taken"));
    });
    controller->cut();
    // Covers the case that the signal never came: the handler holds references to local variables
    // and must not outlive them. Disconnecting a second time does no harm.
    QObject::disconnect(taking);
    drainEvents();
    EXPECT_EQ(source->child().size(), 2u);
    EXPECT_FALSE(undo()->canUndo()) << "nothing to undo either";
}

TEST_F(ClipboardTest, HostilePayloadsMakeNothing)
{
    selectInTree({first});
    ASSERT_TRUE(controller->copySelectedFilmedLines());
    const QByteArray good =
        QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kZNFilmedLineClipboardType));
    // The untouched payload has to decode, otherwise the refusals below would prove nothing about
    // the single field each edit changes.
    ASSERT_TRUE(znDecodeFilmedLines(good));
    const QJsonArray lines = QJsonDocument::fromJson(good).array();
    // Builds a payload of one line with one change. Qt's JSON values are copies, so the changed
    // word, spoken line and list must be written back from the inside out; a step left out would
    // lose the change and yield the good payload.
    auto edited = [&](const std::function<void(QJsonObject & line, QJsonObject & spoken, QJsonObject & word)>& change) {
        QJsonObject line = lines.at(0).toObject();
        QJsonArray spokenLines = line.value("spokenLines").toArray();
        QJsonObject spoken = spokenLines.at(0).toObject();
        QJsonArray words = spoken.value("words").toArray();
        QJsonObject word = words.at(0).toObject();
        change(line, spoken, word);
        words[0] = word;
        spoken["words"] = words;
        spokenLines[0] = spoken;
        line["spokenLines"] = spokenLines;
        return QJsonDocument(QJsonArray{line}).toJson();
    };
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The limits are overstepped plainly: "Hello there" has 11 characters against a location of
    // 400, and 1e400 is beyond the largest double, about 1.8e308, which is why that payload is
    // written out as text.
    const Case cases[] = {
        {"not JSON", "\x01\x02garbage"},
        {"not a list", "{\"start\": 1}"},
        {"an empty list", "[]"},
        {"a start that is text", edited([](QJsonObject& l, QJsonObject&, QJsonObject&) { l["start"] = "soon"; })},
        {"a start out of range", QByteArray("[{\"start\": 1e400, \"spokenLines\": []}]")},
        {"a negative duration", edited([](QJsonObject&, QJsonObject& s, QJsonObject&) { s["duration"] = -1; })},
        {"a fraction past 1", edited([](QJsonObject&, QJsonObject&, QJsonObject& w) { w["normalStart"] = 1.5; })},
        {"a word past the text", edited([](QJsonObject&, QJsonObject&, QJsonObject& w) { w["location"] = 400; })},
        {"a negative word length", edited([](QJsonObject&, QJsonObject&, QJsonObject& w) { w["length"] = -3; })},
        {"an unknown key", edited([](QJsonObject& l, QJsonObject&, QJsonObject&) { l["done"] = true; })},
        {"a wrong type tag", edited([](QJsonObject&, QJsonObject& s, QJsonObject&) { s["type"] = "word"; })},
        {"a note that is not base64", edited([](QJsonObject& l, QJsonObject&, QJsonObject&) { l["note"] = "%%%"; })},
    };
    selectInTree({target});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        putOnClipboard(k.data);
        EXPECT_FALSE(controller->canPaste());
        // Called although canPaste has just said no: paste must refuse by itself and not rely on a
        // disabled command.
        controller->paste();
        drainEvents();
        EXPECT_TRUE(target->child().empty());
    }
    ZNFilmedLineClipboardLimits tight;
    tight.maxLines = 0;
    EXPECT_FALSE(znDecodeFilmedLines(good, tight)) << "more lines than allowed";
    // Back to the default limits, so that the next refusal comes from the byte limit and not from
    // maxLines still being 0.
    tight = {};
    tight.maxBytes = 10;
    EXPECT_FALSE(znDecodeFilmedLines(good, tight)) << "more bytes than allowed";
}

TEST_F(ClipboardTest, WithoutASceneNothingCanBePasted)
{
    selectInTree({first});
    ASSERT_TRUE(controller->copySelectedFilmedLines());
    // The clipboard holds a valid line at this point, so only the empty selection can be the
    // reason for the refusal.
    selectInTree({});
    EXPECT_FALSE(controller->canPaste());
}

} // namespace
} // namespace zn::test
