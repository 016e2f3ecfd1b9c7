// Phonic markers on the timeline pane: stepping, adding, deleting, keys (and the keys that are
// not theirs), the drags of a marker's edges and body, the row's double click, colours and the
// palette.
#include "TimelineEditorTestSupport.h"

#include "Models/ZNDetectionSymbol.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolViews.h"
#include "TimeLineEditor/PhonicMarker/ZNPhonicMarkerWindowController.h"

#include <QKeyEvent>
#include <QToolButton>

namespace zn::test {
namespace {

// Adds marker helpers to the timeline pane fixture. Tests create their characters, start the
// editor, and then act through it, checking both the marker objects and the editor's selection.
class PhonicMarkerEditingTest : public TimelinePaneTest {
protected:
    // The context owns the marker that is returned. Without a key the marker has no pictogram.
    // Pending changes are processed last, so that the insertion and all the values set here are
    // covered before the test goes on.
    ZNDetectionSymbol* symbol(ZNCharacter* who, double start, double duration = 0.2, const char* key = nullptr)
    {
        auto* s = context()->insert<ZNDetectionSymbol>();
        s->setCharacter(who);
        s->setStartTime(start);
        s->setDurationTime(duration);
        if (key)
            s->setSymbolKey(QString::fromLatin1(key));
        context()->processPendingChanges();
        return s;
    }
    // The editor's selection holds a unique key, which is looked up again in the context on each
    // call; an empty selection gives null. The editor is dereferenced, so startEditor() must have
    // run.
    ZNDetectionSymbol* selected() const
    {
        return editor->phonicMarkerSelection().selected.isEmpty()
                   ? nullptr
                   : ZNDetectionSymbol::detectionSymbolWithUUID(editor->phonicMarkerSelection().selected, context());
    }
    static QKeyEvent key(int code, const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return QKeyEvent(QEvent::KeyPress, code, modifiers, text);
    }
};

// The new marker starts where the first ends, 10.0 + 0.2 = 10.2, and takes over its character and
// duration but no pictogram. Selecting a marker also moves the transport to its start, in both
// directions.
TEST_F(PhonicMarkerEditingTest, ReturnAddsAMarkerAfterAndArrowsStopAtTheEnds)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    ZNDetectionSymbol* first = symbol(anna, 10.0);
    e.addNewDetectionSymbolAfter(first);
    drainEvents();
    ZNDetectionSymbol* added = selected();
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, first);
    EXPECT_DOUBLE_EQ(added->startTime(), 10.2);
    EXPECT_DOUBLE_EQ(added->durationTime(), 0.2);
    EXPECT_EQ(added->character(), anna);
    EXPECT_FALSE(added->symbolKey().has_value());
    EXPECT_DOUBLE_EQ(transport.time, 10.2);

    e.selectNextSymbolOf(added); // the last: nothing
    EXPECT_EQ(selected(), added);
    e.selectPrevSymbolOf(added);
    EXPECT_EQ(selected(), first);
    e.selectPrevSymbolOf(first); // the first: nothing
    EXPECT_EQ(selected(), first);
    EXPECT_DOUBLE_EQ(transport.time, 10.0);
}

// Deleting c hands the selection to b, the marker before it. Deleting a, which has none before it,
// clears the selection even though b is still there.
TEST_F(PhonicMarkerEditingTest, DeletingSelectsThePreviousMarkerOfTheCharacter)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    ZNDetectionSymbol* a = symbol(anna, 1.0);
    ZNDetectionSymbol* b = symbol(anna, 2.0);
    ZNDetectionSymbol* c = symbol(anna, 3.0);
    e.deleteSymbol(c);
    EXPECT_TRUE(c->isDeleted());
    EXPECT_EQ(selected(), b);
    // Taken before the deletion, so that the marker undo brings back can be found by its key
    // without relying on the old pointer.
    const QString uuid = a->uniqueKey();
    drainEvents(); // a step of its own for undo
    e.deleteSymbol(a); // the first: no marker selected
    EXPECT_TRUE(a->isDeleted());
    EXPECT_EQ(selected(), nullptr);
    drainEvents();
    // Only the deletion of a is taken back, because the events drained before it closed the
    // earlier step.
    undo()->undo();
    drainEvents();
    EXPECT_NE(ZNDetectionSymbol::detectionSymbolWithUUID(uuid, context()), nullptr);
}

