// The timeline pane on the large project (10,000 lines in 200 scenes, 40 characters) with a
// two-hour waveform, 1280 x 800, at 20, 250 and 3600 points per second.
//
//   Rebuild/<lines>: the tracks of a scene of 50 lines, and of all 10,000 lines as one scene;
//     "floor_ms" is a plain loop that groups the same lines by character, "rebuild_ms" the
//     rebuild alone (the time column holds both). Target: ratio <= 2, <= 50 ms for 10,000.
//   ScrollStep/<zoom>: a 100-point scroll step and paint; "floor_ms" draws the waveform over the
//     same columns and fills the visible lines' rectangles. Target: <= 8 ms, ratio <= 1.5;
//     "cpu_ratio" is the same ratio of the thread's processor time, which a loaded machine's
//     preemptions do not skew.
//   ZoomStep/<zoom>: a zoom step and paint. Target: <= 8 ms.
//   PlayTick/<mode>: a 60 Hz tick of the play head while playing in follow mode 2 or 3, with
//     the paint it causes. Target: <= 4 ms.
//   ScreenRepaint/<zoom>: the content repainted on the display, flush included (QWidget::repaint
//     of the content area on the platform the run uses: xcb under Xvfb, nothing drawn
//     offscreen); "image_median_ms" is the same paint into an image. Medians and 95th
//     percentiles of both. Target: on-screen median <= 4 ms on a quiet machine and <= 2 x the
//     image's. Beside them: "pane_median_ms" repaints the whole pane (Qt repaints what is not
//     opaque: rulers and scroll bars, the content keeps what it last painted), "bars_median_ms"
//     the two scroll bars each on its own, "render_median_ms" renders the whole pane, content
//     and scroll bars included, into an image.
//   SpeechBlocks: the first analysis of the two-hour waveform (the stall when the bands are
//     first shown).
//   With 1,000 markers and 20,000 phonic markers (500 per character) over the two hours:
//   MarkerScroll/<zoom>: both marker holders' rebuild after a 100-point scroll step; "floor_ms"
//     binary-searches sorted times and sets as many frames. Target: <= 0.5 ms and <= 2 x floor;
//     "made_on_zoom" (flags and lines made by zooming in from there) must be 0 and "reusable"
//     never above "most_visible".
//   PhonicRange: a phonic-marker track's range query over a visible window; "floor_ms" is
//     std::lower_bound over the same starts. Target: ratio <= 1.5; "equal" is 1 when the result
//     is the plain filter-and-sort's.
//   PhonicStep: stepping to the next phonic marker (seek, rebuild, focus). Target: <= 16.7 ms.
#include "../LargeProject.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Document/Document.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "TimeLineEditor/NNScrollView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <time.h>

namespace zn {
namespace {

constexpr double kFilmSeconds = 7200;

class NullTransport final : public ZNMainWindowTransport {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return 0; }
    double nextFrameTime() const override { return 0; }
    double prevFrameTime() const override { return 0; }
    void seekToTimeInterval(double, const void*) override { }
    void play() override { }
    void stop() override { }
    QString timeCode() const override { return QString(); }
    bool playing = false;
};

struct Pane {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document;
    NullTransport transport;
    ZNTimelineEditorViewController* editor = nullptr;
    ZNWaveFormData* waveform = nullptr;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};

    Pane()
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document = std::make_unique<Document>(&defaults);
        document->windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext& c = *document->managedObjectContext();
        for (ZNLanguage* language : c.fetch<ZNLanguage>())
            language->setIsDefault(false);
        bench::buildLargeProject(c, {QStringLiteral("en")}, document->project());
        for (ZNScene* scene : document->project()->allScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                scene->addSceneCharacterOptionForCharacterIfRequired(line->character());
        auto* media = c.insert<ZNMediaFile>();
        media->setProject(document->project());
        media->setInUse(true);
        waveform = c.insert<ZNWaveFormData>();
        waveform->setMediaFile(media);
        waveform->setIsDefault(true);
        QByteArray samples(int(kFilmSeconds * 8000), Qt::Uninitialized);
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = char(int(40 * std::sin(double(i) * 0.01) * std::sin(double(i) * 0.00003)));
        waveform->setWaveFormData(samples);
        waveform->setDuration(kFilmSeconds);
        waveform->setStart(3600);
        c.processPendingChanges();

        editor = new ZNTimelineEditorViewController;
        editor->view()->resize(1280, 800);
        editor->view()->show();
        ZNTimelineEditorViewController::Services services;
        services.document = document.get();
        services.transport = &transport;
        services.defaults = &defaults;
        editor->bind(services);
        QCoreApplication::processEvents();
    }
    ~Pane()
    {
        editor->close();
        delete editor;
        document->close();
    }
    void show(ZNScene* scene, double zoom)
    {
        editor->forceReloadTimelineForScene(scene);
        editor->mainTimelineView()->setOneSecondInPoints(zoom);
        editor->mainTimelineView()->performReloadTimelines();
        QCoreApplication::processEvents();
    }
    void paint()
    {
        QPainter painter(&image);
        editor->mainTimelineView()->paintViewInto(painter);
    }
};

