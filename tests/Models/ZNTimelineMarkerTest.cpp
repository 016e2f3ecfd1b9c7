/*
 * Pins down how timeline markers behave inside an in-memory object context: default values, time
 * and timecode, lookup by key, label size and colour, undo, the JSON form and a save followed by a
 * reopen. The fixture gives a test a fresh context with its own undo manager; the test inserts
 * markers into it and checks them through getters or through observers that read the marker in the
 * middle of a change. A timecode needs a project in the same context, so tests that expect one
 * insert the project and set its frame rate before the time they check.
 */
#include "Models/ZNTimelineMarker.h"

#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNUndoManager.h"
#include "ModelJson.h"
#include "ModelTestSupport.h"
#include "Support/TestUtil.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class ZNTimelineMarkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pending events are run off before the new undo manager is attached, so work queued
        // earlier is not carried out in the middle of this test.
        drainEvents();
        m_context.setUndoManager(std::make_shared<ZNUndoManager>());
    }

    // Inserts a marker and then replaces its default name and colour. A null name is allowed and
    // means a marker without a name.
    ZNTimelineMarker* marker(const QString& name, const QString& colourHex)
    {
        auto* m = m_context.insert<ZNTimelineMarker>();
        m->setMarkingName(name);
        m->setMarkingColourHex(colourHex);
        return m;
    }

    // Holds the markers; the tests keep plain pointers into it, which are good only as long as
    // this context lives.
    ObjectContext m_context{ZNProjectModel::sharedModel()};
};

TEST_F(ZNTimelineMarkerTest, NewMarkerIsAGreenNewMarkerWithAnUpperCaseKey)
{
    auto* m = m_context.insert<ZNTimelineMarker>();
    EXPECT_EQ(m->markingName(), QStringLiteral("New Marker"));
    EXPECT_EQ(m->markingColourHex(), QStringLiteral("#00ff00"));
    EXPECT_EQ(m->markingColour(), QColor(0, 255, 0));
    // The pattern is anchored at both ends and takes only upper-case hex digits in groups of
    // 8-4-4-4-12, so braces around the key or a lower-case digit would fail.
    static const QRegularExpression key(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(key.match(m->uniqueKey()).hasMatch()) << m->uniqueKey().toStdString();
    EXPECT_NE(m->uniqueKey(), m_context.insert<ZNTimelineMarker>()->uniqueKey());
    EXPECT_FALSE(m->isEditing());
    EXPECT_FALSE(m->time().has_value()); // the creator sets the time
}

TEST_F(ZNTimelineMarkerTest, ObserversOfTheTimecodeSeeTheNewTime)
{
    auto* project = m_context.insert<ZNProject>();
    project->setMasterFrameRate(25.0f);
    auto* m = m_context.insert<ZNTimelineMarker>();
    // Gives the marker a known old time, so that the value seen before the next change can be told
    // from an empty one.
    m->setMarkingTime(10.0);

    QStringList seen;
    // The callback reads the timecode itself in both phases. The first reading must still give the
    // old time and the second the new one, which holds only if the time is stored between the two
    // announcements.
    m_context.addObserver(m, QStringLiteral("timecode"), [&seen](ManagedObject& o, const QString&, ChangePhase phase) {
        seen << QStringLiteral("%1 %2").arg(phase == ChangePhase::Will ? u"will" : u"did",
                                            o.value(QStringLiteral("timecode")).toString());
    });
    m->setMarkingTime(3661.4); // 1 h 1 min 1 s and 10 frames at 25 fps
    EXPECT_EQ(seen, (QStringList{QStringLiteral("will 00:00:10:00"), QStringLiteral("did 01:01:01:10")}));
    // Exact equality is meant here: the time comes back as the double that was set, not as a value
    // rebuilt from the timecode.
    EXPECT_EQ(m->markingTime(), 3661.4);
    EXPECT_EQ(m->time(), 3661.4);
}

TEST_F(ZNTimelineMarkerTest, TimecodeFollowsTheProjectsTimeBase)
{
    auto* m = m_context.insert<ZNTimelineMarker>();
    m->setMarkingTime(61.0);
    EXPECT_TRUE(m->timecode().isNull()); // no project, no time base

    auto* project = m_context.insert<ZNProject>();
    project->setMasterFrameRate(30.0f);
    project->setMasterDropFrames(false);
    // The time is set again now that a project exists; the test makes no claim about a timecode
    // asked for earlier. At 30 frames per second 1.5 s is one second and 0.5 * 30 = 15 frames.
    m->setMarkingTime(1.5);
    EXPECT_EQ(m->timecode(), QStringLiteral("00:00:01:15"));
}

TEST_F(ZNTimelineMarkerTest, FindsMarkersByExactKeyOnly)
{
    auto* a = marker(QStringLiteral("A"), QStringLiteral("#ff0000"));
    auto* b = marker(QStringLiteral("B"), QStringLiteral("#ff0000"));
    // One key is stored in upper case and the other in lower case, so the rows below can show that
    // neither the stored key nor the one asked for is converted.
    a->setUniqueKey(QStringLiteral("0001E3A0-AAAA-1000-8000-00000000000A"));
    b->setUniqueKey(QStringLiteral("0001e3a0-aaaa-1000-8000-00000000000b"));

    struct Case {
        const char* key;
        ZNTimelineMarker* expected;
    };
    const Case cases[] = {
        {"0001E3A0-AAAA-1000-8000-00000000000A", a},
        {"0001e3a0-aaaa-1000-8000-00000000000a", nullptr}, // letter case counts
        {"0001e3a0-aaaa-1000-8000-00000000000b", b},
        {"0001E3A0-AAAA-1000-8000-00000000000B", nullptr},
        {"0001E3A0-AAAA-1000-8000-00000000000", nullptr}, // a prefix is not the key
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ZNTimelineMarker::timelineMarkerWithUniqueKey(QString::fromLatin1(c.key), &m_context), c.expected);
    }
    // Without a context the lookup finds nothing and does not fail.
    EXPECT_EQ(ZNTimelineMarker::timelineMarkerWithUniqueKey(QStringLiteral("x"), nullptr), nullptr);

    ZNError error;
    // The lookup is repeated straight after the deletion, with no events run in between: a deleted
    // marker must be gone from the results at once.
    ASSERT_TRUE(m_context.deleteObject(a, &error));
    EXPECT_EQ(ZNTimelineMarker::timelineMarkerWithUniqueKey(QStringLiteral("0001E3A0-AAAA-1000-8000-00000000000A"),
                                                            &m_context),
              nullptr);
}

