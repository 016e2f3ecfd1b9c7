// The script edit controller on a large project (200 scenes of 50 lines: 10,000 filmed lines),
// each operation beside the bare work it stands on, in one run:
//   Paste1000Rows / MakeLinesBare          pasting 1,000 rows, ≤ 2× making the lines directly; the
//                                          ratio is read from Paste1000RowsOverBareInTurns
//   FullRefresh / FullRefreshModelCalls    the full refresh, ≤ 1.3× its model calls alone
//   TreeRearrange / SortLines              re-sorting the tree, ≤ 2× sorting the lines
//   CopyAndRead1000 / JsonOf1000           the clipboard round trip, ≤ 1.5× QJsonDocument alone
//   DownArrowStep                          a next-line step, ≤ 1 ms
//   Nudge20Lines                           nudging 20 lines, ≤ 2 ms

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNFilmedLineClipboard.h"
#include "ScriptEditor/ZNScriptNodeTreeModel.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "BenchMain.h"
#include "InTurns.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace zn::bench {
namespace {

// Times the script edit controller's operations on a project of 10,000 lines, most of them paired
// with a floor that does the same work without the controller. All benchmarks share one project,
// built on first use, so those that add lines undo them outside the timed part and the nudge
// alternates its direction. The undo stack starts empty, and each paste or bare run has to form
// one undo group for a single undo to take it back.
constexpr int kScenes = 200;
constexpr int kLinesPerScene = 50;

// The shared project and its controller. Members are declared in the order they depend on each
// other: the defaults file lies in the directory, the document takes the defaults, and the
// controller takes both.
struct LargeEditing {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::unique_ptr<ZNScriptEditController> controller;
    std::vector<ZNFilmedLine*> lines;
    ZNScene* lastScene = nullptr;

    LargeEditing()
    {
        document.windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext* c = document.managedObjectContext();
        UndoManager* undo = c->undoManager();
        // With registration off, filling the project does not pile up undo actions for 10,000
        // lines.
        undo->disableUndoRegistration();
        const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(c);
        std::vector<ZNCharacter*> cast;
        for (int i = 0; i < 40; ++i)
            cast.push_back(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("CHARACTER %1").arg(i), c));
        double t = 3600.0;
        for (int s = 0; s < kScenes; ++s) {
            auto* scene = c->insert<ZNScene>();
            scene->setProject(document.project());
            scene->setName(QStringLiteral("Scene %1").arg(s + 1));
            scene->setStart(t);
            // Each line starts 3 s after the one before and lasts 2.5 s. The time runs on across
            // scenes, so scene 1 starts at 3600 + 50 × 3 = 3750.
            for (int l = 0; l < kLinesPerScene; ++l, t += 3.0) {
                ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
                    cast[std::size_t((s + l) % 40)], scene, t, QStringLiteral("Line"));
                line->updateSpokenLinesWithLanguageList(languages);
                line->setScriptText(QStringLiteral("We have to go now before the tide turns again"));
                line->setDuration(2.5);
                lines.push_back(line);
            }
            // After the loop this is the scene at index 199, which receives both the pasted and
            // the directly made lines.
            lastScene = scene;
        }
        c->processPendingChanges();
        undo->enableUndoRegistration();
        // Empties the stack, so the undo in undoLast() can meet only what a benchmark itself
        // registered.
        undo->removeAllActions();
        controller = std::make_unique<ZNScriptEditController>(document, defaults);
    }
    // Takes back the latest undo group, then lets queued events run, so that work left over from
    // the undo does not fall into the next timed run.
    void undoLast()
    {
        document.managedObjectContext()->undoManager()->undo();
        QCoreApplication::processEvents();
    }
};

LargeEditing& large()
{
    // Allocated once and not deleted, so no destructor of the document runs after main has ended
    // and the application object is gone.
    static auto* d = new LargeEditing;
    return *d;
}

QString thousandRows()
{
    QString text;
    // Names cycle through CHARACTER 0 to CHARACTER 39, the cast that already exists: row 41 reads
    // "CHARACTER 1", a TAB and its text. The paste thus meets known characters rather than new
    // ones.
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("CHARACTER %1\tRow number %2 of the pasted dialogue.\n").arg(i % 40).arg(i);
    return text;
}

// The paste of the 1,000 rows with its one refresh; false when not every row became a line.
bool pasteRows(LargeEditing& d, const QString& text)
{
    const auto made = d.controller->pasteFromString(text);
    d.controller->updateChangesToAllUI(); // the paste's one refresh
    return made.size() == 1000;
}