// Let go before the application ends (a pane outliving it crashed at exit).
std::unique_ptr<Pane>& paneHolder()
{
    static std::unique_ptr<Pane> p;
    return p;
}

Pane& pane()
{
    if (!paneHolder())
        paneHolder() = std::make_unique<Pane>();
    return *paneHolder();
}

using Clock = std::chrono::steady_clock;
double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's processor time: unlike wall time, a loaded machine's preemptions leave it be.
double threadCpuMillis()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The lines' own scenes while they are gathered into the first one (empty when not gathered).
std::vector<std::pair<ZNFilmedLine*, ZNScene*>>& linesAway()
{
    static std::vector<std::pair<ZNFilmedLine*, ZNScene*>> away;
    return away;
}

// All lines as one scene: the scenes' lines moved under the first scene until a benchmark
// needs the scenes as they were.
ZNScene* wholeFilmScene()
{
    Pane& p = pane();
    const auto scenes = p.document->project()->allSortedScenes();
    ZNScene* whole = scenes.front();
    if (!linesAway().empty())
        return whole;
    for (std::size_t i = 1; i < scenes.size(); ++i)
        for (ZNFilmedLine* line : scenes[i]->sortedFilmedLine()) {
            linesAway().emplace_back(line, scenes[i]);
            line->setParent(whole);
            whole->addSceneCharacterOptionForCharacterIfRequired(line->character());
        }
    p.document->managedObjectContext()->processPendingChanges();
    whole->reloadCharacters();
    return whole;
}

void sendLinesHome()
{
    if (linesAway().empty())
        return;
    QSet<ZNScene*> touched;
    for (const auto& [line, scene] : linesAway()) {
        line->setParent(scene);
        touched.insert(scene);
    }
    linesAway().clear();
    pane().document->managedObjectContext()->processPendingChanges();
    for (ZNScene* scene : touched)
        scene->reloadCharacters();
    pane().document->project()->allSortedScenes().front()->reloadCharacters();
}

// A scene of 50 lines in the middle of the waveform's two hours (the project runs on past them).
ZNScene* sceneOverTheWaveform()
{
    sendLinesHome();
    ZNScene* scene = pane().document->project()->allSortedScenes()[20];
    const double offset = scene->startTime() - pane().waveform->startTime();
    if (offset < 0 || offset > kFilmSeconds || scene->sortedFilmedLine().size() != 50)
        std::abort();
    return scene;
}

void Rebuild(benchmark::State& state)
{
    Pane& p = pane();
    ZNScene* scene = state.range(0) > 50 ? wholeFilmScene() : sceneOverTheWaveform();
    p.show(scene, 250);
    double floorMs = 0, rebuildMs = 0;
    long n = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        p.editor->forceReloadTimelineForScene(scene);
        const auto t0 = Clock::now();
        rebuildMs += millis(t0 - start);
        QHash<const ZNCharacter*, std::vector<ZNSpokenLine*>> groups;
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
                groups[line->character()].push_back(spoken);
        benchmark::DoNotOptimize(groups);
        floorMs += millis(Clock::now() - t0);
        lines = 0;
        for (const auto& g : groups)
            lines += g.size();
        ++n;
    }
    state.counters["floor_ms"] = floorMs / double(n);
    state.counters["rebuild_ms"] = rebuildMs / double(n);
    state.counters["ratio"] = rebuildMs / std::max(1e-9, floorMs);
    state.counters["lines"] = double(lines);
    state.counters["tracks"] = double(p.editor->tracks().size());
}

