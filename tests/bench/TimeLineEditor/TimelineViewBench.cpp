// The timeline view over a synthetic film: 40 tracks, 10,000 items over two hours, 1280 x 800
// painted into an image at 20, 250 and 3600 points per second.
//
//   ScrollStep: a 100-point scroll step, update and paint; "floor_ms" paints the same visible
//     rectangles from a precomputed array, "ratio" is view / floor. Target: <= 4 ms, ratio <= 1.5.
//   ZoomStep: a zoom step (x1.1 or /1.1), reload and paint. Target: <= 4 ms.
//   PlayTick: a 60 Hz tick while playing, margin scroll included, no painting. Target: <= 1 ms.
//   Counters "made" (nodes made after warm-up, target 0), "live" and "bound" (visible + 16 per
//   identifier: live must stay at or under it).
#include "TimeLineEditor/NNDefaultTimelineViews.h"
#include "TimeLineEditor/NNTimelineView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace zn {
namespace {

constexpr int kTracks = 40;
// At 1.5 to 15.4 s an item and 0.5 to 40.5 s a gap, 250 items come to roughly the two hours of
// kFilmSeconds before fitting; a different count changes how densely the tracks are filled.
constexpr int kItemsPerTrack = 250; // 10,000 in all
constexpr double kFilmSeconds = 7200;
constexpr double kTrackHeight = 24;

// Raised and lowered by the constructor and destructor of BenchItemView, so it counts item nodes
// in use and item nodes waiting for reuse alike, but no track nodes. It is a plain int, so item
// views have to be made and destroyed on one thread.
int g_liveItemViews = 0;

class BenchItem final : public NNTimelineItem {
public:
    BenchItem(QString key, double start, double duration) : m_key(std::move(key)), m_start(start), m_duration(duration)
    {
    }
    double startTime() const override { return m_start; }
    void setStartTime(double s) override { m_start = s; }
    double durationTime() const override { return m_duration; }
    void setDurationTime(double d) override { m_duration = d; }
    QString uniqueKey() const override { return m_key; }

private:
    QString m_key;
    double m_start;
    double m_duration;
};

// The drawing both the view and the floor do for one item.
void paintItemBox(QPainter& painter, const QRectF& box, const QString& label)
{
    painter.fillRect(box.adjusted(0, 3, 0, -3), QColor(120, 160, 220));
    painter.setPen(QColor(40, 60, 110));
    painter.drawRect(box.adjusted(0.5, 3.5, -0.5, -3.5));
    // Boxes of 30 points or less get no text, so at low zoom the cost is mostly fills and outlines
    // and at high zoom labels join in.
    if (box.width() > 30)
        painter.drawText(box.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
}

class BenchItemView final : public NNDefaultTimelineItemView {
public:
    BenchItemView() { ++g_liveItemViews; }
    ~BenchItemView() override { --g_liveItemViews; }

protected:
    // The identifier serves as the label, and captureFloor stores the same string, so the view and
    // the floor draw equal text.
    void paint(QPainter& painter, const QRectF&) override { paintItemBox(painter, bounds(), uniqueIdentifier()); }
};

class BenchTrackView final : public NNDefaultTimelineTrackView { };

// Builds the whole film once in the constructor, then answers the view from memory. Track indices
// go into m_tracks unchecked, so they must lie in 0 to 39.
class SyntheticFilm final : public NNTimelineViewDataSource, public NNTimelineTrackViewDataSource {
public:
    SyntheticFilm()
    {
        // Lengths and gaps at random, then fitted into the two hours: items of a track never
        // overlap, and neither tracks nor slots move in step.
        quint32 seed = 12345;
        const auto random = [&seed](double limit) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same film in
            // every run, which keeps results comparable. The top 24 bits over 2^24 give a value
            // from 0 up to, but not including, limit.
            seed = seed * 1664525u + 1013904223u;
            return limit * double(seed >> 8) / double(1u << 24);
        };
        for (int t = 0; t < kTracks; ++t) {
            std::vector<std::pair<double, double>> spans;
            double at = random(30);
            for (int i = 0; i < kItemsPerTrack; ++i) {
                const double duration = 1.5 + random(13.9); // 1.5 to 15.4 s
                spans.emplace_back(at, duration);
                at += duration + 0.5 + random(40);
            }
            // After the loop, at lies past the end of the last item by its trailing gap, so
            // scaling by it puts every end before 7180 s. With at = 7400 the scale is about 0.97;
            // with at = 7000 it stays 1. Starts and durations shrink by the same factor, which
            // keeps the gaps positive.
            const double scale = std::min(1.0, (kFilmSeconds - 20) / at);
            std::vector<std::shared_ptr<BenchItem>> items;
            for (int i = 0; i < kItemsPerTrack; ++i) {
                const double start = spans[std::size_t(i)].first * scale;
                const double duration = spans[std::size_t(i)].second * scale;
                auto item = std::make_shared<BenchItem>(QStringLiteral("t%1-%2").arg(t).arg(i), start, duration);
                // Must come before the move below, which leaves item empty.
                m_byKey.insert(item->uniqueKey(), item);
                items.push_back(std::move(item));
            }
            m_tracks.push_back(std::move(items));
        }
    }
    int made = 0;

    qint64 numberOfItemsInTrackAtIndex(NNTimelineView&, qint64 t) override
    {
        return qint64(m_tracks[std::size_t(t)].size());
    }
    qint64 numberOfTracksInTimelineView(NNTimelineView&) override { return kTracks; }
    TimelineNodePtr trackAtIndex(NNTimelineView& view, qint64) override
    {
        // A node comes back from the queue only under the identifier it was given, so this string
        // and the one set on a new track have to match.
        TimelineNodePtr node = view.dequeTimelineItemViewWithIdentifier(QStringLiteral("track"));
        if (!node) {
            ++made;
            auto track = std::make_shared<BenchTrackView>();
            track->setReuseIdentifier(QStringLiteral("track"));
            node = track;
        }
        return node;
    }
    double trackStartTimeAtIndex(NNTimelineView&, qint64 t) override
    {
        // front() needs a track with at least one item, which a kItemsPerTrack above zero
        // guarantees.
        return m_tracks[std::size_t(t)].front()->startTime();
    }
    double trackEndTimeAtIndex(NNTimelineView&, qint64 t) override
    {
        const auto& last = m_tracks[std::size_t(t)].back();
        return last->startTime() + last->durationTime();
    }
    NNTimelineItemList allTimelineItemsInTimelineView(NNTimelineView&, qint64 t) override
    {
        const auto& items = m_tracks[std::size_t(t)];
        // The list is new on each call but shares its item objects with m_tracks. Moving an item
        // through it would change the film here too, and could break the time order that the
        // search in itemIdentifiersInTimelineView relies on.
        return NNTimelineItemList(items.begin(), items.end());
    }
    QStringList itemIdentifiersInTimelineView(NNTimelineView&, qint64 t, double from, double to) override
    {
        QStringList ids;
        const auto& items = m_tracks[std::size_t(t)];
        // Items of a track do not overlap: the first that ends at or after `from` starts the run.
        auto it = std::lower_bound(items.begin(), items.end(), from, [](const auto& item, double time) {
            // Comparing end times is valid for a binary search because items stand in time order
            // without overlap, so their ends ascend as well.
            return item->startTime() + item->durationTime() < time;
        });
        // Both limits are inclusive. With items at 0-10, 15-20 and 30-35 s, a range of 10 to 30
        // returns all three: the first ends exactly at 10 and the last starts exactly at 30.
        for (; it != items.end() && (*it)->startTime() <= to; ++it)
            ids.push_back((*it)->uniqueKey());
        return ids;
    }
    TimelineNodePtr timelineItemViewInTimelineView(NNTimelineView& view, qint64, const QString& id) override
    {
        TimelineNodePtr node = view.dequeTimelineItemViewWithIdentifier(QStringLiteral("item"));
        if (!node) {
            ++made;
            node = std::make_shared<BenchItemView>();
        }
        // The cast holds as long as only BenchItemView nodes carry the "item" identifier; another
        // node type needs an identifier of its own.
        auto* itemView = static_cast<BenchItemView*>(node.get());
        itemView->setReuseIdentifier(QStringLiteral("item"));
        // Done for reused nodes too, since they still carry the key and object of the item they
        // showed before.
        itemView->setUniqueIdentifier(id);
        itemView->setRepresentingObject(m_byKey.value(id));
        return node;
    }

private:
    std::vector<std::vector<std::shared_ptr<BenchItem>>> m_tracks;
    QHash<QString, std::shared_ptr<BenchItem>> m_byKey;
};

class Heights final : public NNTimelineViewDelegate {
public:
    // 40 rows of 24 points make 960, more than the 800-point height of the view, so not all tracks
    // fit at once.
    std::optional<double> heightOfTrackAtIndex(NNTimelineView&, qint64) override { return kTrackHeight; }
};

// The view holds plain pointers to source and delegate. Members are destroyed in reverse order, so
// declaring both before the view keeps them alive until it is gone.
struct Film {
    SyntheticFilm source;
    Heights delegate;
    NNTimelineView view;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Film(double zoom)
    {
        view.resize(1280, 800);
        view.setDataSource(&source);
        view.setDelegate(&delegate);
        view.buildDefaultViewStructure();
        view.setTopRulerHeight(22, 16);
        view.setContentBackgroundView(std::make_shared<NNDefaultTimelineBackgroundView>(),
                                      std::make_shared<NNDefaultTimelineBackgroundView>(),
                                      std::make_shared<NNDefaultTimelineBackgroundView>());
        view.show();
        // Handles the events caused by showing the view before the zoom is set; the second call
        // below does the same for the reload, so that work stays out of the measured loops.
        QCoreApplication::processEvents();
        view.setOneSecondInPoints(zoom);
        view.performReloadTimelines();
        QCoreApplication::processEvents();
    }
    void paint()
    {
        QPainter painter(&image);
        view.paintViewInto(painter);
    }
    std::size_t visibleItems() const { return view.allVisibleItemViews().size(); }
    std::size_t visibleNodes() const { return visibleItems() + view.visibleTrackViews().size(); }
    std::size_t queued() const
    {
        return view.reusableViewCount(QStringLiteral("item")) + view.reusableViewCount(QStringLiteral("track"));
    }
};

// Scroll positions in the middle of the film, 100 points apart, forward for kCycle / 2 steps and
// back again, so that every step is a plain scroll step.
constexpr long kCycle = 400;
double scrollX(const Film& film, long step)
{
    // Steps 0, 199, 200, 201 and 399 give 0, 199, 200, 199 and 1, and step 400 gives 0 again, so
    // the wrap is also a 100-point move.
    const long phase = step % kCycle;
    const long along = phase < kCycle / 2 ? phase : kCycle - phase;
    // The sweep covers 20,000 points centred on the middle: a document 144,000 wide runs from
    // 62,000 to 82,000. The lower limit of 0 matters only for documents under 20,000 points.
    const double start = std::max(0.0, film.view.documentSize().width() / 2 - 100.0 * kCycle / 4);
    return start + 100.0 * double(along);
}

// The visible item and track rectangles of the view as it stands, in viewport coordinates.
struct FloorFrame {
    std::vector<std::pair<QRectF, QString>> items;
};

FloorFrame captureFloor(const Film& film)
{
    FloorFrame frame;
    const QPointF origin = film.view.contentClipBounds().topLeft();
    for (NNReusableTimelineItemView* item : film.view.allVisibleItemViews()) {
        auto* node = dynamic_cast<TimelineNode*>(item);
        // Rectangle and label are stored by value, because the node may show another item after
        // the next scroll.
        frame.items.emplace_back(node->mapRectToRoot(node->bounds()).translated(-origin), item->uniqueIdentifier());
    }
    return frame;
}

void paintFloor(QImage& image, const FloorFrame& frame)
{
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    for (const auto& [rect, label] : frame.items) {
        // Saving, translating, clipping and restoring for each item puts that painter cost into
        // the floor too. Without the restore the translations would add up from item to item.
        painter.save();
        painter.translate(rect.topLeft());
        painter.setClipRect(QRectF(QPointF(), rect.size()));
        paintItemBox(painter, QRectF(QPointF(), rect.size()), label);
        painter.restore();
    }
}

using Clock = std::chrono::steady_clock;
double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void ScrollStep(benchmark::State& state)
{
    Film film(double(state.range(0)));
    std::vector<FloorFrame> floors;
    for (long i = 0; i < kCycle; ++i) { // warm-up over the whole cycle: the queues fill
        film.view.scrollContentTo(QPointF(scrollX(film, i), 0));
        // The entry at index i belongs to scrollX(film, i); the measured loop relies on this when
        // it looks up step % kCycle.
        floors.push_back(captureFloor(film));
    }
    const int madeBefore = film.source.made;
    long step = 0;
    double viewMs = 0;
    double floorMs = 0;
    std::size_t worstLive = 0;
    std::size_t worstBound = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        film.view.scrollContentTo(QPointF(scrollX(film, step), 0));
        film.paint();
        const auto t1 = Clock::now();
        paintFloor(film.image, floors[std::size_t(step % kCycle)]);
        const auto t2 = Clock::now();
        // Only the view's scroll and paint are reported as iteration time; the floor painted after
        // t1 goes into the counters alone.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        viewMs += millis(t1 - t0);
        floorMs += millis(t2 - t1);
        const std::size_t live = std::size_t(g_liveItemViews);
        if (live > worstLive) {
            worstLive = live;
            // Taken at the same step as the new worst live count, so the two counters can be
            // compared. Only item nodes are counted, hence a single allowance of 16: 300 visible
            // items give 316.
            worstBound = film.visibleItems() + 16;
        }
        ++step;
    }
    state.counters["floor_ms"] = floorMs / double(step);
    state.counters["ratio"] = viewMs / std::max(1e-9, floorMs);
    state.counters["made"] = film.source.made - madeBefore;
    state.counters["live"] = double(worstLive);
    state.counters["bound"] = double(worstBound);
    state.counters["visible"] = double(film.visibleItems());
}