// The width is the plain advance of the trimmed name, and 32 stands in only when nothing is left
// after trimming. It is neither a lower nor an upper limit: a single letter is expected at its own
// measured width.
TEST_F(ZNTimelineMarkerTest, LabelWidthIsTheTrimmedNameMeasuredAnd32WhenBlank)
{
    struct Case {
        const char* name;
        const char* measured; // null: blank
    };
    // Blanks inside a name are kept and measured, as in the first row. The last row holds a
    // no-break space and an em space, which are trimmed like plain ones; they are why the names
    // are read as UTF-8.
    const Case cases[] = {
        {"Reel 2", "Reel 2"},      {"W", "W"}, {"  x \n", "x"}, {"", nullptr}, {"   ", nullptr},
        {" \n\t\r ", nullptr}, // line breaks count as blanks
        {"\u00a0\u2003", nullptr},
    };
    auto* m = marker(QString(), QStringLiteral("#000080"));
    // Read once for all rows, which relies on the label's font not changing with the name. A
    // marker whose attributes carry no font is measured with the default one.
    const ZNTextAttributes attributes = m->markingNameAttributes();
    const QFontMetricsF metrics(ZNStyledText::qFont(attributes.font.value_or(ZNTextFont{})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->setMarkingName(QString::fromUtf8(c.name));
        EXPECT_DOUBLE_EQ(m->labelWidth(), c.measured ? metrics.horizontalAdvance(QString::fromUtf8(c.measured)) : 32.0);
    }
    m->setMarkingName(QStringLiteral("a very long marker label that would never fit into 32 points"));
    EXPECT_GT(m->labelWidth(), 100.0);
    m->setMarkingName(QString());
    EXPECT_DOUBLE_EQ(m->labelWidth(), 32.0); // no name at all
}

// The label turns white on dark marker colours and black on light ones, judged by weighted
// brightness. Yellow adds the red and green shares, 0.2126 + 0.7152 = 0.9278, and so counts as
// light.
TEST_F(ZNTimelineMarkerTest, LabelIsReadableOnTheMarkersColourExceptWhileEdited)
{
    struct Case {
        const char* hex;
        QColor label;
    };
    const Case cases[] = {
        {"#000080", Qt::white}, // navy
        {"#ff0000", Qt::white}, // red is dark (0.2126)
        {"#00ff00", Qt::black}, // green is light (0.7152)
        {"#ffff00", Qt::black}, {"#80ffffff", Qt::black}, // alpha does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        auto* m = marker(QStringLiteral("M"), QString::fromLatin1(c.hex));
        EXPECT_EQ(m->markingNameAttributes().foregroundColour, c.label);
        EXPECT_EQ(m->markingNameColour(), c.label);
        // Editing forces black whatever the marker's colour. The navy and red rows prove it, since
        // their label is white before and after; on the light rows the colour is black anyway.
        m->setEditing(true);
        EXPECT_EQ(m->markingNameColour(), QColor(Qt::black)); // the control text colour
        m->setEditing(false);
        EXPECT_EQ(m->markingNameColour(), c.label);
    }
}

TEST_F(ZNTimelineMarkerTest, ColourChangesAnnounceTheLabelColourAndUndo)
{
    auto* m = marker(QStringLiteral("M"), QStringLiteral("#00ff00"));
    drainEvents();
    // Setting up the marker was itself undoable. Its events are run and its steps dropped first,
    // so that the undo below takes back the colour change and nothing else.
    m_context.undoManager()->removeAllActions();
    QStringList seen;
    // An empty key observes all keys of the marker. The entries record the label colour as read
    // inside the callback, so a colour announced before it has really changed would show up as the
    // old black.
    m_context.addObserver(m, QString(), [&seen](ManagedObject& o, const QString& key, ChangePhase phase) {
        if (phase == ChangePhase::Did && key != QStringLiteral("markingColourHex"))
            seen << key + QLatin1Char('=') + static_cast<ZNTimelineMarker&>(o).markingNameColour().name();
    });
    // Besides the stored hex text, which the observer skips, the setter announces the label colour
    // alone. The refresh after undo or redo announces the marker colour as well, and in that
    // order.
    m->setMarkingColour(QColor(0, 0, 0x80));
    EXPECT_EQ(m->markingColourHex(), QStringLiteral("#000080"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("markingNameColour=#ffffff")});

    seen.clear();
    m->refreshForUndoRedo();
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("markingColour=#ffffff"), QStringLiteral("markingNameColour=#ffffff")}));

    m_context.undoManager()->undo();
    EXPECT_EQ(m->markingColour(), QColor(0, 255, 0));
    EXPECT_EQ(m->markingNameColour(), QColor(Qt::black));
}