// The floor: the same 1,000 lines made directly, in one undo group.
void makeLinesBare(LargeEditing& d, const std::vector<ZNLanguage*>& languages)
{
    ObjectContext* c = d.document.managedObjectContext();
    // An explicit group makes the 1,000 lines one undo step, which undoLast() relies on.
    c->undoManager()->beginUndoGrouping();
    // Starts well before 3600, where the project's own lines begin.
    double t = 10.0;
    for (int i = 0; i < 1000; ++i) {
        ZNCharacter* who = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("CHARACTER %1").arg(i % 40), c);
        ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
            who, d.lastScene, t, QStringLiteral("Row number %1 of the pasted dialogue.").arg(i));
        line->updateSpokenLinesWithLanguageList(languages);
        ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        spoken->setScriptText(QStringLiteral("Row number %1 of the pasted dialogue.").arg(i));
        spoken->updateWordListEndTimeChangeAllowed(false);
        // The duration is set after the text and its word list, and before end() is read for the
        // next start. A line ending at 12.0 puts the next one at 12.75.
        line->setDurationTime(line->recommendedDuration());
        t = line->end() + 0.75;
    }
    // Processed before the group closes, so that what the pending changes register belongs to the
    // same undo step.
    c->processPendingChanges();
    c->undoManager()->endUndoGrouping();
}

void Paste1000Rows(benchmark::State& state)
{
    LargeEditing& d = large();
    const QString text = thousandRows();
    // Selects the scene that makeLinesBare() also fills, so both add their lines to the same place
    // in the project.
    d.controller->selectScriptNode(d.lastScene);
    for (auto _ : state) {
        if (!pasteRows(d, text))
            state.SkipWithError("rows not pasted");
        // The undo is left out of the timing, and it gives each run the same 10,000 lines to start
        // from.
        state.PauseTiming();
        d.undoLast();
        state.ResumeTiming();
    }
}

void MakeLinesBare(benchmark::State& state)
{
    LargeEditing& d = large();
    const std::vector<ZNLanguage*> languages =
        ZNLanguage::allProjectLanguagesInContext(d.document.managedObjectContext());
    for (auto _ : state) {
        makeLinesBare(d, languages);
        state.PauseTiming();
        d.undoLast();
        state.ResumeTiming();
    }
}

// The paste and its floor taken in turns, each on the thread's processor clock, so that the
// machine's load and the allocator's state fall on both alike; "ratio" is the median paste over
// the median floor (target <= 2).
void Paste1000RowsOverBareInTurns(benchmark::State& state)
{
    LargeEditing& d = large();
    const QString text = thousandRows();
    const std::vector<ZNLanguage*> languages =
        ZNLanguage::allProjectLanguagesInContext(d.document.managedObjectContext());
    d.controller->selectScriptNode(d.lastScene);
    std::vector<double> paste, bare;
    for (auto _ : state) {
        // Both readings are taken while the benchmark's timer runs, and the undo falls between
        // them, so neither figure includes it.
        double t0 = threadSeconds();
        if (!pasteRows(d, text))
            state.SkipWithError("rows not pasted");
        paste.push_back(threadSeconds() - t0);
        state.PauseTiming();
        d.undoLast();
        state.ResumeTiming();
        t0 = threadSeconds();
        makeLinesBare(d, languages);
        bare.push_back(threadSeconds() - t0);
        state.PauseTiming();
        d.undoLast();
        state.ResumeTiming();
    }
    // Seconds become milliseconds: 0.05 s is reported as 50. The medians keep one slow turn from
    // pulling the ratio.
    state.counters["paste_ms"] = median(paste) * 1e3;
    state.counters["bare_ms"] = median(bare) * 1e3;
    state.counters["ratio"] = median(paste) / median(bare);
}

void FullRefresh(benchmark::State& state)
{
    LargeEditing& d = large();
    for (auto _ : state)
        d.controller->updateChangesToAllUI();
}

// The floor of FullRefresh: the model's refresh calls made directly, for each scene in turn, then
// once for the project and twice across all characters.
void FullRefreshModelCalls(benchmark::State& state)
{
    LargeEditing& d = large();
    ZNProject* p = d.document.project();
    ObjectContext* c = d.document.managedObjectContext();
    for (auto _ : state) {
        for (ZNScene* scene : p->allScenes()) {
            scene->forceUpdateTimeCode();
            scene->reloadScriptTexts();
            scene->refreshNumberOfWordsLetters();
            scene->reloadCharacters();
        }
        p->reloadFilmedLines();
        ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(c);
        ZNCharacter::refreshColursOfAllCharactersIn(c);
    }
}

