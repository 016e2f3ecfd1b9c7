// Per-tick cost of the overlays over a 10,000-line project, the data window's refetch against a
// plain loop over the same lines and markers, and the picture with its overlays composed at
// 1920 × 1080 against the picture alone (apart and side by side). Heap allocations are counted by replacing operator
// new.

#include "Document/Document.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/LayerCompositor.h"
#include "Platform/Layers/TextLayer.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoOutput.h"

#include "SideBySide.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Times the overlay controller's tick with trivial elements, the data controller's refetch and a
// hand-written scan of the same range, and a still frame drawn with and without layers over it.
// The tick, refetch and scan benchmarks share one project, built on first request, so main must
// have made the QApplication by then. The tick benchmark also reads an allocation count kept for
// the whole program, and it fills a registry of element makers that it clears again before it
// returns. The frame benchmarks use no project and own their layers.
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    // Any thread may allocate, hence the atomic. The default array form forwards here and is
    // counted too, while memory taken straight from malloc is not.
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so a zero size asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    // Must stay free, to match the malloc above.
    std::free(p);
}
// The compiler may call this sized form instead; it has to release memory the same way.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace zn {
namespace {

// An element as cheap as the contract allows: it moves one layer per tick in its transaction.
class MovingElement final : public ZNVideoOverlayElement {
public:
    MovingElement() : m_layer(ZNVideoOverlayBaseLayer::create()) { m_layer->setBounds({0, 0, 100, 20}); }
    void setOverlayController(ZNVideoOverlayController* c) override { m_controller = c; }
    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void prepareForTime(std::optional<double>, std::optional<double>, std::optional<double> c) override
    {
        // A missing third time counts as 0. A step of 0.01 s moves m_x by 2 radians, so the two
        // times the tick benchmark alternates between give clearly different opacities.
        m_x = c.value_or(0) * 200;
    }
    void layout() override
    {
        // The transaction is held until the end of the scope, so the opacity changes inside it.
        // The controller must have been set before the first layout. The sine is scaled to stay
        // within 0 to 1.
        auto tx = m_controller->layoutTransaction(this);
        m_layer->setOpacity(0.5 + 0.5 * std::sin(m_x));
    }
    bool containsPoint(const QPointF&) const override { return false; }
    QRectF popoverRect(const QPointF&) const override { return {}; }

private:
    ZNVideoOverlayController* m_controller = nullptr;
    LayerPtr m_layer;
    double m_x = 0;
};

struct Project {
    Project() : defaults(dir.filePath(QStringLiteral("d.ini"))), document(&defaults)
    {
        document.windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext* context = document.managedObjectContext();
        ZNProject* project = document.project();
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        ZNScene* scene = nullptr;
        for (int i = 0; i < 10000; ++i) {
            // One scene per hundred lines, the first at i = 0, so no line is given a null parent.
            if (i % 100 == 0) {
                scene = context->insert<ZNScene>();
                scene->setProject(project);
                scene->setStart(i * 2.0);
            }
            auto* line = context->insert<ZNFilmedLine>();
            line->setParent(scene);
            line->setProject(project);
            line->setStart(i * 2.0);
            auto* spoken = context->insert<ZNSpokenLine>();
            spoken->setParent(line);
            spoken->setProject(project);
            spoken->setLanguage(language);
            spoken->setStartOffset(0.0);
            spoken->setDuration(1.5);
        }
        // Markers 10 s apart run to 19,990 s and so cover the same stretch as the lines.
        for (int i = 0; i < 2000; ++i) {
            auto* marker = context->insert<ZNDetectionSymbol>();
            marker->setStart(i * 10.0);
            marker->setDuration(0.2);
        }
        project->reloadFilmedLines();
        // Lets events queued by the inserts run now and not inside a measured loop.
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    Document document;
};

Project& project()
{
    // Kept for the life of the program, because the library may call a benchmark function several
    // times while it settles on an iteration count.
    static Project p;
    return p;
}

void BM_TickWithoutRefetch(benchmark::State& state)
{
    // Every kind gets the same trivial element, which leaves mostly the controller's own work in
    // the tick. This must precede the loadElement calls below.
    for (int i = 0; i < kZNOverlayElementCount; ++i)
        ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind(i),
                                              [] { return std::make_unique<MovingElement>(); });
    Project& p = project();
    ZNTextOverlayView host;
    host.resize(1920, 1080);
    ZNVideoOverlayController controller(&p.defaults);
    controller.setZnDocument(&p.document);
    controller.setTextOverlayView(&host);
    controller.prepare();
    controller.textOverlayViewDidLayout();
    for (int i = 0; i < kZNOverlayElementCount; ++i)
        controller.loadElement(ZNOverlayElementKind(i));
    // A seek to the same place before the count is read keeps the first fetch and its allocations
    // out of the result.
    controller.seekToTime(5000);
    const long before = g_allocations.load();
    long ticks = 0;
    for (auto _ : state) {
        // Alternates between 5000.00 and 5000.01, so the time changes from one tick to the next
        // without drifting away from the data already loaded.
        controller.seekToTime(5000 + (ticks++ % 2) * 0.01); // inside the refresh interval
    }
    // Counts allocations from all threads during the loop. The lower bound of 1 avoids a division
    // by zero.
    state.counters["allocations_per_tick"] = double(g_allocations.load() - before) / double(std::max(1L, ticks));
    for (int i = 0; i < kZNOverlayElementCount; ++i)
        ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
}
BENCHMARK(BM_TickWithoutRefetch)->Unit(benchmark::kMicrosecond);

void BM_Refetch(benchmark::State& state)
{
    Project& p = project();
    ZNVideoOverlayDataController data(&p.defaults);
    data.setDocument(&p.document);
    double t = 0;
    for (auto _ : state) {
        // The 6 s range moves on by a tenth of its length each turn, so successive fetches overlap
        // heavily.
        data.fetchData(t, t + 6, t + 1.5, true);
        t += 0.6;
        benchmark::DoNotOptimize(data.filmedLines().data());
    }
}
BENCHMARK(BM_Refetch)->Unit(benchmark::kMicrosecond);

// The same lines and markers visited by a hand-written loop: the floor a refetch is held to.
void BM_PlainLoopOverLinesAndMarkers(benchmark::State& state)
{
    Project& p = project();
    ZNProject* proj = p.document.project();
    ObjectContext* context = p.document.managedObjectContext();
    std::vector<ZNFilmedLine*> lines;
    std::vector<ZNSpokenLine*> spoken;
    std::vector<ZNDetectionSymbol*> markers;
    double t = 0;
    for (auto _ : state) {
        // The range t to t + 6 of the refetch benchmark with 5 s added at both ends. At t = 100 it
        // is 95 to 111, which takes in the markers at 100 and 110.
        const double lower = t - 5, upper = t + 11;
        // clear keeps the vectors' capacity, so once they have grown, later turns refill them
        // without allocating.
        lines.clear();
        spoken.clear();
        // Tests all the lines for overlap, not for a start inside the range: one that began before
        // lower still counts if it ends at or after it.
        for (ZNFilmedLine* line : proj->sortedFilmedLinesWithoutFiltering())
            if (line->startTime() <= upper && line->end() >= lower)
                lines.push_back(line);
        for (ZNFilmedLine* line : lines)
            spoken.push_back(line->currentlyDefaultSpokenLine());
        markers = context->fetch<ZNDetectionSymbol>(
            [&](const ZNDetectionSymbol& s) { return s.startTime() <= upper && s.endTime() >= lower; });
        t += 0.6;
        benchmark::DoNotOptimize(markers.data());
    }
}
BENCHMARK(BM_PlainLoopOverLinesAndMarkers)->Unit(benchmark::kMicrosecond);

class StillFrame final : public ZNVideoFrameSource {
public:
    StillFrame() : m_frame(1920, 1080, QImage::Format_RGB32) { m_frame.fill(QColor(30, 90, 160)); }
    bool hasVideoTrack() const override { return true; }
    QSize naturalSize() const override { return m_frame.size(); }
    // QImage shares its pixels between copies, so returning it by value does not copy the frame.
    QImage frameForNow() override { return m_frame; }

private:
    QImage m_frame;
};

// The frame alone, as the window would draw it once swscale has fitted it to the window.
struct FrameAlone {
    StillFrame frame;
    void draw(QImage& target)
    {
        QPainter painter(&target);
        // The rectangle has the image's own size, so no scaling is included.
        painter.drawImage(QRectF(0, 0, 1920, 1080), frame.frameForNow());
    }
};

// The picture layer under a band strip with 12 words and a timecode; one word moves each frame.
struct FrameWithOverlays {
    FrameWithOverlays()
    {
        root->setAnchorPoint({0, 0});
        root->setFrame({0, 0, 1920, 1080});
        root->setBackgroundColor(Qt::black);
        auto picture = ZNPlayerLayer::create();
        // The layer is given the address of a member, so this struct must not be copied or moved
        // once built.
        picture->setPlayer(&frame);
        picture->setFrame(root->bounds());
        root->addSublayer(picture);
        band->setFrame({0, 0, 1920, 160});
        band->setBackgroundColor(QColor(0, 0, 0, 160));
        root->addSublayer(band);
        for (int i = 0; i < 12; ++i) {
            auto word = TextLayer::create();
            word->setFontSize(48);
            word->setText(QStringLiteral("word%1").arg(i));
            // Positions are relative to the band. The last word, i = 11, spans 1690 to 1830 and
            // still fits the 1920 width.
            word->setFrame({40.0 + i * 150, 40, 140, 70});
            band->addSublayer(word);
        }
        auto timecode = TextLayer::create();
        timecode->setFontSize(64);
        timecode->setText(QStringLiteral("01:00:00:00"));
        timecode->setFrame({700, 900, 520, 90});
        // Added after the picture and the band, so it is composed on top of both.
        root->addSublayer(timecode);
    }
    void draw(QImage& target)
    {
        // Moves the first word through x 100 to 199 and back to 100, so successive frames differ.
        // The y of 75 is the middle of its frame, 40 + 70 / 2.
        band->sublayers()[0]->setPosition({100.0 + (n++ % 100), 75});
        // The painter ends with this scope, so drawing on the target is finished when the call
        // returns.
        QPainter painter(&target);
        compositor.render(painter, *root, QSizeF(1920, 1080), 0);
    }
    // Declared before the layers, so it is destroyed after them and the picture layer's pointer
    // stays valid until then.
    StillFrame frame;
    LayerPtr root = Layer::create();
    LayerPtr band = Layer::create();
    LayerCompositor compositor;
    int n = 0;
};

void BM_FrameAlone(benchmark::State& state)
{
    FrameAlone scene;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        scene.draw(target);
}
BENCHMARK(BM_FrameAlone)->Unit(benchmark::kMillisecond);

void BM_FrameWithOverlays(benchmark::State& state)
{
    FrameWithOverlays scene;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        scene.draw(target);
}
BENCHMARK(BM_FrameWithOverlays)->Unit(benchmark::kMillisecond);

} // namespace

// The two frames above alternate in one loop, each going first every other time, so that the
// machine's load falls on both alike. CPU is the process's (Qt's raster engine may share work
// out to its threads); `ratio_*` is with overlays over alone.
void BM_FrameWithOverlaysBesideFrameAlone(benchmark::State& state)
{
    FrameAlone alone;
    FrameWithOverlays withOverlays;
    bench::SideBySide sides;
    // Both scenes draw into this one image. Each covers it fully with opaque content, so it does
    // not matter which of them went before.
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // "First" in the reported counters means the first argument, the frame with overlays, not
    // whichever ran first. Turn 0 draws overlays then alone, turn 1 the reverse. The time the
    // library itself prints covers both draws.
    for (auto _ : state)
        sides.run([&] { withOverlays.draw(target); }, [&] { alone.draw(target); });
    sides.report(state);
}
BENCHMARK(BM_FrameWithOverlaysBesideFrameAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

namespace {
} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    // Both variables are set before the application object exists, so that anything reading them
    // during start-up sees them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZN_TEST_MODE", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
