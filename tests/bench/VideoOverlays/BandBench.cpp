// The rhythmo band, countdown and streamers over a 10,000-line project at 1920 × 1080 with four
// bands showing about 40 words: the cost and heap allocations of one tick, drawing one word
// image against plain QPainter text, and a full band reload against a plain walk over the same
// lines and words, and the picture with these overlays composed against the picture alone.
// Heap allocations are counted by replacing operator new.

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/Layers/TextKit.h"
#include "Platform/UserDefaults.h"
#include "Platform/Layers/LayerCompositor.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"

#include "AlternatingFrames.h"
#include "SideBySide.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace zn {
namespace {

constexpr double kLineSpacing = 2.0;
constexpr int kWordsPerLine = 8;

// 100 scenes of 100 lines; four characters take turns; every line has eight words.
struct Project {
    Project() : defaults(dir.filePath(QStringLiteral("d.ini"))), document(&defaults)
    {
        document.windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext* context = document.managedObjectContext();
        ZNProject* project = document.project();
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        std::vector<ZNCharacter*> who;
        for (int c = 0; c < 4; ++c) {
            auto* character = context->insert<ZNCharacter>();
            character->setName(QStringLiteral("C%1").arg(c));
            character->setColorHex(QStringLiteral("#336699"));
            character->setShow(true);
            who.push_back(character);
        }
        ZNScene* scene = nullptr;
        for (int i = 0; i < 10000; ++i) {
            if (i % 100 == 0) {
                scene = context->insert<ZNScene>();
                scene->setProject(project);
                scene->setStart(i * kLineSpacing);
                for (int c = 0; c < 4; ++c) {
                    auto* option = context->insert<ZNSceneCharacterOption>();
                    option->setScene(scene);
                    option->setCharacter(who[std::size_t(c)]);
                    option->setOrder(double(c));
                }
            }
            auto* line = context->insert<ZNFilmedLine>();
            line->setParent(scene);
            line->setProject(project);
            line->setStart(i * kLineSpacing);
            line->setCharacter(who[std::size_t(i % 4)]);
            auto* spoken = context->insert<ZNSpokenLine>();
            spoken->setParent(line);
            spoken->setProject(project);
            spoken->setLanguage(language);
            spoken->setStartOffset(0.0);
            spoken->setDuration(1.6);
            for (int w = 0; w < kWordsPerLine; ++w) {
                auto* word = context->insert<ZNWord>();
                word->setSpokenLine(spoken);
                word->setName(QStringLiteral("word%1").arg(w));
                word->setNormalStart(double(w) / kWordsPerLine);
                word->setNormalDuration(1.0 / kWordsPerLine);
            }
        }
        ZNProjectSetting* s = project->currentSetting();
        s->setVideoShowScrollLines(true);
        s->setVideoCountdownMode(2);
        s->setVideoCountdownOption(1);
        s->setVideoStreamerLineMode(2);
        project->reloadFilmedLines();
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    Document document;
};

Project& project()
{
    static Project p;
    return p;
}

// The overlay over the project with the band, countdown and streamers loaded.
struct Overlay {
    Overlay() : controller(&project().defaults)
    {
        ZNVideoScrollingTextController::registerMaker();
        ZNVideoCountdownController::registerMaker();
        ZNVideoStreamerController::registerMaker();
        host.resize(1920, 1080);
        controller.setZnDocument(&project().document);
        controller.setTextOverlayView(&host);
        controller.prepare();
        controller.textOverlayViewDidLayout();
        for (auto kind :
             {ZNOverlayElementKind::ScrollingText, ZNOverlayElementKind::Countdown, ZNOverlayElementKind::Streamer})
            controller.loadElement(kind);
    }
    ~Overlay()
    {
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }
    ZNVideoScrollingTextController* band() const
    {
        return dynamic_cast<ZNVideoScrollingTextController*>(controller.element(ZNOverlayElementKind::ScrollingText));
    }
    ZNTextOverlayView host;
    ZNVideoOverlayController controller;
};

int visibleWords(const ZNVideoScrollingTextController& band)
{
    int words = 0;
    for (const auto* scene : band.visibleSceneControllers())
        for (const auto* b : scene->visibleCharacterControllers())
            words += int(b->visibleWords().size());
    return words;
}

void BM_BandCountdownStreamersTick(benchmark::State& state)
{
    Overlay overlay;
    const double base = 10001.0; // mid-project, in a scene
    overlay.controller.seekToTime(base);
    overlay.controller.seekToTime(base + 0.01); // pools filled
    const long before = g_allocations.load();
    long ticks = 0;
    for (auto _ : state) {
        // 60 ticks a second, inside the data window's refresh interval.
        overlay.controller.seekToTime(base + double(ticks++ % 25) / 60);
    }
    state.counters["allocations_per_tick"] = double(g_allocations.load() - before) / double(std::max(1L, ticks));
    state.counters["visible_words"] = visibleWords(*overlay.band());
}
BENCHMARK(BM_BandCountdownStreamersTick)->Unit(benchmark::kMicrosecond);

// A word drawn for the first time (its outline not kept yet) or again.
QString newWord()
{
    static int n = 0;
    return QStringLiteral("friend%1").arg(n++);
}

// A word image against its floor, the same text drawn once with QPainter, unscaled, at the
// size that fills the word's height. The two alternate in one loop, each going first every
// other time, so that the machine's load falls on both alike; `ratio` is word over floor.
void wordImageBesidePlainText(benchmark::State& state, bool newWords)
{
    const QFont wordFont(QStringLiteral("DejaVu Sans"), 12);
    QFont plainFont(QStringLiteral("DejaVu Sans"));
    plainFont.setPointSizeF(80);
    const auto drawWordImage = [&](const QString& word) {
        QImage image = TextKit::makeImage({160, 100});
        QPainter painter(&image);
        ZNWordLayer::drawWord(painter, word, wordFont, Qt::white, QRectF(0, 0, 160, 100), false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    };
    const auto drawPlainText = [&](const QString& word) {
        QImage image = TextKit::makeImage({160, 100});
        QPainter painter(&image);
        painter.setFont(plainFont);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(1, 80), word);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    };
    qint64 wordNs = 0, plainNs = 0;
    long turn = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const QString word = newWords ? newWord() : QStringLiteral("friend");
        for (int k = 0; k < 2; ++k) {
            const bool ours = (k == 0) == (turn % 2 == 0);
            timer.start();
            ours ? drawWordImage(word) : drawPlainText(word);
            (ours ? wordNs : plainNs) += timer.nsecsElapsed();
        }
        ++turn;
    }
    const double n = double(std::max(1L, turn));
    state.counters["word_us"] = double(wordNs) / n / 1e3;
    state.counters["plain_us"] = double(plainNs) / n / 1e3;
    state.counters["ratio"] = plainNs ? double(wordNs) / double(plainNs) : 0.0;
}
BENCHMARK_CAPTURE(wordImageBesidePlainText, BM_WordImage, false)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(wordImageBesidePlainText, BM_NewWordImage, true)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void fullBandReload(Overlay& overlay)
{
    overlay.band()->reload();
    overlay.band()->prepareForTime(overlay.controller.startTime(), overlay.controller.endTime(),
                                   overlay.controller.currentTime());
}

// The same lines and words visited by a hand-written loop: what a reload is held to.
void plainWalkOverBandContent(const ZNVideoOverlayDataController& data, std::vector<ZNWord*>& words)
{
    words.clear();
    for (ZNScene* scene : data.scenes())
        for (ZNSceneCharacterOption* option : data.characterOptionsInScene(scene))
            for (ZNSpokenLine* line : data.spokenLines())
                if (line && line->filmedLine()->character() == option->character() &&
                    line->filmedLine()->scene() == scene)
                    for (ZNWord* w : line->sortedWordList())
                        words.push_back(w);
    benchmark::DoNotOptimize(words.data());
}

void BM_FullBandReload(benchmark::State& state)
{
    Overlay overlay;
    overlay.controller.seekToTime(10001.0);
    for (auto _ : state)
        fullBandReload(overlay);
}
BENCHMARK(BM_FullBandReload)->Unit(benchmark::kMillisecond);

void BM_PlainWalkOverBandContent(benchmark::State& state)
{
    Overlay overlay;
    overlay.controller.seekToTime(10001.0);
    std::vector<ZNWord*> words;
    for (auto _ : state)
        plainWalkOverBandContent(*overlay.controller.dataController(), words);
}
BENCHMARK(BM_PlainWalkOverBandContent)->Unit(benchmark::kMillisecond);

// The two above alternating in one loop, so that the machine's load falls on both alike:
// `ratio_wall` and `ratio_cpu` are the reload over the walk.
void BM_FullBandReloadBesidePlainWalk(benchmark::State& state)
{
    Overlay overlay;
    overlay.controller.seekToTime(10001.0);
    std::vector<ZNWord*> words;
    bench::SideBySide sides;
    for (auto _ : state)
        sides.run([&] { fullBandReload(overlay); },
                  [&] { plainWalkOverBandContent(*overlay.controller.dataController(), words); });
    sides.report(state);
}
BENCHMARK(BM_FullBandReloadBesidePlainWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The picture as the video window draws it (its view's root over the player layer, the picture
// left out under what the overlays paint opaquely), then the overlays loaded from the project's
// settings plus the timecode and line preview, as the overlay view draws them over it, 60 ticks
// a second; against the frame alone drawn with QPainter at the window's size (swscale fits it to
// the window off the main thread). The tick runs outside the timed composition.
void BM_PictureWithOverlaysBesidePictureAlone(benchmark::State& state)
{
    registerOverlayCueElements();
    Overlay overlay;
    for (auto kind : {ZNOverlayElementKind::TimeCode, ZNOverlayElementKind::LinePreview})
        overlay.controller.loadElement(kind);
    const QSize size(1920, 1080);
    bench::AlternatingFrames frames;
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setFrame(QRectF(QPointF(0, 0), QSizeF(size)));
    root->setBackgroundColor(Qt::black);
    auto picture = ZNPlayerLayer::create();
    picture->setPlayer(&frames);
    picture->setFrame(root->bounds());
    root->addSublayer(picture);
    LayerCompositor pictureCompositor;
    LayerCompositor overlayCompositor;
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const double base = 10001.0;
    overlay.controller.seekToTime(base);
    long ticks = 0;
    bench::SideBySide sides;
    for (auto _ : state) {
        overlay.controller.seekToTime(base + double(ticks++ % 25) / 60);
        sides.run(
            [&] {
                QPainter painter(&target);
                // As the video window does: the overlay view reports what it paints opaquely,
                // and the picture view, painted first, leaves the picture out there.
                picture->setCoveredRects(overlay.host.opaqueRects());
                pictureCompositor.render(painter, *root, QSizeF(size), LayerTransaction::now());
                overlayCompositor.render(painter, *overlay.host.layer(), QSizeF(size), LayerTransaction::now());
            },
            [&] {
                QPainter painter(&target);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), frames.frameForNow());
            });
    }
    sides.report(state);
    state.counters["visible_words"] = visibleWords(*overlay.band());
}
BENCHMARK(BM_PictureWithOverlaysBesidePictureAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

// What the composition above comes to in pixels alone: the same copies, fills and blends at the
// places the overlay lays them out at 10,001 s (the timecode left out), issued straight to
// QPainter with no layers and no tick between frames, against the same floor. The word copies are
// as many as the band keeps for the tick's 25 places, so that they are read from memory as there.
// Besides the ratios, each step's time as a share of the floor's.
void BM_BarePixelsOfTheCompositionBesidePictureAlone(benchmark::State& state)
{
    const QSize size(1920, 1080);
    bench::AlternatingFrames frames;
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const QColor bandColour(40, 40, 40);
    const QColor streamerColour(230, 230, 30);
    QImage word = TextKit::makeImage({40, 108});
    {
        QPainter p(&word);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(100);
        p.setFont(font);
        p.scale(0.25, 1);
        p.drawText(QRectF(0, 0, 160, 108), Qt::AlignCenter, QStringLiteral("word"));
    }
    constexpr int kPlaces = 25;
    constexpr int kWordsShown = 17;
    std::vector<QImage> wordCopies; // 43 × 165 with the word's rows inside, as placed copies are
    for (int k = 0; k < kPlaces * kWordsShown; ++k) {
        QImage copy = TextKit::makeImage({43, 165});
        QPainter p(&copy);
        p.drawImage(QPoint(1, 23), word);
        p.end();
        wordCopies.push_back(copy);
    }
    QImage bar = TextKit::makeImage({17, 594});
    bar.fill(streamerColour);
    QImage disc = TextKit::makeImage({543, 543});
    {
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20));
        p.drawEllipse(QRectF(1.5, 1.5, 540, 540));
    }
    QImage cursor = TextKit::makeImage({2, 162});
    cursor.fill(QColor(230, 0, 0, 230));
    const QRect discMiddle(771, 351, 378, 378);
    const QRegion picture = QRegion(QRect(QPoint(0, 0), size)) - QRect(0, 594, 1920, 486) - discMiddle;
    const struct {
        int top;
        int firstWord;
        int words;
    } bands[] = {{918, 1546, 8}, {756, 1146, 8}, {594, 746, 1}};