TEST_F(ZNTimelineMarkerTest, JsonDictionaryWritesEveryKeyWithEmptyTextsForAbsentValues)
{
    // The quotes in the name check the escaping, and the colour has an alpha part that must be
    // written as it stands.
    auto* full = marker(QStringLiteral("Reel 2 \"start\""), QStringLiteral("#80ff0000"));
    full->setUniqueKey(QStringLiteral("0001E3A0-0000-1000-8000-000000000001"));
    full->setMarkingTime(12.25);
    full->setModifiedAfterSync(true);
    EXPECT_EQ(parsedJson(full->intermediateDataInDictionary()),
              parseGolden(R"({"time": 12.25, "name": "Reel 2 \"start\"", "color": "#80ff0000",
                       "id": "0001E3A0-0000-1000-8000-000000000001", "modifiedAfterSync": true})"));

    // The time is never set and the texts are cleared. The dictionary must still hold all five
    // keys, with 0 for the time and empty texts in place of null.
    auto* bare = m_context.insert<ZNTimelineMarker>();
    bare->setMarkingName(QString());
    bare->setMarkingColourHex(std::nullopt);
    bare->setUniqueKey(QString());
    EXPECT_EQ(parsedJson(bare->intermediateDataInDictionary()),
              parseGolden(R"({"time": 0, "name": "", "color": "", "id": "", "modifiedAfterSync": false})"));
}

TEST_F(ZNTimelineMarkerTest, ReopenedMarkerKeepsItsValuesAndIsNotBeingEdited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("markers.znproj"));
    QString key;
    {
        // The inner block ends the life of the first context before the file is opened again, so
        // the values checked below can come only from the store.
        ObjectContext context(ZNProjectModel::sharedModel());
        auto* m = context.insert<ZNTimelineMarker>();
        m->setMarkingTime(5.5);
        m->setMarkingName(QStringLiteral("Door"));
        // Turned on before saving to show that the editing state is not stored with the marker.
        m->setEditing(true);
        key = m->uniqueKey();
        ZNError error;
        ASSERT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
    }
    ZNError openedError;
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    // Finding the marker by the key noted before saving also shows that the key is stored and not
    // made anew on reading.
    ZNTimelineMarker* m = ZNTimelineMarker::timelineMarkerWithUniqueKey(key, opened.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->markingTime(), 5.5);
    EXPECT_EQ(m->markingName(), QStringLiteral("Door"));
    EXPECT_EQ(m->markingColourHex(), QStringLiteral("#00ff00"));
    EXPECT_FALSE(m->isEditing());
}

} // namespace
} // namespace zn::test
