// The view as a user sees it, on a real display (xvfb): three zooms, a band being drawn, the play
// head while playing and a drop highlight. Each picture is checked at a few telling pixels and,
// when ZN_TIMELINE_SHOTS names a folder, saved there as PNG to be looked at.
#include "TimelineFakes.h"

#include "Support/TestUtil.h"

#include <QDir>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

struct ShotHarness : TimelineHarness {
    ShotHarness() : TimelineHarness(QSize(1100, 330))
    {
        const char* names[] = {"ANNA", "BEN", "CLARA", "DAVID", "EVA", "FRED"};
        for (int t = 0; t < 6; ++t)
            for (int i = 0; i < 40; ++i)
                source.add(t, QStringLiteral("%1 %2").arg(QLatin1String(names[t])).arg(i), i * 4.0 + t * 0.7,
                           1.2 + (i + t) % 4 * 0.6);
        delegate.heights.assign(6, 36);
        view->setWindowTitle(QStringLiteral("Timeline"));
        reload();
        drainEvents();
    }
    QImage shot(const char* name)
    {
        drainEvents();
        const QImage image = view->grab().toImage();
        const QByteArray folder = qgetenv("ZN_TIMELINE_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name) + QStringLiteral(".png")));
        }
        return image;
    }
    // A point of the content in the picture's coordinates.
    QPoint inPicture(const QPointF& document) const
    {
        const QPointF viewport = document - view->contentClipBounds().topLeft();
        return view->contentViewport()->mapTo(view.get(), viewport.toPoint());
    }
};

bool reddish(QRgb c)
{
    return qRed(c) > qGreen(c) + 40 && qRed(c) > qBlue(c) + 40;
}

TEST(TimelineShots, ThreeZooms)
{
    ShotHarness h;
    for (const auto& [zoom, name] :
         {std::pair{20.0, "zoom-20"}, std::pair{100.0, "zoom-100"}, std::pair{3600.0, "zoom-3600"}}) {
        h.view->setOneSecondInPoints(zoom);
        const QImage image = h.shot(name);
        // Item "ANNA 1" (4 s to 5.2 s) is drawn where the view puts it, when it is on screen.
        const QRectF item(h.view->convertTimeToPoint(4), 0, h.view->convertDurationToLengthInPoints(1.2), 36);
        if (item.intersects(h.view->contentClipBounds())) {
            const QPoint p = h.inPicture(QPointF(std::max(item.left(), h.view->contentClipBounds().left()) + 1, 18));
            EXPECT_NE(image.pixel(p), image.pixel(h.inPicture(QPointF(item.left() - 5, 18)))) << name;
        }
    }
}

TEST(TimelineShots, BandWhileDragging)
{
    ShotHarness h;
    h.view->setKeyboardModifiersSource([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
    QWidget* viewport = h.view->contentViewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 20));
    QTest::mouseMove(viewport, QPoint(500, 150));
    const QImage image = h.shot("band");
    EXPECT_GE(h.view->selectedItemUniqueIdentifiers().size(), 4);
    const QRgb inside = image.pixel(h.inPicture(QPointF(260, 110)));
    EXPECT_GT(qBlue(inside), qRed(inside)) << "the band tints blue";
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(500, 150));
    h.shot("band-released-selection");
}

TEST(TimelineShots, PlayHeadWhilePlaying)
{
    ShotHarness h;
    h.view->setCurrentTime(6);
    h.view->setPlaying(true);
    for (int tick = 0; tick < 30; ++tick) {
        h.view->setCurrentTime(6 + tick / 12.0);
        h.view->updateCurrentIndicatorFrameWithNotification(false, true);
    }
    const QImage image = h.shot("playing");
    const double x = h.view->currentTimeIndicatorView()->frame().center().x();
    int red = 0;
    for (int y = 0; y < 120; ++y)
        red += reddish(image.pixel(h.inPicture(QPointF(std::floor(x), y)))) ? 1 : 0;
    // Dashed: red for two thirds of the run, not all of it.
    EXPECT_GT(red, 40);
    EXPECT_LT(red, 115);
    h.view->setPlaying(false);
}

TEST(TimelineShots, DropHighlightBelowTheLastTrack)
{
    ShotHarness h;
    h.source.dropAnswer = Qt::CopyAction;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/take.wav"))});
    EXPECT_EQ(h.view->draggingUpdated(data, QPointF(300, 240)), Qt::CopyAction);
    EXPECT_EQ(h.source.dropTracks.back(), 6);
    const QImage image = h.shot("drop-new-track");
    const QRgb below = image.pixel(h.inPicture(QPointF(300, 230)));
    const QRgb highlight = QGuiApplication::palette().color(QPalette::Highlight).rgb();
    EXPECT_LT(std::abs(qBlue(below) - (qBlue(highlight) + 255) / 2), 40);
    h.view->removeHighlight();
}

} // namespace
} // namespace zn::test
