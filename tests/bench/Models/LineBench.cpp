// Typing in a line (its words re-timed on every keystroke) and renumbering a large project in
// the background.

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNumberingManager.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>

#include <algorithm>

namespace zn {
namespace {

struct Project {
    Project()
    {
        context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
        undo = std::make_shared<ZNUndoManager>();
        context->setUndoManager(undo);
        project = context->insert<ZNProject>();
        english = context->insert<ZNLanguage>();
        english->setCode(QStringLiteral("en"));
        english->setIsDefault(true);
        english->setUseDelimeterBetweenWords(true);
        english->setDelimiter(QStringLiteral(" "));
        scene = context->insert<ZNScene>();
        scene->setProject(project);
        scene->setStart(0.0);
    }
    ZNFilmedLine* line(double start, double duration, const QString& text)
    {
        ZNFilmedLine* l = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, start, QString());
        ZNSpokenLine::spokenLine(text, l, duration, english);
        return l;
    }

    std::unique_ptr<ObjectContext> context;
    std::shared_ptr<ZNUndoManager> undo;
    ZNProject* project = nullptr;
    ZNLanguage* english = nullptr;
    ZNScene* scene = nullptr;
};

QString thirtyWords(const QString& fifteenth)
{
    QStringList words;
    for (int i = 0; i < 30; ++i)
        words << (i == 15 ? fifteenth : QStringLiteral("word%1").arg(i));
    return words.join(u' ');
}

// One keystroke in the middle of a line of 30 words, re-timed by the content-aware updater:
// every word but the one typed in keeps its time.
void BM_SetScriptTextContentAware(benchmark::State& state)
{
    UserDefaults::standard().setString(kZNWordTimingUpdateLogicKey,
                                       QString::fromLatin1(kZNWordTimingLogicContentAware));
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(false);
    Project p;
    const QString texts[2] = {thirtyWords(QStringLiteral("typing")), thirtyWords(QStringLiteral("typingx"))};
    ZNFilmedLine* line = p.line(10.0, 10.0, texts[0]);
    // No event loop turns here: each keystroke is the undo step setScriptText makes.
    p.undo->setGroupsByEvent(false);
    p.undo->removeAllActions();
    std::size_t k = 0;
    for (auto _ : state) {
        line->setScriptText(texts[++k % 2]);
        if (k % 1000 == 0) {
            // Outside the measure: the undo steps a session of typing would collect.
            state.PauseTiming();
            p.undo->removeAllActions();
            state.ResumeTiming();
        }
    }
    if (line->currentlyDefaultSpokenLine()->sortedWordList().size() != 30)
        state.SkipWithError("the line lost words");
    UserDefaults::standard().removeObject(kZNWordTimingUpdateLogicKey);
}

// A pass over 10,000 lines from the request to the last number written, with the main thread
// only taking the lines' starts and writing chunks of numbers.
void BM_RenumberTenThousandLines(benchmark::State& state)
{
    Project p;
    std::vector<ZNFilmedLine*> lines;
    for (int i = 0; i < 10000; ++i)
        lines.push_back(p.line(double(i), 1.0, QStringLiteral("a line of words")));
    // What building the project left for the end of the turn is done before the measure, and
    // the reordering between passes (not measured) leaves no undo steps behind.
    p.context->processPendingChanges();
    p.undo->removeAllActions();
    p.undo->disableUndoRegistration();
    ZNLineNumberingManager manager;
    manager.prepareWithParentManagedObjectContext(p.context.get());
    qint64 worstChunkNs = 0;
    qint64 chunks = 0;
    manager.setChunkObserver([&](const ZNLineNumberingChunk& c) {
        worstChunkNs = std::max(worstChunkNs, c.nanoseconds);
        ++chunks;
    });
    // One pass before the measure: the allocator tidies up after building the project on the
    // first large allocation that follows, whichever it is.
    manager.doRenumbering();
    while (manager.isNumbering() || lines.back()->lineNumber() != qint64(lines.size()))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    worstChunkNs = 0;
    chunks = 0;
    qint64 worstSnapshotNs = 0;
    qint64 allSnapshotsNs = 0;
    bool reversed = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Every number changes each pass: the order is turned around.
        reversed = !reversed;
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i]->setStart(reversed ? double(lines.size() - i) : double(i));
        ZNFilmedLine* last = reversed ? lines.front() : lines.back();
        p.context->processPendingChanges();
        state.ResumeTiming();

        QElapsedTimer snapshot;
        snapshot.start();
        manager.doRenumbering();
        worstSnapshotNs = std::max(worstSnapshotNs, snapshot.nsecsElapsed());
        allSnapshotsNs += snapshot.nsecsElapsed();
        while (manager.isNumbering() || last->lineNumber() != qint64(lines.size()))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.counters["worst_chunk_ms"] = double(worstChunkNs) / 1e6;
    state.counters["worst_start_ms"] = double(worstSnapshotNs) / 1e6;
    state.counters["mean_start_ms"] = double(allSnapshotsNs) / 1e6 / double(state.iterations());
    state.counters["chunks_per_pass"] = double(chunks) / double(state.iterations());
    manager.close();
}

BENCHMARK(BM_SetScriptTextContentAware)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenumberTenThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
} // namespace zn

// Our own main: notifications, the undo manager's turn grouping and the numbering's hand-over
// need a Qt application; the script fonts a GUI one, without a display.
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