void ZoomStep(benchmark::State& state)
{
    const double base = double(state.range(0));
    Film film(base);
    film.view.scrollContentTo(QPointF(film.view.documentSize().width() / 2, 0));
    // Even steps go to 1.1 times the base and odd ones return, for example 250, 275, 250, so each
    // iteration really changes the zoom.
    long step = 0;
    for (auto _ : state) {
        // Up and down again, so the zoom stays around its base.
        film.view.setOneSecondInPoints(step % 2 == 0 ? base * 1.1 : base);
        film.paint();
        ++step;
    }
}

void PlayTick(benchmark::State& state)
{
    Film film(double(state.range(0)));
    film.view.setPlaying(true);
    double t = kFilmSeconds / 3;
    film.view.setCurrentTime(t);
    // Makes the jump to 2400 s before made is read, so nodes needed for the starting position are
    // not counted.
    film.view.updateCurrentIndicatorFrameWithNotification(false, true);
    const int madeBefore = film.source.made;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        film.view.setCurrentTime(t);
        film.view.updateCurrentIndicatorFrameWithNotification(false, true);
    }
    state.counters["made"] = film.source.made - madeBefore;
    state.counters["seconds_played"] = t - kFilmSeconds / 3;
}

// Manual time is required here because the loop body also paints the floor. The argument is the
// zoom: 1280 points span 64 s at 20, 5.12 s at 250 and about 0.36 s at 3600.
BENCHMARK(ScrollStep)->Arg(20)->Arg(250)->Arg(3600)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomStep)->Arg(20)->Arg(250)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayTick)->Arg(20)->Arg(250)->Arg(3600)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, since that is when the platform plugin is
    // chosen. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has by now removed the Qt options it knows from argv, leaving the rest to the
    // benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