void ScrollStep(benchmark::State& state)
{
    Pane& p = pane();
    const double zoom = double(state.range(0));
    p.show(sceneOverTheWaveform(), zoom);
    ZNTimelineView& view = *p.editor->mainTimelineView();
    const double start = view.convertTimeToPoint(p.editor->currentScene()->startTime());
    long step = 0;
    double viewMs = 0, floorMs = 0, viewCpuMs = 0, floorCpuMs = 0;
    for (auto _ : state) {
        const double x = start + 100.0 * double(step % 100);
        const double c0 = threadCpuMillis();
        const auto t0 = Clock::now();
        view.scrollContentTo(QPointF(x, 0));
        p.paint();
        const auto t1 = Clock::now();
        const double c1 = threadCpuMillis();
        // The floor: the waveform over the same columns and the visible lines filled.
        {
            QPainter painter(&p.image);
            painter.fillRect(p.image.rect(), Qt::white);
            const QRectF clip = view.contentClipBounds();
            const double left = view.convertPointToTime(clip.left());
            const double right = view.convertPointToTime(clip.right());
            const QByteArray data = p.waveform->waveFormData();
            const double from = (left - 3600) / kFilmSeconds, to = (right - 3600) / kFilmSeconds;
            const QByteArrayView part(
                data.constData() + qsizetype(std::clamp(from, 0.0, 1.0) * double(data.size())),
                qsizetype((std::clamp(to, 0.0, 1.0) - std::clamp(from, 0.0, 1.0)) * double(data.size())));
            painter.setPen(Qt::darkGray);
            NNWaveFormDataDrawInRect(&painter, part, 0, 1, 1, QRectF(0, 40, 1280, 80), QRectF(0, 40, 1280, 80));
            for (NNReusableTimelineItemView* item : view.allVisibleItemViews()) {
                auto* node = dynamic_cast<TimelineNode*>(item);
                painter.fillRect(node->mapRectToRoot(node->bounds()).translated(-clip.topLeft()), QColor(120, 60, 60));
            }
        }
        const auto t2 = Clock::now();
        viewCpuMs += c1 - c0;
        floorCpuMs += threadCpuMillis() - c1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        viewMs += millis(t1 - t0);
        floorMs += millis(t2 - t1);
        ++step;
    }
    state.counters["floor_ms"] = floorMs / double(step);
    state.counters["ratio"] = viewMs / std::max(1e-9, floorMs);
    state.counters["cpu_ratio"] = viewCpuMs / std::max(1e-9, floorCpuMs);
}

void ZoomStep(benchmark::State& state)
{
    Pane& p = pane();
    const double base = double(state.range(0));
    p.show(sceneOverTheWaveform(), base);
    long step = 0;
    for (auto _ : state) {
        if (step % 2 == 0)
            p.editor->timelineZoomIn(20);
        else
            p.editor->timelineZoomOut(20);
        p.paint();
        ++step;
    }
}

void PlayTick(benchmark::State& state)
{
    Pane& p = pane();
    ZNScene* scene = sceneOverTheWaveform();
    p.show(scene, 250);
    p.document->project()->setting()->setTimelineHeadFollowMode(state.range(0));
    p.editor->syncTimeLineFollowMode();
    p.transport.playing = true;
    double t = scene->startTime();
    p.editor->setBeforePlaybackTime(t - 1);
    for (auto _ : state) {
        t += 1.0 / 60.0;
        p.editor->moveCurrentTimeTo(t, true);
        p.paint();
    }
    p.transport.playing = false;
    state.counters["seconds_played"] = t - scene->startTime();
}

void ScreenRepaint(benchmark::State& state)
{
    Pane& p = pane();
    p.show(sceneOverTheWaveform(), double(state.range(0)));
    QWidget* widget = p.editor->view();
    NNScrollView* scroller = p.editor->mainTimelineView()->contentScrollView();
    QWidget* content = scroller->viewport();
    QImage whole(widget->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> screen, image, rendered, pane, bars;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        content->repaint();
        const auto t1 = Clock::now();
        p.paint();
        const auto t2 = Clock::now();
        widget->render(&whole);
        const auto t3 = Clock::now();
        widget->repaint();
        const auto t4 = Clock::now();
        scroller->horizontalScrollBar()->repaint();
        scroller->verticalScrollBar()->repaint();
        const auto t5 = Clock::now();
        screen.push_back(millis(t1 - t0));
        image.push_back(millis(t2 - t1));
        rendered.push_back(millis(t3 - t2));
        pane.push_back(millis(t4 - t3));
        bars.push_back(millis(t5 - t4));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::size_t(q * double(v.size() - 1))];
    };
    state.counters["screen_median_ms"] = quantile(screen, 0.5);
    state.counters["screen_p95_ms"] = quantile(screen, 0.95);
    state.counters["image_median_ms"] = quantile(image, 0.5);
    state.counters["image_p95_ms"] = quantile(image, 0.95);
    state.counters["ratio"] = quantile(screen, 0.5) / std::max(1e-9, quantile(image, 0.5));
    state.counters["render_median_ms"] = quantile(rendered, 0.5);
    state.counters["pane_median_ms"] = quantile(pane, 0.5);
    state.counters["bars_median_ms"] = quantile(bars, 0.5);
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

