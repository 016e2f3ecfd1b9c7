// The OpenGL band's data on a large project: 10,000 lines, 150,000 words drawn from an
// 8,000-word vocabulary with Zipf frequencies. Full rebuild, a timing edit and a text edit
// through the provider, the per-tick queries, and filling text rectangles.

#include "BenchMemory.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"
#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/NNTextRect.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_set>

#include <time.h>

namespace zn {
namespace {

constexpr int kLines = 10000;
constexpr int kWordsPerLine = 15;
constexpr int kVocabulary = 8000;

QString syllableWord(int n)
{
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "de", "po", "gu", "fe"};
    QString w;
    do {
        w += QString::fromLatin1(syllables[n % 12]);
        n /= 12;
    } while (n);
    return w;
}

struct LargeBand {
    LargeBand()
    {
        std::vector<QString> vocabulary;
        for (int i = 0; i < kVocabulary; ++i)
            vocabulary.push_back(syllableWord(i + 13));
        std::vector<double> weights;
        for (int i = 0; i < kVocabulary; ++i)
            weights.push_back(1.0 / double(i + 1));
        std::mt19937 random(12);
        std::discrete_distribution<int> zipf(weights.begin(), weights.end());

        auto* project = context.insert<ZNProject>();
        project->setting()->setVideoScrollTextFontName(QStringLiteral("DejaVu Sans"));
        auto* en = context.insert<ZNLanguage>();
        en->setCode(QStringLiteral("en"));
        en->setIsDefault(true);
        en->setUseDelimeterBetweenWords(true);
        en->setDelimiter(QStringLiteral(" "));
        std::vector<ZNCharacter*> characters;
        for (int i = 0; i < 40; ++i) {
            auto* ch = context.insert<ZNCharacter>();
            ch->setName(QStringLiteral("CHARACTER %1").arg(i));
            ch->setShow(true);
            characters.push_back(ch);
        }
        double t = 0.0;
        ZNScene* scene = nullptr;
        for (int l = 0; l < kLines; ++l) {
            if (l % 50 == 0) {
                scene = context.insert<ZNScene>();
                scene->setProject(project);
                scene->setStart(t);
                for (int i = 0; i < 40; ++i) {
                    auto* option = context.insert<ZNSceneCharacterOption>();
                    option->setScene(scene);
                    option->setCharacter(characters[std::size_t(i)]);
                    option->setOrder(i);
                    option->setAltitude(0.1 * (i % 4));
                }
            }
            auto* line = context.insert<ZNFilmedLine>();
            line->setProject(project);
            line->setParent(scene);
            line->setCharacter(characters[std::size_t(l % 40)]);
            line->setStart(t);
            auto* spoken = context.insert<ZNSpokenLine>();
            spoken->setProject(project);
            spoken->setParent(line);
            spoken->setLanguage(en);
            QStringList words;
            for (int w = 0; w < kWordsPerLine; ++w)
                words << vocabulary[std::size_t(zipf(random))];
            const QString text = words.join(u' ');
            spoken->setName(text);
            spoken->setStartOffset(0.0);
            spoken->setDuration(2.5);
            qint64 location = 0;
            for (int w = 0; w < kWordsPerLine; ++w) {
                auto* word = context.insert<ZNWord>();
                word->setSpokenLine(spoken);
                word->setName(words[w]);
                word->setLocation(location);
                word->setLength(words[w].size());
                word->setNormalStart(double(w) / kWordsPerLine);
                word->setNormalDuration(1.0 / kWordsPerLine);
                location += words[w].size() + 1;
            }
            spoken->prepareWordsWithStyles(); // as a project read from its file has them
            lines.push_back(line);
            t += 3.0;
        }
        context.processPendingChanges();
    }
    ObjectContext context{ZNProjectModel::sharedModel()};
    std::vector<ZNFilmedLine*> lines;
};

// The distinct word items of a snapshot.
std::vector<std::shared_ptr<const NNTextItemForBin>> distinctItemsOf(const ZNSyncTimingSnapshot& s)
{
    std::vector<std::shared_ptr<const NNTextItemForBin>> items;
    std::unordered_set<const NNTextItemForBin*> seen;
    for (const auto& [key, lines] : s.blocks)
        for (const auto& line : lines)
            for (const auto& w : line->words())
                if (w.textItemForDrawing && seen.insert(w.textItemForDrawing.get()).second)
                    items.push_back(w.textItemForDrawing);
    return items;
}

// Those items packed as an atlas of 4096 x 4096 bins would hold them.
std::vector<std::shared_ptr<NNTextBin>> packedBinsOf(const ZNSyncTimingSnapshot& s)
{
    NNTextBinManager manager;
    manager.setMaxBinSize(QSizeF(4096, 4096));
    manager.setMargin(QSizeF(1, 1));
    std::vector<NNTextBinManager::ItemPtr> items;
    for (const auto& item : distinctItemsOf(s))
        items.push_back(std::make_shared<NNTextItemForBin>(*item));
    manager.setTextItem(items);
    return manager.bins();
}

LargeBand& band()
{
    static LargeBand b;
    return b;
}

struct Counter : ZNSyncTimingDataChangeObserver {
    std::shared_ptr<const ZNSyncTimingSnapshot> last;
    int count = 0;
    void syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& s) override
    {
        last = s;
        ++count;
    }
};