// The markers are inserted in the order late, zed, bee, the reverse of what is expected, so
// insertion order cannot pass. bee and zed tie on creation time and are settled by key, b before
// z; late has the smallest key but was created 10 seconds later and comes last.
TEST_F(PhonicMarkerEditingTest, MarkersAtOneStartAreOrderedByCreationThenKey)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000);
    ZNDetectionSymbol* late = symbol(anna, 5.0, 0.2, "a");
    late->setCreatedAt(t0.addSecs(10));
    ZNDetectionSymbol* zed = symbol(anna, 5.0, 0.2, "z");
    zed->setCreatedAt(t0);
    ZNDetectionSymbol* bee = symbol(anna, 5.0, 0.2, "b");
    bee->setCreatedAt(t0);
    const auto sorted = e.sortedSymbolsOf(anna);
    EXPECT_EQ(sorted, std::vector<ZNDetectionSymbol*>({bee, zed, late}));
}

// The return value says whether the key was used up; false leaves it to others, such as space for
// playback. The rows share one marker, so each keyAfter is the state left by the rows up to it:
// "round" until g, then "breath", nothing after i, and "open" after h.
TEST_F(PhonicMarkerEditingTest, OnlyPictogramKeysAndBackspaceChangeTheMarker)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    ZNDetectionSymbol* s = symbol(anna, 1.0, 0.2, "round");
    struct Case {
        const char* what;
        int code;
        QString text;
        bool handled;
        const char* keyAfter; // null: no pictogram
    };
    const Case cases[] = {
        {"space plays", Qt::Key_Space, QStringLiteral(" "), false, "round"},
        {"Tab", Qt::Key_Tab, QStringLiteral("\t"), false, "round"},
        {"Escape", Qt::Key_Escape, QStringLiteral("\x1b"), false, "round"},
        {"a function key", Qt::Key_F3, QString(), false, "round"},
        {"g places its pictogram", Qt::Key_G, QStringLiteral("g"), true, "breath"},
        {"i clears it", Qt::Key_I, QStringLiteral("i"), true, nullptr},
        {"h places another", Qt::Key_H, QStringLiteral("h"), true, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QKeyEvent event = key(c.code, c.text);
        EXPECT_EQ(e.handleSymbolKeyDown(event, s), c.handled);
        EXPECT_EQ(s->symbolKey().value_or(QString()), QString::fromLatin1(c.keyAfter));
    }
    const QKeyEvent alt = key(Qt::Key_G, QStringLiteral("g"), Qt::AltModifier);
    EXPECT_TRUE(e.handleSymbolKeyDown(alt, s));
    EXPECT_EQ(s->symbolKey().value_or(QString()), QStringLiteral("breath_alt"));
    // Comes last because it deletes the marker the other checks work on.
    const QKeyEvent backspace = key(Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_TRUE(e.handleSymbolKeyDown(backspace, s));
    EXPECT_TRUE(s->isDeleted());
}

// Each case presses at a point of the marker, drags in steps and checks the frame and the marker's
// times after each step, so the model has to follow during the drag and not only on release.
TEST_F(PhonicMarkerEditingTest, EdgesAndBodyFollowTheMouseMovements)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    NNTimelineView& view = *e.mainTimelineView();
    // At 100 points per second the marker's start of 1.0 s matches x 100, and a width of 40 points
    // is 0.4 s.
    view.setOneSecondInPoints(100);
    // The narrowest a marker may get: 4 points or a sixtieth of a second, whichever is longer.
    // Here 100 / 60 is about 1.67, so 4 applies.
    const double minimum = std::max(4.0, 100.0 / 60.0);
    struct Step {
        // Movement since the previous step, not since the press; x and width are the frame
        // expected afterwards.
        double dx;
        double x;
        double width;
    };
    struct Case {
        const char* what;
        double width; // of the marker, in points, at x 100
        double pressX; // in the marker
        std::vector<Step> steps;
    };
    // In the first case the marker spans 100 to 140. Moving the start by 20 gives 120 and width
    // 20; 30 more would pass the end, so it stops at 136 with width 4; going back 10 gives 126 and
    // width 14, counted from where the edge stopped. Dragging the end keeps x at 100, and dragging
    // the body keeps the width and may go below 0.
    const Case cases[] = {
        {"start handle right by 50 then back 10",
         40,
         3,
         {{20, 120, 20}, {30, 140 - minimum, minimum}, {-10, 130 - minimum, minimum + 10}}},
        {"end handle left past the start", 40, 37, {{-30, 100, 10}, {-30, 100, minimum}}},
        {"body left before the start of the timeline", 40, 20, {{-150, -50, 40}}},
        {"x 5 on a 10-point marker is the start handle", 10, 5, {{4, 104, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZNDetectionSymbol* s = symbol(anna, 1.0, c.width / 100.0);
        auto item = std::make_shared<ZNDetectionSymbolTimelineItem>(s);
        auto v = std::make_shared<ZNTimelineItemViewForDetectionSymbol>();
        v->setTimelineController(&e);
        v->setRepresentingObject(item);
        // No timeline lays out this view, so its frame is set by hand to agree with the marker's
        // times.
        v->setFrame(QRectF(100, 0, c.width, 24));
        const NNTimelineMouseEvent event{QPointF(), Qt::NoModifier};
        v->mouseDownAt(QPointF(c.pressX, 10), event, view);
        EXPECT_EQ(selected(), s);
        for (const Step& step : c.steps) {
            v->mouseDraggedTo(QPointF(), QSizeF(step.dx, 0), event, view);
            EXPECT_NEAR(v->frame().x(), step.x, 1e-6) << step.dx;
            EXPECT_NEAR(v->frame().width(), step.width, 1e-6) << step.dx;
            EXPECT_NEAR(s->startTime(), view.convertPointToTime(step.x), 1e-9);
            EXPECT_NEAR(s->endTime(), view.convertPointToTime(step.x + step.width), 1e-9);
        }
        v->mouseUpAt(QPointF(), event, view);
        // Releasing the mouse must clear all three part flags, or the marker would still count as
        // being dragged by one of them.
        EXPECT_FALSE(s->startSelected() || s->endSelected() || s->bodySelected());
        EXPECT_FALSE(v->isDragging());
    }
}

// A single click is declined and adds nothing. With a click count of 2 the row adds a marker for
// its character at the clicked time and selects it, and one undo removes it again.
TEST_F(PhonicMarkerEditingTest, ADoubleClickOnTheRowAddsAMarkerOfItsCharacter)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    ZNTimelineTrackViewForDetectionSymbol row;
    row.setCharacter(anna);
    row.setTimelineController(&e);
    NNTimelineMouseEvent single{QPointF(), Qt::NoModifier};
    EXPECT_EQ(row.mouseDownAt(QPointF(), 3.5, single), false);
    EXPECT_TRUE(anna->sortedDetectionSymbols().empty());
    NNTimelineMouseEvent twice{QPointF(), Qt::NoModifier, 2};
    EXPECT_EQ(row.mouseDownAt(QPointF(), 3.5, twice), true);
    ASSERT_EQ(anna->sortedDetectionSymbols().size(), 1u);
    EXPECT_DOUBLE_EQ(anna->sortedDetectionSymbols().front()->startTime(), 3.5);
    EXPECT_EQ(selected(), anna->sortedDetectionSymbols().front());
    undo()->undo();
    drainEvents();
    EXPECT_TRUE(anna->sortedDetectionSymbols().empty());
}

TEST_F(PhonicMarkerEditingTest, TheSymbolColourSettingRedrawsMarkersOnlyWhenItChanges)
{
    auto& e = startEditor(true);
    ZNTimelineItemViewForDetectionSymbol v;
    v.setTimelineController(&e);
    // Redraws are counted from here, so that any caused by attaching the controller do not matter.
    const int before = v.redrawsForSettings();
    defaults.setString(QStringLiteral("zn_detection_symbol_color"), QStringLiteral("#ff0000"));
    EXPECT_EQ(v.redrawsForSettings(), before + 1);
    EXPECT_EQ(v.symbolColour(), QColor(Qt::red));
    defaults.setString(QStringLiteral("zn_detection_symbol_color"), QStringLiteral("#ff0000"));
    EXPECT_EQ(v.redrawsForSettings(), before + 1);
}

// The character's line in the scene leads to a script line track, and the phonic track comes
// directly below it, before the closing separator. That puts the markers in the track at index 3.
TEST_F(PhonicMarkerEditingTest, PhonicTracksFollowEachCharactersLineTrack)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    line(s, 1, 1, anna);
    s->addSceneCharacterOptionForCharacterIfRequired(anna);
    s->reloadCharacters();
    symbol(anna, 1.0);
    symbol(anna, 1.5);
    auto& e = startEditor(true);
    e.forceReloadTimelineForScene(s);
    std::vector<ZNTimelineTrack::Kind> kinds;
    for (const auto& t : e.tracks())
        kinds.push_back(t->kind());
    using K = ZNTimelineTrack::Kind;
    EXPECT_EQ(kinds,
              std::vector<K>({K::Waveform, K::DragSeparator, K::ScriptLine, K::DetectionSymbol, K::DragSeparator}));
    // The two markers cover 1.0 to 1.2 and 1.5 to 1.7.
    EXPECT_EQ(e.tracks()[3]->allItems().size(), 2u);
    // The range query keeps markers reaching into the range.
    EXPECT_EQ(e.tracks()[3]->itemsBetweenStartTime(1.1, 1.4).size(), 1u);
    EXPECT_EQ(e.tracks()[3]->itemsBetweenStartTime(1.21, 1.4).size(), 0u);
    // Both ends of the range count: 1.2 touches the end of the first marker and 1.5 the start of
    // the second. The range 1.21 to 1.4 above falls between them.
    EXPECT_EQ(e.tracks()[3]->itemsBetweenStartTime(1.2, 1.5).size(), 2u);
}

// ---- Palette -------------------------------------------------------------------------------------

TEST_F(PhonicMarkerEditingTest, ThePaletteShowsAltsPictogramsWhileHeldAndActsOnItsTarget)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    auto& e = startEditor(true);
    ZNDetectionSymbol* s = symbol(anna, 1.0);
    e.showDetectionSymbolWindowForSymbol(s, nullptr);
    ZNPhonicMarkerWindowController* palette = e.symbolWindowController();
    ASSERT_NE(palette, nullptr);
    // Takes the place of the real keyboard. The palette reads it through the reference captured
    // below, so changing it and calling updateByKeyFlags() acts as pressing or releasing Alt.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    palette->setModifiersSource([&] { return held; });
    QToolButton* g = palette->keyButtons()[0];
    // Renders the button's icon to pixels, so that pictograms are compared by what they show.
    const auto shows = [&] { return g->icon().pixmap(64).toImage(); };

    palette->updateByKeyFlags();
    const QImage normal = shows();
    EXPECT_EQ(g->text(), QStringLiteral("G"));
    held = Qt::AltModifier;
    palette->updateByKeyFlags();
    const QImage alternative = shows();
    EXPECT_NE(normal, alternative);
    EXPECT_EQ(g->text(), QStringLiteral("⌥G"));
    palette->addSymbol(g);
    EXPECT_EQ(s->symbolKey().value_or(QString()), QStringLiteral("breath_alt"));
    held = Qt::NoModifier;
    palette->updateByKeyFlags();
    EXPECT_EQ(shows(), normal);

    // The alternative keys chosen: released Alt keeps their pictograms, only the title changes.
    palette->setIndexOfSelectedMarkerSet(1);
    // Index 1 is the alternative assignment, and choosing it is stored as a setting. From here the
    // pictogram is the alternative one with or without Alt, while the ⌥ in the title still follows
    // the held key alone.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("zn_detection_alternative_selected")));
    EXPECT_EQ(shows(), alternative);
    EXPECT_EQ(g->text(), QStringLiteral("G"));
    defaults.setDouble(QStringLiteral("zn_detection_button_size"), 80);
    EXPECT_EQ(palette->buttonSize(), 80.0);
    EXPECT_EQ(g->width(), 80);
    // 80 × 32 / 56 is about 45.7 and is cut down to 45, not rounded up.
    EXPECT_EQ(g->iconSize(), QSize(45, 45)); // 80 × 32 / 56
    palette->addSymbol(palette->keyButtons()[1]); // h, alternative
    EXPECT_EQ(s->symbolKey().value_or(QString()), QStringLiteral("open_alt"));

    // Without a target nothing changes, Append and Delete included.
    e.resetDetectionSymbolWindowTargets();
    // Counted after the target is gone, so that it would show a marker added by Append or removed
    // by Delete.
    const auto count = anna->sortedDetectionSymbols().size();
    palette->addSymbol(g);
    palette->addSymbol(palette->appendButton());
    palette->addSymbol(palette->deleteButton());
    EXPECT_EQ(s->symbolKey().value_or(QString()), QStringLiteral("open_alt"));
    EXPECT_EQ(anna->sortedDetectionSymbols().size(), count);

    // Switching the setting off takes the palette away once events have run, so palette and g must
    // not be used after this.
    defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), false);
    drainEvents();
    EXPECT_EQ(e.symbolWindowController(), nullptr);
}

} // namespace
} // namespace zn::test