// The outline sorts a scene's lines only when its rows are asked for: every scene is asked, as
// an expanded outline does, so the tree sorts as many lines as the floor does.
void TreeRearrange(benchmark::State& state)
{
    LargeEditing& d = large();
    // A line in the middle of the project is selected, so the tree is rearranged with a selection
    // in place.
    d.controller->selectScriptNode(d.lines[5000]);
    ZNScriptNodeTreeModel& tree = d.controller->treeModel();
    for (auto _ : state) {
        tree.rearrangeObjects();
        int rows = 0;
        for (int scene = 0; scene < tree.rowCount(); ++scene)
            rows += tree.rowCount(tree.index(scene, 0));
        benchmark::DoNotOptimize(rows);
    }
}

void SortLines(benchmark::State& state)
{
    LargeEditing& d = large();
    for (auto _ : state) {
        // A fresh copy for each iteration: sorting d.lines itself would hand every later run
        // sorted input and change the order other benchmarks index into.
        std::vector<ZNFilmedLine*> sorted = d.lines;
        // Reversed so that the sort does not start from the order in which the lines were made.
        // The copy and the reversal are part of the measured time.
        std::reverse(sorted.begin(), sorted.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const ZNFilmedLine* a, const ZNFilmedLine* b) { return a->order() < b->order(); });
        benchmark::DoNotOptimize(sorted.data());
    }
}

// The lines of the first 20 scenes, as base class pointers. Every element is a ZNFilmedLine, which
// the static_casts in the callers depend on.
std::vector<ManagedObject*> firstThousand(LargeEditing& d)
{
    return std::vector<ManagedObject*>(d.lines.begin(), d.lines.begin() + 1000);
}

void CopyAndRead1000(benchmark::State& state)
{
    LargeEditing& d = large();
    d.controller->selectScriptNodes(firstThousand(d));
    for (auto _ : state) {
        QVariantList dictionaries;
        for (ManagedObject* o : firstThousand(d))
            dictionaries.append(static_cast<ZNFilmedLine*>(o)->dictionaryRepresentationForCopy());
        const auto back = znDecodeFilmedLines(znEncodeFilmedLines(dictionaries));
        // An empty result means the bytes could not be read back; a different count means lines
        // were lost or added on the way.
        if (!back || back->size() != 1000)
            state.SkipWithError("round trip failed");
    }
}

void JsonOf1000(benchmark::State& state)
{
    LargeEditing& d = large();
    for (auto _ : state) {
        // The dictionaries are built here just as in CopyAndRead1000, so the two differ only in
        // how the list is written and read.
        QVariantList dictionaries;
        for (ManagedObject* o : firstThousand(d))
            dictionaries.append(static_cast<ZNFilmedLine*>(o)->dictionaryRepresentationForCopy());
        const QByteArray bytes =
            QJsonDocument(QJsonArray::fromVariantList(dictionaries)).toJson(QJsonDocument::Compact);
        const QVariantList back = QJsonDocument::fromJson(bytes).array().toVariantList();
        benchmark::DoNotOptimize(back.size());
    }
}

void DownArrowStep(benchmark::State& state)
{
    LargeEditing& d = large();
    d.controller->selectScriptNode(d.lines[5000]);
    int step = 0;
    for (auto _ : state) {
        if (++step % 40 == 0) {
            state.PauseTiming();
            d.controller->selectScriptNode(d.lines[5000]);
            state.ResumeTiming();
        }
        d.controller->selectNextLine();
    }
}

void Nudge20Lines(benchmark::State& state)
{
    LargeEditing& d = large();
    // The first 20 lines of the scene at index 120.
    d.controller->selectScriptNodes(std::vector<ManagedObject*>(d.lines.begin() + 6000, d.lines.begin() + 6020));
    bool back = false;
    for (auto _ : state) {
        d.controller->shiftSelectedLineTime(back);
        // Alternating directions lets each pair of nudges cancel out; in one direction the lines
        // would wander further with every iteration.
        back = !back;
    }
}

// Fixed counts keep the run short. An automatic count looks at timed work only and would repeat
// the untimed undo just as often.
BENCHMARK(Paste1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(MakeLinesBare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Paste1000RowsOverBareInTurns)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(FullRefresh)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FullRefreshModelCalls)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(TreeRearrange)->Unit(benchmark::kMillisecond);
BENCHMARK(SortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndRead1000)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonOf1000)->Unit(benchmark::kMillisecond);
BENCHMARK(DownArrowStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nudge20Lines)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
