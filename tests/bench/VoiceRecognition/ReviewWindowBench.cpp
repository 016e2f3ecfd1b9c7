// The detection assistant's review of a one-hour pass: 1,500 speech blocks, 1,000 script lines,
// 1,000 tentative links, in a 1100 x 760 window.
//
//   PreviewRepaint/<points per second>: 1,000 points of the waveform preview painted into an
//     image at fit (1) and at 300; "floor_ms" strokes the same columns from a ready min/max
//     array. Target: <= 8 ms and ratio <= 1.2. "first_paint_ms": the first paint of those columns
//     at that scale (no strips cached yet).
//   ListScroll/<list>: the script list (0) or the block list (1) scrolled by one row with the link
//     lines repainted. Target: <= 8 ms.
//   ArrowStep: one Down arrow (selection, link proposal, scrolling). Target: <= 2 ms.
//   MergeTwoBlocks: two blocks merged, the save's main-thread share included. Target: <= 16.7 ms.
//   "build_review_ms" (on every row): building the review once. Target: <= 300 ms.
#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "Document/Document.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>

namespace zn {
namespace {

using Clock = std::chrono::steady_clock;

// Reads a steady clock, so a change of the system time cannot bend a measurement; the double keeps
// fractions, 2.5 ms staying 2.5.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers both questions with empty lists, so the review depends on no media file on disk.
struct NoMedia : ZNAutoDetectionMediaLists {
    std::vector<ZNMediaFile*> allMediaFiles() const override { return {}; }
    QStringList audioTrackNamesOfMediaFile(const ZNMediaFile*) const override { return {}; }
};

// The whole state shared by the benchmarks below. Member order matters: each member is built from
// those above it, and destruction runs in reverse, so the window goes before its controller, the
// controller before the document, and the folder last.
struct Review {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    ZNApplicationFeature features{defaults, secrets};
    Document document{&defaults};
    NoMedia media;
    std::unique_ptr<ZNAutoDetectionImportWindowController> controller;
    std::unique_ptr<ZNAutoDetectionImportWindow> window;
    double buildMs = 0;

    Review()
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        controller = std::make_unique<ZNAutoDetectionImportWindowController>(&document);
        ZNAutoDetectionImportWindow::Services services;
        services.defaults = &defaults;
        services.features = &features;
        services.mediaLists = &media;
        services.scrollAnimationMilliseconds = 0;
        services.makeOutput = [] { return std::make_unique<NullAudioOutput>(); };
        window = std::make_unique<ZNAutoDetectionImportWindow>(*controller, services);
        window->resize(1100, 760);
        window->show();