// Until the snapshot of a running rebuild (read a slice per main-loop turn) is out.
void settle(ZNScrollingTextDataProvider& p)
{
    do {
        QCoreApplication::processEvents();
        p.waitForWorker();
    } while (!p.isReady());
    QCoreApplication::processEvents();
}

// A full rebuild: the main thread's share (the lines put in start order, then read as
// records, a slice per main-loop turn: its total, the ordering's part and its longest slice)
// and the time to the snapshot. The provider measures the words' items but neither packs nor
// draws them: `items` counts the distinct ones.
void BM_FullRebuild(benchmark::State& state)
{
    LargeBand& b = band();
    for (auto _ : state) {
        ZNScrollingTextDataProvider provider(b.context, nullptr);
        Counter counter;
        provider.setSyncTimingDataChangeObserver(&counter);
        QElapsedTimer wall;
        wall.start();
        provider.resume();
        while (!counter.count) {
            QCoreApplication::processEvents();
            provider.waitForWorker();
        }
        const double allMs = double(wall.nsecsElapsed()) / 1e6;
        state.SetIterationTime(allMs / 1000.0);
        const auto main = provider.lastRebuildMainThreadTime();
        state.counters["main_ms"] = double(main.total) / 1e6;
        state.counters["main_longest_ms"] = double(main.longest) / 1e6;
        state.counters["main_cpu_ms"] = double(main.cpu) / 1e6;
        state.counters["main_ordering_ms"] = double(main.ordering) / 1e6;
        state.counters["slices"] = main.slices;
        state.counters["items"] = double(distinctItemsOf(*provider.latestSnapshot()).size());
        state.counters["peak_rss_MB"] = bench::peakResidentMegabytes();
    }
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The main thread's share of a full rebuild without the turns between slices: every line
// read into its plain record.
void BM_ReadLineRecords(benchmark::State& state)
{
    LargeBand& b = band();
    for (auto _ : state) {
        ZNFilmedLineRecordReader reader;
        std::vector<ZNFilmedLineRecord> records;
        records.reserve(b.lines.size());
        for (ZNFilmedLine* line : b.lines)
            records.push_back(reader.read(*line));
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_ReadLineRecords)->Unit(benchmark::kMillisecond);

// What a renderer keeps instead: the words of its 5-second window drawn at the size shown
// (a 1080-row picture, bands 15% high) into its resident bins, over ten minutes of playback at
// 60 frames a second and a jump. Textures counted as bytes; no OpenGL here.
void BM_ResidentAtlasPlayback(benchmark::State& state)
{
    LargeBand& b = band();
    ZNScrollingTextDataProvider provider(b.context, nullptr);
    Counter counter;
    provider.setSyncTimingDataChangeObserver(&counter);
    provider.resume();
    while (!counter.count) {
        QCoreApplication::processEvents();
        provider.waitForWorker();
    }
    const auto snapshot = provider.latestSnapshot();
    const double drawnHeight = 0.9 * 0.15 * 1080.0;
    for (auto _ : state) {
        NNResidentTextAtlas atlas;
        std::uint64_t peakBytes = 0, frames = 0, maxNew = 0;
        double worstFrameMs = 0;
        const auto play = [&](double from, double seconds) {
            for (double t = from; t < from + seconds; t += 1.0 / 60.0) {
                QElapsedTimer frame;
                frame.start();
                const std::uint64_t before = atlas.rasterisedCount();
                atlas.beginFrame();
                for (const ZNOverlayOptimisedWord* w :
                     ZNSyncTimingSnapshot::optimisedWordsFrom(*snapshot, t - 1.25, t + 3.75, false))
                    benchmark::DoNotOptimize(atlas.residentItem(w->textItemForDrawing, drawnHeight));
                worstFrameMs = std::max(worstFrameMs, double(frame.nsecsElapsed()) / 1e6);
                maxNew = std::max(maxNew, atlas.rasterisedCount() - before);
                peakBytes = std::max(peakBytes, atlas.byteSize());
                ++frames;
            }
        };
        play(1000.0, 600.0);
        play(20000.0, 2.0); // a jump: a whole window of new words at once
        state.counters["peak_resident_MB"] = double(peakBytes) / 1e6;
        state.counters["rasterised"] = double(atlas.rasterisedCount());
        state.counters["max_new_per_frame"] = double(maxNew);
        state.counters["worst_frame_ms"] = worstFrameMs;
        state.counters["frames"] = double(frames);
    }
}
BENCHMARK(BM_ResidentAtlasPlayback)->Unit(benchmark::kMillisecond)->Iterations(1);

qint64 processCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// An edit through the objects-did-change notification: main thread (reading the touched
// line) and worker (the snapshot). `main_ms` and `worker_ms` are means over the iterations.
struct EditTimes {
    double mainMs = 0;
    double workerMs = 0;
    double workerCpuMs = 0;
};

struct EditDriver {
    LargeBand& b = band();
    ZNScrollingTextDataProvider provider{b.context, nullptr};
    Counter counter;
    int i = 0;

    EditDriver()
    {
        provider.setSyncTimingDataChangeObserver(&counter);
        provider.resume();
        settle(provider);
    }
    EditTimes edit(bool text)
    {
        ZNFilmedLine* line = b.lines[std::size_t(5000 + (i % 10))];
        if (text) {
            // A new first word: the word set changes.
            ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            const std::vector<ZNWord*> words = spoken->sortedWordList();
            const QString old = words.front()->name().value_or(QString());
            const QString novel = QStringLiteral("novel%1").arg(i);
            words.front()->setName(novel);
            words.front()->setLength(novel.size());
            for (std::size_t k = 1; k < words.size(); ++k)
                words[k]->setLocation(words[k]->location().value_or(0) + novel.size() - old.size());
            spoken->setName(novel + spoken->scriptText().mid(old.size()));
        } else {
            line->setStartTime(line->startTime() + (i % 2 ? -0.01 : 0.01));
        }
        ++i;
        EditTimes t;
        QElapsedTimer timer;
        timer.start();
        b.context.processPendingChanges(); // the notification: records read, work posted
        t.mainMs = double(timer.nsecsElapsed()) / 1e6;
        const qint64 cpu = processCpuNanoseconds(); // the main thread sleeps until the worker is done
        provider.waitForWorker();
        t.workerCpuMs = double(processCpuNanoseconds() - cpu) / 1e6;
        t.workerMs = double(timer.nsecsElapsed()) / 1e6 - t.mainMs;
        QCoreApplication::processEvents();
        return t;
    }
};

void BM_TimingEdit(benchmark::State& state)
{
    EditDriver driver;
    double mainTotal = 0, workerTotal = 0;
    for (auto _ : state) {
        const EditTimes t = driver.edit(false);
        state.SetIterationTime((t.mainMs + t.workerMs) / 1000.0);
        mainTotal += t.mainMs;
        workerTotal += t.workerMs;
    }
    state.counters["main_ms"] = mainTotal / double(state.iterations());
    state.counters["worker_ms"] = workerTotal / double(state.iterations());
}
BENCHMARK(BM_TimingEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// What a repack would cost at least if every item's raster were cached (kept as the edit's
// yardstick, though the provider packs no atlas any more): each item of the snapshot packed
// into bins and copied, a memcpy per row, at its frame into a freshly allocated bin of the
// bins' size. The cached rasters of a large band run to gigabytes, so they are slices of a
// pool well beyond the processor's caches, taken in turn: each is read from memory, not cache.
// A bin is allocated, filled and freed (outside the time) before the next, for the same reason.
class CachedRasterCopy {
public:
    explicit CachedRasterCopy(std::size_t poolBytes) : m_pool(poolBytes)
    {
        for (std::size_t k = 0; k < m_pool.size(); ++k)
            m_pool[k] = uchar(k * 131);
    }
    struct Result {
        double ms = 0;
        double cpuMs = 0;
        double copiedMB = 0;
    };
    Result copyInto(const std::vector<std::shared_ptr<NNTextBin>>& bins)
    {
        Result r;
        std::size_t next = 0;
        qint64 ns = 0, cpu = 0;
        for (const auto& bin : bins) {
            const QSize pixels = bin->pixelSize();
            const std::size_t stride = std::size_t(pixels.width()) * 4;
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = threadCpuNanoseconds();
            std::unique_ptr<uchar[]> bitmap(new uchar[stride * std::size_t(pixels.height())]);
            for (const auto& item : bin->textItem()) {
                const QRect f = item->frame().toAlignedRect();
                const std::size_t rowBytes = std::size_t(f.width()) * 4;
                const std::size_t bytes = rowBytes * std::size_t(f.height());
                if (!bytes)
                    continue;
                if (next + bytes > m_pool.size())
                    next = 0;
                const uchar* raster = m_pool.data() + next;
                next += bytes;
                for (int row = 0; row < f.height(); ++row)
                    std::memcpy(bitmap.get() + std::size_t(f.y() + row) * stride + std::size_t(f.x()) * 4,
                                raster + std::size_t(row) * rowBytes, rowBytes);
                r.copiedMB += double(bytes) / 1e6;
            }
            benchmark::DoNotOptimize(bitmap.get());
            benchmark::ClobberMemory();
            ns += timer.nsecsElapsed();
            cpu += threadCpuNanoseconds() - cpuStart;
        }
        r.ms = double(ns) / 1e6;
        r.cpuMs = double(cpu) / 1e6;
        return r;
    }

private:
    std::vector<uchar> m_pool;
};

// A text edit (the word set changes) beside the floor of a repack: copying the cached rasters
// of the snapshot's items into new bins. The two alternate, each going first every
// other time; `ratio` (worker over floor, wall clock) and `cpu_ratio` are medians of the
// iterations, with their extremes.
void BM_TextEdit(benchmark::State& state)
{
    EditDriver driver;
    CachedRasterCopy floor(std::size_t(512) << 20);
    std::vector<double> ratios, cpuRatios;
    double mainTotal = 0, workerTotal = 0, workerCpuTotal = 0, floorTotal = 0, floorCpuTotal = 0, copiedMB = 0,
           bins = 0;
    for (auto _ : state) {
        EditTimes edit;
        CachedRasterCopy::Result copy;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (ratios.size() % 2 == 0)) {
                edit = driver.edit(true);
            } else {
                const auto packed = packedBinsOf(*driver.provider.latestSnapshot());
                copy = floor.copyInto(packed);
                bins = double(packed.size());
            }
        }
        state.SetIterationTime(edit.workerMs / 1000.0);
        ratios.push_back(edit.workerMs / copy.ms);
        cpuRatios.push_back(edit.workerCpuMs / copy.cpuMs);
        mainTotal += edit.mainMs;
        workerTotal += edit.workerMs;
        workerCpuTotal += edit.workerCpuMs;
        floorTotal += copy.ms;
        floorCpuTotal += copy.cpuMs;
        copiedMB = copy.copiedMB;
    }
    const double n = double(state.iterations());
    state.counters["main_ms"] = mainTotal / n;
    state.counters["worker_ms"] = workerTotal / n;
    state.counters["worker_cpu_ms"] = workerCpuTotal / n;
    state.counters["floor_ms"] = floorTotal / n;
    state.counters["floor_cpu_ms"] = floorCpuTotal / n;
    state.counters["floor_copied_MB"] = copiedMB;
    state.counters["bins"] = bins;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["cpu_ratio_min"] = *std::min_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["cpu_ratio_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
}
BENCHMARK(BM_TextEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The scene renderer's per-tick questions for a 6-second window, on a snapshot of the large
// band's shape (10,000 lines 3 s apart, 15 words each).
void BM_PerTickQueries(benchmark::State& state)
{
    ZNSyncTimingSnapshot snapshot;
    for (int l = 0; l < kLines; ++l) {
        auto line = std::make_shared<ZNOverlayOptimisedLine>();
        line->startTime = 3.0 * l;
        line->endTime = line->startTime + 2.5;
        std::vector<ZNOverlayOptimisedWord> words;
        for (int w = 0; w < kWordsPerLine; ++w)
            words.push_back({line->startTime + w * 2.5 / kWordsPerLine, line->startTime + (w + 1) * 2.5 / kWordsPerLine,
                             std::nullopt, nullptr, nullptr});
        line->setWords(std::move(words));
        snapshot.blocks[ZNSyncTimingSnapshot::blockKeyForTime(line->startTime)].push_back(line);
    }
    double t = 1000.0;
    for (auto _ : state) {
        auto lines = ZNSyncTimingSnapshot::optimisedLinesFrom(snapshot, t - 1.5, t + 4.5);
        auto preview = ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(snapshot, t - 1.5, t + 4.5);
        auto words = ZNSyncTimingSnapshot::optimisedWordsFrom(snapshot, t - 1.5, t + 4.5, false);
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(preview.data());
        benchmark::DoNotOptimize(words.data());
        t += 1.0 / 60.0;
        if (t > 29000)
            t = 1000;
    }
}
BENCHMARK(BM_PerTickQueries)->Unit(benchmark::kMicrosecond);

// 4,096 text rectangles written into a vertex buffer, against a memcpy of the same bytes. The
// two alternate in one loop, each going first every other time, so that the machine's load
// falls on both alike; `ratio` is the fill over the copy.
void BM_FillTextRectsBesideMemcpy(benchmark::State& state)
{
    auto bin = std::make_shared<NNTextBin>(QSizeF(4096, 4096), 1.0, 4);
    auto item = std::make_shared<NNTextItemForBin>(ZNStyledText(QStringLiteral("x")), QSizeF(64, 64));
    bin->addTextItemObject(item);
    item->setFrame(QRectF(100, 200, 300, 60));
    std::vector<NNTextRect> rects(4096);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        rects[i].setTextItem(item);
        rects[i].setFrame(QRectF(double(i), 10, 300, 60));
        rects[i].setColor(Qt::white);
    }
    std::vector<OTVertex> buffer(rects.size() * kOTVerticesPerRect), source(buffer.size());
    const auto fill = [&] {
        OTVertex* v = buffer.data();
        for (const NNTextRect& r : rects) {
            r.fillVertices(v);
            v += kOTVerticesPerRect;
        }
    };
    const auto copy = [&] { std::memcpy(buffer.data(), source.data(), buffer.size() * sizeof(OTVertex)); };
    qint64 fillNs = 0, copyNs = 0;
    long turn = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool filling = (k == 0) == (turn % 2 == 0);
            timer.start();
            filling ? fill() : copy();
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
            (filling ? fillNs : copyNs) += timer.nsecsElapsed();
        }
        ++turn;
    }
    const double n = double(std::max(1L, turn));
    state.counters["fill_us"] = double(fillNs) / n / 1e3;
    state.counters["memcpy_us"] = double(copyNs) / n / 1e3;
    state.counters["ratio"] = copyNs ? double(fillNs) / double(copyNs) : 0.0;
}
BENCHMARK(BM_FillTextRectsBesideMemcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