void SpeechBlocks(benchmark::State& state)
{
    Pane& p = pane();
    p.document->project()->setting()->setAudioBlockShowOnTimeline(true);
    for (auto _ : state) {
        p.waveform->clearWaveFormAudioBlocks();
        p.editor->prepareAudioBlockDataForWaveFormIfShould();
    }
    state.counters["blocks"] = double(p.waveform->audioBlockDescriptions().size());
}

BENCHMARK(Rebuild)->Arg(50)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollStep)->Arg(20)->Arg(250)->Arg(3600)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomStep)->Arg(20)->Arg(250)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayTick)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ScreenRepaint)->Arg(20)->Arg(250)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(SpeechBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Markers and phonic markers ---------------------------------------------------------------

constexpr int kMarkers = 1000;
constexpr int kSymbolsPerCharacter = 500;

// The markers and phonic markers, once, with phonic-marker tracks shown over all lines.
ZNScene* markedScene()
{
    static bool marked = false;
    ZNScene* scene = wholeFilmScene();
    if (marked)
        return scene;
    marked = true;
    Pane& p = pane();
    ObjectContext& c = *p.document->managedObjectContext();
    for (int i = 0; i < kMarkers; ++i) {
        auto* marker = c.insert<ZNTimelineMarker>();
        marker->setMarkingTime(3600 + kFilmSeconds * i / kMarkers);
        marker->setMarkingName(QStringLiteral("Marker %1").arg(i));
    }
    for (ZNCharacter* character : c.fetch<ZNCharacter>())
        for (int i = 0; i < kSymbolsPerCharacter; ++i) {
            auto* symbol = c.insert<ZNDetectionSymbol>();
            symbol->setCharacter(character);
            symbol->setStartTime(3600 + kFilmSeconds * i / kSymbolsPerCharacter + character->order().value_or(0) * 0.1);
            symbol->setDurationTime(0.2 + 0.1 * (i % 5));
            symbol->setSymbolKey(QStringLiteral("breath"));
        }
    c.processPendingChanges();
    p.defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), true);
    QCoreApplication::processEvents();
    p.show(scene, 250);
    return scene;
}

