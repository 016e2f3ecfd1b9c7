// The pane as a user sees it, on a real display (xvfb): a line as text and as words, in
// phonic-marker mode, with the waveform (red: its media file is missing) and its speech blocks. Each picture is checked
// at a few telling pixels and, when ZN_TIMELINE_SHOTS names a folder, saved there to be looked at.
#include "TimelineEditorTestSupport.h"

#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNWaveFormData.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include <QDir>

#include <cmath>

namespace zn::test {
namespace {

class TimelineShotsTest : public TimelinePaneTest {
protected:
    void build()
    {
        ZNScene* s = scene(QStringLiteral("One"), 0);
        anna = character(QStringLiteral("ANNA"));
        anna->setColor(QColor(200, 40, 40));
        ben = character(QStringLiteral("BEN"));
        ben->setColor(QColor(40, 90, 200));
        annaLine = line(s, 1, 2, anna, QStringLiteral("Where were you last night"));
        line(s, 4, 2, ben, QStringLiteral("At home all evening"));
        s->addSceneCharacterOptionForCharacterIfRequired(anna);
        s->addSceneCharacterOptionForCharacterIfRequired(ben);
        s->reloadCharacters();
        auto* media = context()->insert<ZNMediaFile>();
        media->setProject(project());
        media->setInUse(true);
        auto* w = context()->insert<ZNWaveFormData>();
        w->setMediaFile(media);
        w->setIsDefault(true);
        QByteArray samples(8000 * 8, '\0');
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 8000;
            const bool speech = (t > 1 && t < 3) || (t > 4 && t < 6);
            samples[i] = char(speech ? int(90 * std::sin(double(i) * 0.3) * std::sin(t * 9)) : 0);
        }
        w->setWaveFormData(samples);
        w->setDuration(8);
        ZNWaveFormAudioBlockDescription block;
        block.start = 1.0;
        block.end = 3.0;
        w->storeAudioBlocks({block});
        project()->setting()->setAudioBlockShowOnTimeline(true);

        startEditor(false, QSize(900, 260));
        editor->forceReloadTimelineForScene(s);
    }
    QImage shot(double zoom, const char* name)
    {
        editor->mainTimelineView()->setOneSecondInPoints(zoom);
        editor->mainTimelineView()->scrollContentTo(QPointF(0, 0));
        editor->mainTimelineView()->performReloadTimelines();
        drainEvents();
        const QImage image = editor->view()->grab().toImage();
        const QByteArray folder = qgetenv("ZN_TIMELINE_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name) + QStringLiteral(".png")));
        }
        return image;
    }
    // The middle of ANNA's line in the picture.
    QPoint annaCentre(double fraction = 0.5) const
    {
        ZNTimelineView& v = *editor->mainTimelineView();
        auto* node = dynamic_cast<TimelineNode*>(
            v.visibleItemViewContainingItemWithUniqueItemKey(annaLine->currentlyDefaultSpokenLine()->uniqueKey()));
        if (!node)
            return {};
        const QRectF r = node->mapRectToRoot(node->bounds()).translated(-v.contentClipBounds().topLeft());
        const QPointF p(r.left() + r.width() * fraction, r.center().y());
        return v.contentViewport()->mapTo(editor->view(), p.toPoint());
    }
    int redCount(const QImage& image, const QRect& area) const
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
            }
        return n;
    }

    ZNCharacter* anna = nullptr;
    ZNCharacter* ben = nullptr;
    ZNFilmedLine* annaLine = nullptr;
};

TEST_F(TimelineShotsTest, ALineAtThreeZoomsAndInPhonicMode)
{
    build();
    // 20 pt/s: a 40-point bar, too narrow for its words: text with an end handle.
    const QImage sentence = shot(20, "pane-sentence");
    const QPoint c = annaCentre();
    ASSERT_FALSE(c.isNull());
    // Below the name badge that lies over the row's left end.
    EXPECT_EQ(QColor(sentence.pixel(c.x(), c.y() + 10)), QColor(200, 40, 40));
    // 250 pt/s: one box per word, with red marks between them.
    const QImage words = shot(250, "pane-words");
    const QPoint w = annaCentre();
    EXPECT_GT(redCount(words, QRect(w.x() - 200, w.y() - 14, 400, 28)), 0);
    // The speech block from 1 s to 3 s is a green band behind the tracks.
    const QRgb band = words.pixel(annaCentre(0.5).x(), annaCentre().y() + 60);
    EXPECT_GT(qGreen(band), qRed(band));
    // Phonic-marker mode: taller rows with the band of text above the words.
    defaults.setBool(QStringLiteral("zn_detection_mode_enabled"), true);
    drainEvents();
    editor->forceReloadTimelineForScene(editor->currentScene());
    const QImage phonic = shot(250, "pane-phonic");
    const QPoint p = annaCentre();
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(editor->tracks()[2]->kind(), ZNTimelineTrack::Kind::DetectionEnabledScriptLine);
    EXPECT_GT(redCount(phonic, QRect(p.x() - 200, p.y() - 40, 400, 80)), 50);
}

} // namespace
} // namespace zn::test