    enum Step { Picture, Streamers, BandFills, Words, Cursors, Disc, kSteps };
    double stepNs[kSteps] = {};
    QElapsedTimer stepTimer;
    const auto endStep = [&](Step step) {
        stepNs[step] += double(stepTimer.nsecsElapsed());
        stepTimer.restart();
    };
    long turn = 0;
    bench::SideBySide sides;
    for (auto _ : state) {
        sides.run(
            [&] {
                QPainter painter(&target);
                stepTimer.start();
                const QImage frame = frames.frameForNow();
                for (const QRect& part : picture)
                    painter.drawImage(part.topLeft(), frame, part);
                endStep(Picture);
                painter.fillRect(QRect(1536, 0, 16, 594), streamerColour);
                painter.drawImage(QPoint(1047, 0), bar, QRect(0, 0, 17, 351));
                painter.drawImage(QPoint(33, 0), bar);
                endStep(Streamers);
                int shown = 0;
                for (const auto& band : bands) {
                    for (const QRect& part : QRegion(0, band.top, 1920, 162) - discMiddle)
                        painter.fillRect(part, bandColour);
                    endStep(BandFills);
                    for (int w = 0; w < band.words; ++w, ++shown)
                        painter.drawImage(QPoint(band.firstWord + 40 * w, band.top + 23),
                                          wordCopies[std::size_t((turn % kPlaces) * kWordsShown + shown)],
                                          QRect(1, 23, 40, 108));
                    endStep(Words);
                    painter.drawImage(QPoint(958, band.top), cursor);
                    endStep(Cursors);
                }
                painter.drawImage(QPoint(689, 269), disc);
                endStep(Disc);
                ++turn;
            },
            [&] {
                QPainter painter(&target);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), frames.frameForNow());
            });
    }
    sides.report(state);
    const char* names[kSteps] = {"picture", "streamers", "band_fills", "words", "cursors", "disc"};
    for (int step = 0; step < kSteps; ++step)
        state.counters[std::string(names[step]) + "_share"] =
            sides.secondWallNs() > 0 ? stepNs[step] / sides.secondWallNs() : 0.0;
}
BENCHMARK(BM_BarePixelsOfTheCompositionBesidePictureAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZN_TEST_MODE", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