        // An hour of audio whose level wanders, so every column has its own extremes.
        QByteArray audio(3600 * 16000 * 2, Qt::Uninitialized);
        // A fixed seed gives the same samples on every run. The unsigned product wraps at 32 bits
        // by design, and the upper 16 bits are taken because the low bits of such a generator
        // repeat quickly. Dividing by 4 keeps the samples between -8192 and 8191, a quarter of
        // full scale.
        quint32 seed = 1;
        for (qsizetype i = 0; i < audio.size() / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            qToLittleEndian<qint16>(qint16(int(seed >> 16) - 32768) / 4, audio.data() + 2 * i);
        }
        controller->setAudioData(audio);
        ZNAudioBlockList blocks;
        for (int i = 0; i < 1500; ++i) {
            auto block = std::make_shared<ZNWaveFormAudioBlockDescription>();
            // One block every 2.4 s, 1.8 s long with 0.6 s between neighbours. The last, i = 1499,
            // runs from 3597.8 to 3599.6 s and so still fits in the hour.
            block->start = i * 2.4 + 0.2;
            block->end = block->start + 1.8;
            // QByteArray shares its data implicitly, so the 1,500 blocks refer to one buffer of
            // 115,200,000 bytes instead of holding a copy each.
            block->fullData = audio;
            block->samplingRate = 16000;
            block->recognizedText = QStringLiteral("words of block %1").arg(i);
            blocks.push_back(block);
        }
        controller->originalAudioBlocks() = blocks;
        controller->audioBlocks() = controller->copyOfOriginalAudioBlocks();
        std::vector<ZNAutoDetectionImportScriptNode> nodes;
        for (int i = 0; i < 1000; ++i) {
            ZNAutoDetectionImportScriptNode node;
            node.addScript(QStringLiteral("The line number %1 of the script.").arg(i), QStringLiteral("en"));
            node.selectScriptInLanguageWithCode(QStringLiteral("en"));
            nodes.push_back(node);
        }
        // Must come before the links, which take their nodes from the controller's own list, just
        // as they take their blocks from its working copy. Line i is tied to block i, which leaves
        // blocks 1000 to 1499 without a link.
        controller->processScriptNodes(nodes);
        for (int i = 0; i < 1000; ++i)
            controller->connections().push_back(ZNAutoDetectionConnection::connectionWithStatus(
                ZNAutoDetectionConnection::kStatusTentative, controller->audioBlocks()[size_t(i)],
                controller->scriptNodes()[size_t(i)]));
        // Only the preparation is timed; making the audio, blocks, nodes and links is already
        // done.
        const Clock::time_point start = Clock::now();
        controller->prepareContentAssistant();
        buildMs = msSince(start);
        // Handles the events pending from showing and filling the window here, so that they do not
        // fall into the first benchmark's timing.
        QCoreApplication::processEvents();
    }
};

// Made on first use; dropped in main while the application still lives.
std::unique_ptr<Review> g_review;

// The first caller pays for the build before its timing loop starts. Later calls get the same
// object, so scale, scroll position, selection and merges carry over from one benchmark to the
// next. Needs a living QApplication, since it creates widgets.
Review& review()
{
    if (!g_review)
        g_review = std::make_unique<Review>();
    return *g_review;
}

void PreviewRepaint(benchmark::State& state)
{
    Review& r = review();
    r.controller->setOneSecondInPoints(double(state.range(0)));
    r.window->updateWaveFormPreview();
    ZNAutoDetectionWaveFormPreviewView* preview = r.window->waveFormView();
    const int height = preview->height();
    QImage image(1000, height, QImage::Format_ARGB32_Premultiplied);
    // Takes the middle 1,000 columns: a preview 3,600 wide gives x = 1300. A preview narrower than
    // 1,000 starts at 0.
    const int x = std::max(0, preview->width() / 2 - 500);

    // The floor: the same columns from a ready array of extremes.
    const QByteArray& audio = r.controller->audioData();
    // At 1 point per second a column spans 16,000 samples, at 300 about 53.3.
    const double samplesPerColumn = 16000.0 / double(state.range(0));
    std::vector<std::pair<float, float>> peaks(1000);
    for (int c = 0; c < 1000; ++c) {
        const qsizetype first = qsizetype((x + c) * samplesPerColumn);
        // Each column ends where the next begins, so rounding loses no sample: at 300 points,
        // columns 0, 1 and 2 start at samples 0, 53 and 106. The minimum of first + 1 gives a
        // column at least one sample even if the scale exceeds the sampling rate.
        const qsizetype last = std::max(first + 1, qsizetype((x + c + 1) * samplesPerColumn));
        qint16 hi = -32768, lo = 32767;
        for (qsizetype i = first; i < last && i < audio.size() / 2; ++i) {
            const qint16 v = qFromLittleEndian<qint16>(audio.constData() + 2 * i);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        peaks[size_t(c)] = {hi / 32768.0f, lo / 32768.0f};
    }
    // The first paint of these columns at this scale, its cached strips made.
    const Clock::time_point first = Clock::now();
    preview->render(&image, QPoint(), QRegion(x, 0, 1000, height));
    state.counters["first_paint_ms"] = msSince(first);
    double viewMs = 0, floorMs = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // The region is in the preview's coordinates and its top left corner lands at the image's
        // origin, so column x is drawn at 0, as in the floor below.
        preview->render(&image, QPoint(), QRegion(x, 0, 1000, height));
        viewMs += msSince(start);
        start = Clock::now();
        {
            // The painter lives in its own block so that it has finished before the clock is read
            // and before the preview next renders into the same image, which takes one painter at
            // a time.
            QPainter painter(&image);
            painter.fillRect(image.rect(), Qt::white);
            QPainterPath path;
            // Leaves 4 pixels free above and below: with a height of 100, a peak of 0.25 is drawn
            // at 50 - 0.25 * 46 = 38.5.
            const double middle = height / 2.0, half = height / 2.0 - 4;
            for (int c = 0; c < 1000; ++c) {
                path.moveTo(c, middle - peaks[size_t(c)].first * half);
                path.lineTo(c, middle - peaks[size_t(c)].second * half);
            }
            painter.strokePath(path, QPen(Qt::darkGray, 1));
        }
        floorMs += msSince(start);
    }
    state.counters["view_ms"] = viewMs / double(state.iterations());
    state.counters["floor_ms"] = floorMs / double(state.iterations());
    // Both totals cover the same iterations, so their quotient is the ratio of the means; the tiny
    // lower bound prevents a division by zero.
    state.counters["ratio"] = viewMs / std::max(1e-9, floorMs);
    state.counters["build_review_ms"] = r.buildMs;
}

void ListScroll(benchmark::State& state)
{
    Review& r = review();
    QScrollArea* list = state.range(0) == 0 ? r.window->scriptScrollView() : r.window->audioBlockScrollView();
    QScrollBar* bar = list->verticalScrollBar();
    QImage image(r.window->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // Moves down 50 pixels a step, to 9950 at step 199, then jumps back to 0 at step 200. The
        // scroll bar limits values beyond its range.
        bar->setValue((++step % 200) * 50);
        list->viewport()->render(&image);
        r.window->connectionStatusView()->render(&image);
    }
    state.counters["build_review_ms"] = r.buildMs;
}

void ArrowStep(benchmark::State& state)
{
    Review& r = review();
    int step = 0;
    for (auto _ : state) {
        // Steps 1 to 19 go down, 20 to 39 up, then 20 down and 20 up in turn, so the selection
        // stays near its start however many iterations run.
        QKeyEvent event(QEvent::KeyPress, (++step % 40) < 20 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        // sendEvent delivers at once, so the key's handling falls inside the timed iteration and
        // the event can live on the stack.
        QApplication::sendEvent(r.window.get(), &event);
    }
    state.counters["build_review_ms"] = r.buildMs;
}

void MergeTwoBlocks(benchmark::State& state)
{
    Review& r = review();
    for (auto _ : state) {
        // The views are fetched anew for every call because a merge changes the list. Blocks 1200
        // and 1201 lie beyond the linked ones.
        r.window->autoDetectionBlockViewDidLeftClick(r.window->audioBlockViews()[1200]);
        r.window->autoDetectionBlockViewDidCommandLeftClick(r.window->audioBlockViews()[1201]);
        r.window->autoDetectionAudioBlockViewDidTapMerge(r.window->audioBlockViews()[1200]);
        state.PauseTiming();
        QCoreApplication::processEvents(); // the save's worker answers
        state.ResumeTiming();
    }
    state.counters["build_review_ms"] = r.buildMs;
}

BENCHMARK(PreviewRepaint)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(ListScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ArrowStep)->Unit(benchmark::kMillisecond);
// The count is fixed because merges use up the shared review: at one block less per merge, 100 of
// them leave 1,400, and index 1201 still exists.
BENCHMARK(MergeTwoBlocks)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin; a value from the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Constructed first so that Qt takes its own options out of argv before the benchmark library
    // parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the widgets would outlive app, which Qt does not allow.
    zn::g_review.reset();
    return 0;
}