void MarkerScroll(benchmark::State& state)
{
    Pane& p = pane();
    p.show(markedScene(), double(state.range(0)));
    ZNTimelineView& view = *p.editor->mainTimelineView();
    ZNTimelineTopRulerBackgroundViewWithMarkers& top = *p.editor->topMarkerRuler();
    ZNTimelineContentBackgroundViewWithMarkers& lines = *p.editor->markerLineHolder();
    std::vector<double> times;
    for (ZNTimelineMarking* m : p.editor->allMarkerItems())
        times.push_back(m->markingTime());
    std::vector<QRectF> frames(times.size());
    double x = view.convertTimeToPoint(3700);
    double viewMs = 0, floorMs = 0;
    std::size_t mostVisible = 0;
    long n = 0;
    for (auto _ : state) {
        x += 100;
        view.scrollContentTo(QPointF(x, view.contentClipBounds().y()));
        const auto t0 = Clock::now();
        top.updateMarkers();
        lines.updateMarkers();
        const auto t1 = Clock::now();
        // The floor: the same two queries and frames, on plain arrays.
        const QRectF clip = view.contentClipBounds();
        std::size_t shown = 0;
        for (const double margin : {ZNTimelineTopRulerBackgroundViewWithMarkers::kLeftMargin, 0.0}) {
            const auto first =
                std::lower_bound(times.begin(), times.end(), view.convertPointToTime(clip.left() - margin));
            const auto last = std::upper_bound(first, times.end(), view.convertPointToTime(clip.right()));
            for (auto it = first; it != last; ++it, ++shown)
                frames[std::size_t(it - times.begin())] = QRectF(view.convertTimeToPoint(*it), 0, 100, 22);
        }
        benchmark::DoNotOptimize(frames.data());
        const auto t2 = Clock::now();
        viewMs += millis(t1 - t0);
        floorMs += millis(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        mostVisible = std::max(
            {mostVisible, top.visibleMarkerViewControllers().size(), lines.visibleMarkerViewControllers().size()});
        if (x > view.documentSize().width() - 2 * clip.width())
            x = view.convertTimeToPoint(3700);
        ++n;
    }
    // Zooming in shows fewer markers: no flag or line is made.
    const std::size_t made = top.madeControllers();
    const std::size_t madeLines =
        lines.visibleMarkerViewControllers().size() + lines.reusableMarkerViewControllers().size();
    for (double zoom = double(state.range(0)); zoom <= 3600; zoom *= 1.5)
        view.setOneSecondInPoints(zoom);
    state.counters["made_on_zoom"] = double(top.madeControllers() - made + lines.visibleMarkerViewControllers().size() +
                                            lines.reusableMarkerViewControllers().size() - madeLines);
    state.counters["floor_ms"] = floorMs / double(n);
    state.counters["ratio"] = viewMs / std::max(1e-9, floorMs);
    state.counters["most_visible"] = double(mostVisible);
    state.counters["reusable"] =
        double(std::max(top.reusableMarkerViewControllers().size(), lines.reusableMarkerViewControllers().size()));
    state.counters["made"] = double(top.madeControllers());
}

void PhonicRange(benchmark::State& state)
{
    Pane& p = pane();
    p.show(markedScene(), 250);
    const ZNTimelineTrack* track = nullptr;
    for (const auto& t : p.editor->tracks())
        if (t->kind() == ZNTimelineTrack::Kind::DetectionSymbol && t->allItems().size() == kSymbolsPerCharacter)
            track = t.get();
    std::vector<double> starts;
    for (const auto& item : track->allItems())
        starts.push_back(item->startTime());
    const double window = 1280.0 / double(state.range(0)); // seconds in view
    double from = 3600, viewMs = 0, floorMs = 0;
    bool equal = true;
    long n = 0;
    for (auto _ : state) {
        from += 7.3;
        if (from > 3600 + kFilmSeconds - window)
            from = 3600;
        const auto t0 = Clock::now();
        const NNTimelineItemList found = track->itemsBetweenStartTime(from, from + window);
        benchmark::DoNotOptimize(found.data());
        const auto t1 = Clock::now();
        const auto first = std::lower_bound(starts.begin(), starts.end(), from - 0.6);
        const auto last = std::upper_bound(first, starts.end(), from + window);
        NNTimelineItemList floor;
        floor.reserve(std::size_t(last - first));
        for (auto it = first; it != last; ++it)
            floor.push_back(track->allItems()[std::size_t(it - starts.begin())]);
        benchmark::DoNotOptimize(floor.data());
        const auto t2 = Clock::now();
        viewMs += millis(t1 - t0);
        floorMs += millis(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (n % 64 == 0) {
            NNTimelineItemList plain;
            for (const auto& item : track->allItems())
                if (item->startTime() <= from + window && item->endTime() >= from)
                    plain.push_back(item);
            std::stable_sort(plain.begin(), plain.end(),
                             [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
            equal = equal && plain == found;
        }
        ++n;
    }
    state.counters["floor_ms"] = floorMs / double(n);
    state.counters["ratio"] = viewMs / std::max(1e-9, floorMs);
    state.counters["equal"] = equal ? 1 : 0;
}

void PhonicStep(benchmark::State& state)
{
    Pane& p = pane();
    ZNScene* scene = markedScene();
    p.show(scene, 250);
    ObjectContext& c = *p.document->managedObjectContext();
    ZNCharacter* character = c.fetch<ZNCharacter>().front();
    const std::vector<ZNDetectionSymbol*> symbols = character->sortedDetectionSymbols();
    std::size_t i = 0;
    p.editor->selectDetectionSymbol(symbols[i]);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        ZNDetectionSymbol* current = symbols[i];
        i = (i + 1) % (symbols.size() - 1);
        if (i == 0) {
            state.PauseTiming();
            p.editor->selectDetectionSymbol(symbols[0]);
            QCoreApplication::processEvents();
            state.ResumeTiming();
            continue;
        }
        p.editor->selectNextSymbolOf(current);
        QCoreApplication::processEvents(); // the rebuild and the focus, on the next turns
        QCoreApplication::processEvents();
    }
    state.counters["focused"] = p.editor->focusedSymbolView() ? 1 : 0;
}

BENCHMARK(MarkerScroll)->Arg(20)->Arg(250)->Arg(3600)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(PhonicRange)->Arg(20)->Arg(250)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhonicStep)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zn::paneHolder().reset();
    return 0;
}
