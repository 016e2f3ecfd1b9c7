// A tick of the cues over the picture: every element built here switched on at 1920 × 1080
// over a 10,000-line project that plays at 60 ticks a second. A tick is the overlay's prepare
// and layout of every element and the redraw of the layers that changed (not the composition
// of the picture). Ticks that redraw a strip buffer are reported apart. Also the timecode's
// outlined text against QPainter's plain drawText of the same string.

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/TextKit.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/Strips/ZNVideoRulerController.h"
#include "VideoOverlays/Strips/ZNVideoWaveFormController.h"
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace zn {
namespace {

// Builds a large project once and measures what moving the cues through it costs, then compares
// two ways of drawing a timecode. The cue benchmark ties a controller to the shared project and to
// a host view that is never shown, seeks forward a sixtieth of a second per iteration and walks
// the layer tree, filing each tick's time by whether a strip buffer was drawn in it. The timecode
// benchmarks need no project. The project is created on first request, since it needs the
// QApplication that main makes first.
struct Project {
    Project() : defaults(dir.filePath(QStringLiteral("d.ini"))), document(&defaults)
    {
        document.windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext* context = document.managedObjectContext();
        ZNProject* project = document.project();
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        std::vector<ZNCharacter*> characters;
        for (int c = 0; c < 8; ++c) {
            auto* character = context->insert<ZNCharacter>();
            character->setName(QStringLiteral("CHARACTER %1").arg(c));
            character->setShow(true);
            // Eight hues 45 degrees apart run from 0 to 315, so they stay below the 360 at which
            // QColor's hue range ends.
            character->setColor(QColor::fromHsv(c * 45, 200, 220));
            characters.push_back(character);
        }
        ZNScene* scene = nullptr;
        for (int i = 0; i < 10000; ++i) {
            // True at i = 0 as well, so scene is set before the first line takes it as parent.
            // Each scene starts with its first line: i = 300 opens the fourth scene at 600 s.
            if (i % 100 == 0) {
                scene = context->insert<ZNScene>();
                scene->setProject(project);
                scene->setStart(i * 2.0);
            }
            auto* line = context->insert<ZNFilmedLine>();
            line->setParent(scene);
            line->setProject(project);
            // Lines start 2 s apart and are spoken for 1.5 s, which leaves gaps of half a second;
            // the last one starts at 19,998 s.
            line->setStart(i * 2.0);
            line->setCharacter(characters[std::size_t(i) % characters.size()]);
            auto* spoken = context->insert<ZNSpokenLine>();
            spoken->setParent(line);
            spoken->setProject(project);
            spoken->setLanguage(language);
            spoken->setStartOffset(0.0);
            spoken->setDuration(1.5);
            spoken->setName(QStringLiteral("Line number %1, a sentence of a few words to read.").arg(i));
        }
        project->reloadFilmedLines();
        ZNProjectSetting* s = project->currentSetting();
        s->setVideoShowTimeCode(true);
        s->setVideoShowWaveForm(true);
        s->setVideoShowRuler(true);
        s->setVideoLinePreviewMode(2);
        s->setVideoMaskLineMode(2);
        s->setVideoMaskShowUpperPictureMask(true);
        s->setVideoProgressLineMode(2);
        s->setVideoTelepromptLineMode(2);
        s->setVideoTelepromptTransparency(0.5);
        s->setVideoRecordIndicatorShow(true);
        // This option lives in the user defaults, not in the project's setting, so the controller
        // must be given these same defaults to see it.
        defaults.setInteger(QStringLiteral("zn_playback_progress_show_option"), 2);
        QCoreApplication::processEvents();
    }
    // The order of these members matters: the defaults file lies in dir and the document is handed
    // a pointer to defaults. Built top to bottom and destroyed in reverse, each outlives what
    // depends on it.
    QTemporaryDir dir;
    UserDefaults defaults;
    Document document;
};

Project& project()
{
    static Project p;
    return p;
}

void redrawTree(Layer& layer)
{
    // Layout comes before display, and a parent before its sublayers, so that changes made by a
    // layout are drawn in the same walk.
    layer.layoutIfNeeded();
    layer.displayIfNeeded();
    for (const LayerPtr& sub : layer.sublayers())
        redrawTree(*sub);
}

double percentile(std::vector<double> v, double p)
{
    // Sorts its own copy, so the caller's order is kept. The rank is cut to a whole index and held
    // to the last one: with 10 values, p = 0.5 reads index 5, and p = 1.0 gives 10, held to 9, the
    // maximum.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_CueTick(benchmark::State& state)
{
    // The makers must be registered before the controller is asked for its elements.
    registerOverlayCueElements();
    Project& p = project();
    ZNTextOverlayView host;
    host.resize(1920, 1080);
    ZNVideoOverlayController controller(&p.defaults);
    controller.setZnDocument(&p.document);
    controller.setTextOverlayView(&host);
    controller.prepare();
    // Called by hand after the resize, as the host is never shown.
    controller.textOverlayViewDidLayout();
    controller.doSyncOSDElements();
    controller.showRecordingIndicator(false);
    // Either cast may give null; that strip then adds nothing to the draw counts below.
    auto* waveform = dynamic_cast<ZNVideoWaveFormController*>(controller.element(ZNOverlayElementKind::WaveForm));
    auto* ruler = dynamic_cast<ZNVideoRulerController*>(controller.element(ZNOverlayElementKind::Ruler));
    if (waveform)
        waveform->setWaveform(ZNStripWaveform{QByteArray(8000 * 20000, char(30)), 0, 20000});
    double t = 5000;
    // The first seek and full drawing happen before the loop, which keeps the initial drawing of
    // the layers out of the tick times.
    controller.seekToTime(t);
    redrawTree(*controller.mainLayer());
    std::vector<double> plain, strip;
    for (auto _ : state) {
        const int before =
            (waveform ? waveform->bufferLayer()->drawCount() : 0) + (ruler ? ruler->bufferLayer()->drawCount() : 0);
        const auto start = std::chrono::steady_clock::now();
        t += 1.0 / 60;
        controller.seekToTime(t);
        redrawTree(*controller.mainLayer());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Read after the clock has stopped. A changed sum means that at least one strip buffer was
        // drawn in this tick.
        const int after =
            (waveform ? waveform->bufferLayer()->drawCount() : 0) + (ruler ? ruler->bufferLayer()->drawCount() : 0);
        (after != before ? strip : plain).push_back(ms);
    }
    state.counters["tick_median_ms"] = percentile(plain, 0.5);
    state.counters["tick_p99_ms"] = percentile(plain, 0.99);
    state.counters["strip_tick_median_ms"] = percentile(strip, 0.5);
    state.counters["strip_tick_max_ms"] = percentile(strip, 1.0);
    state.counters["strip_ticks"] = double(strip.size());
    // The makers are registered outside the controller, so they would otherwise remain for
    // whatever runs next.
    for (int i = 0; i < kZNOverlayElementCount; ++i)
        ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
}
BENCHMARK(BM_CueTick)->Unit(benchmark::kMillisecond)->Iterations(1200);

void BM_TimeCodeOutlined(benchmark::State& state)
{
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 1920, 1080));
    layer.layoutIfNeeded();
    QImage image = TextKit::makeImage(QSize(1920, 1080));
    QPainter painter(&image);
    // Layers paint y up, as the compositor sets the painter.
    painter.translate(0, 1080);
    // Together the two calls map y to 1080 − y: layer y 0 falls on the image's bottom edge and
    // 1080 on its top.
    painter.scale(1, -1);
    int frame = 0;
    for (auto _ : state) {
        // Counts at 25 frames a second, so the text differs from one iteration to the next. Frame
        // 1530 gives 61 s, wrapped to 1, and 5 frames over: 01:00:01:05.
        layer.setTimeCodeString(QStringLiteral("01:00:%1:%2")
                                    .arg(frame / 25 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(frame % 25, 2, 10, QLatin1Char('0')));
        ++frame;
        layer.paint(painter);
    }
}
BENCHMARK(BM_TimeCodeOutlined)->Unit(benchmark::kMicrosecond);

void BM_TimeCodePlainDrawText(benchmark::State& state)
{
    QImage image = TextKit::makeImage(QSize(1920, 1080));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Font, pen and hint are set once outside the loop, so an iteration pays for building the
    // string and drawing it.
    painter.setFont(TextKit::boldSystemFont(54));
    painter.setPen(Qt::white);
    int frame = 0;
    for (auto _ : state) {
        painter.drawText(QPointF(1500, 60), QStringLiteral("01:00:%1:%2")
                                                .arg(frame / 25 % 60, 2, 10, QLatin1Char('0'))
                                                .arg(frame % 25, 2, 10, QLatin1Char('0')));
        ++frame;
    }
}
BENCHMARK(BM_TimeCodePlainDrawText)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
