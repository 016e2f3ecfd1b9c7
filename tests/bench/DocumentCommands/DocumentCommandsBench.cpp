// The document's commands over a large project (200 scenes of 50 lines: 10,000 filmed lines,
// one line selected), each beside the bare work it stands on:
//   ValidateEveryMenu / BarePredicates     every menu's validation, ≤ 2× the same predicates
//                                          called directly and ≤ 0.2 ms
//   KeyToCommand                           a key's validation and its command, ≤ 1 ms
//   ToolbarTick                            the toolbar's work for one clock tick, ≤ 1 ms
//   FrameRateConversion / PlainTimeLoop    23.976 → 25 fps, ≤ 2× setting the same times in one
//                                          undo group; ...WithoutEditor: the same project with no
//                                          script editor refreshing itself after the conversion

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "DocumentCommands/MainToolbar/ZNMainToolbarController.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNShellCommandDocument.h"
#include "InTurns.h"
#include "LargeProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace zn::bench {
namespace {

// A transport without a player: it never plays, and its position is a plain number that the
// benchmarks move themselves. What they measure is therefore the commands' work and not that of a
// media engine.
struct BenchTransport : ZNCommandTransport {
    bool isPlaying() const override { return false; }
    double currentTime() const override { return time; }
    bool canConfigureLoop() const override { return true; }
    bool canPlay() const override { return true; }
    void play() override { }
    void stop() override { }
    void seekToBegin() override { }
    void seekToEnd() override { }
    // Seeking stores the time as it is given, without holding it to the media's length, and
    // ignores the sender.
    void seekToTime(double t, const void*) override { time = t; }
    // One frame at 25 fps is 0.04 s; the step is fixed and does not follow the project's frame
    // rate.
    double prevFrameTime() const override { return time - 0.04; }
    double nextFrameTime() const override { return time + 0.04; }
    std::optional<double> mediaDuration() const override { return 7200.0; }
    bool isVideoWindowShown() const override { return false; }
    void toggleVideoWindow() override { }
    ZNTimeCode* timeCode() const override { return code.get(); }

    // 1:01:40, well inside the two hours of media. The value lives on in the shared project, so
    // each benchmark goes on from where the one before left it.
    double time = 3700.0;
    // The object ToolbarTick feeds with new times; timeCode() hands it out without giving up
    // ownership.
    std::unique_ptr<ZNTimeCode> code = std::make_unique<ZNTimeCode>();
};

// A document of the large project with its real script edit controller.
struct BenchDocument : ZNCommandDocument {
    // Keeps a reference to the document and builds the script commands on the controller; it owns
    // neither, so whoever makes it must keep the document alive longer.
    BenchDocument(Document& d, ZNScriptEditController& c) : document(d), script_(c) { }
    const void* notificationSender() const override { return document.notificationObject(); }
    bool isSaving() const override { return false; }
    bool canStartPlayback() const override { return true; }
    bool usingRemoteMediaFile() const override { return false; }
    ZNProject* project() const override { return document.project(); }
    ObjectContext* context() const override { return document.managedObjectContext(); }
    QString timeCodeText(double t) const override
    {
        // Formatted by the project's own timecode option, so a position moved by a frame costs a
        // newly made text.
        return document.project()->timeCodeOption()->timeCodeStringFromTimeInterval(t);
    }
    float frameRate() const override { return document.project()->timeCodeOption()->frameRate(); }
    ZNCommandTransport* transport() override { return &transport_; }
    ZNCommandScript* script() override { return &script_; }
    // No timeline and no cloud here: whatever asks for either gets null, and their work is not
    // part of any figure.
    ZNCommandTimeline* timeline() override { return nullptr; }
    ZNCommandCloud* cloud() override { return nullptr; }
    ZNAutoSaveManager* snapshots() const override { return document.autoSaveManager(); }
    void saveSnapshotWithName(const QString& name) override { document.saveSnapshotWithName(name); }
    bool isHighPerformanceModeEnabled() const override { return false; }
    void setHighPerformanceModeEnabled(bool) override { }
    QWidget* window() const override { return nullptr; }
    void setPlaybackRate(float) override { }
    void focusTimeCodeEntry() override { }
    void revealInFileManager(const QString&) override { }

    Document& document;
    // Held by value, as is the transport; script() and transport() return pointers into this
    // object, valid only as long as it lives.
    ZNScriptEditCommands script_;
    BenchTransport transport_;
};

// Every action of the menus, with its tag.
const std::vector<std::pair<QString, int>>& menuActions()
{
    // Built once, on the first call, and handed out by reference afterwards, so that later passes
    // over the menus do not pay for making the strings.
    static const std::vector<std::pair<QString, int>> actions = [] {
        std::vector<std::pair<QString, int>> a;
        for (const char* name : {"saveDocument:",
                                 "saveDocumentAs:",
                                 "advancedPaste:",
                                 "addLine:",
                                 "addScene:",
                                 "deleteSelectedNode:",
                                 "selectPrevLine:",
                                 "selectNextLine:",
                                 "selectPreviousScene:",
                                 "selectNextScene:",
                                 "selectPrevLineOfSelectedCharacter:",
                                 "selectNextLineOfSelectedCharacter:",
                                 "spotLineStart:",
                                 "spotLineEnd:",
                                 "resetWordTimesByWordLength:",
                                 "resetWordTimesEvenly:",
                                 "adjustDurationNotToOverlap:",
                                 "adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes",
                                 "splitScene:",
                                 "splitSceneFromCurrentTime:",
                                 "mergeScenes:",
                                 "splitLine:",
                                 "mergeSelectedLine:",
                                 "timelineZoomIn:",
                                 "timelineZoomOut:",
                                 "handlePlayStopMenuItem:",
                                 "playSelectedLines:",
                                 "requestRecord:",
                                 "toggleSelectedLinesPlaybackLooping:",
                                 "playbackRateSubMenuItem",
                                 "playbackSubMenuItem",
                                 "didClickGotoTimecode:",
                                 "locateToStart:",
                                 "locateToEnd:",
                                 "addMarkerFromMainMenu:",
                                 "selectPreviousMarker:",
                                 "selectNextMarker:",
                                 "showMarkerNavigator:",
                                 "increaseScrollSpeed:",
                                 "decreaseScrollSpeed:",
                                 "configureForSingleLineHighlightMode:",
                                 "timelineResetTrackHeights:",
                                 "saveSnapshot",
                                 "openSnapshotDir:",
                                 "removeSnapshotsOfProject:",
                                 "mergeSubProject:",
                                 "fpsChange23_976To25:",
                                 "toggleHighPerformanceMode:",
                                 "showRecordingSheet:",
                                 "cloudPushProject:",
                                 "resetCloudVersion:",
                                 "resetAllUUIDs:",
                                 "resetAllCloudData:"})
            a.emplace_back(QString::fromLatin1(name), 0);
        // Four items share one action and differ only by their tag, 0 to 3; a lookup by name alone
        // cannot tell them apart.
        for (int i = 0; i < 4; ++i)
            a.emplace_back(QStringLiteral("handlePlaybackRateChange:"), i);
        // 29 overlay items, again under one action. BarePredicates reads the overlay setting 29
        // times to match, so its loop must follow any change to this list.
        for (int tag : {1001, 1002, 1003, 1004, 1005, 1011, 1012, 1013, 1021, 1022, 1023, 1031, 1032, 1033, 1034,
                        1041, 1042, 1043, 1051, 1052, 1053, 1061, 1062, 1071, 1072, 1073, 1081, 1082, 1083})
            a.emplace_back(QStringLiteral("didClickOverlayMenuItem:"), tag);
        return a;
    }();
    return actions;
}

// The large project with everything the commands need around it. The order of the members matters:
// the settings file lies in dir, the document uses the settings, and the controller and the
// commands use the document. Destruction runs the other way, so the commands go first and the
// folder last.
struct Large {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::unique_ptr<ZNScriptEditController> controller;
    // Not owned: it points at the document that commands holds, and lets the benchmarks reach the
    // transport.
    BenchDocument* doc = nullptr;
    std::unique_ptr<ZNDocumentCommands> commands;
    // Plain pointers to the context's objects in script order, taken once; they hold only while no
    // benchmark deletes a line.
    std::vector<ZNFilmedLine*> lines;

    explicit Large(bool withEditor = true)
    {
        ObjectContext* c = document.managedObjectContext();
        // Building the project is not to be undone. If it stayed on the stack, the undo that
        // follows each conversion would have more behind it than the conversion alone.
        c->undoManager()->disableUndoRegistration();
        buildLargeProject(*c, {QStringLiteral("en")});
        document.windowControllerDidLoadNib();
        // Lets events queued by the building run while undo registration is still off and before
        // anything is timed.
        QCoreApplication::processEvents();
        c->undoManager()->enableUndoRegistration();
        // An empty stack is the starting point that every undo and removeAllActions pair below
        // comes back to.
        c->undoManager()->removeAllActions();
        controller = std::make_unique<ZNScriptEditController>(document, defaults);
        lines = document.project()->sortedFilmedLinesWithoutFiltering();
        // With 50 lines to a scene, index 5000 is the first line of the scene at index 100, in the
        // middle of the script, so there are lines and scenes on both sides to select.
        controller->selectScriptNode(lines[5000]);
        // Made before the controller may be dropped, because its constructor takes a reference to
        // it.
        auto owned = std::make_unique<BenchDocument>(document, *controller);
        if (!withEditor)
            controller.reset(); // its observers go with it; the bench uses no predicate
        // Taken before the move; afterwards owned is empty and the commands hold the object.
        doc = owned.get();
        commands = std::make_unique<ZNDocumentCommands>(std::move(owned), &defaults);
    }
};

// One project for nearly all the benchmarks, built on the first call. They call it ahead of their
// loops, so building is not timed, but what one leaves changed the next one finds: hence the undo
// after every conversion.
Large& large()
{
    static Large l;
    return l;
}

// One iteration asks all 86 entries: 53 plain actions, 4 playback rates and 29 overlay items. The
// 0.2 ms limit is for that whole pass, which leaves about 2.3 µs for an item.
void ValidateEveryMenu(benchmark::State& state)
{
    Large& l = large();
    for (auto _ : state) {
        l.doc->transport_.time += 0.04; // a new timecode text each time, as while stepping
        for (const auto& [action, tag] : menuActions())
            benchmark::DoNotOptimize(l.commands->validate(action, tag));
    }
}
BENCHMARK(ValidateEveryMenu)->Unit(benchmark::kMicrosecond);

// The same work done directly: each menu item's command found by its name in a plain table; the
// menus keep the answers that follow the selection and the edits between askings (nothing
// changes between these), so those are asked once and read back each time; the clipboard's and
// the play head's answers, the timecode text of the titles and the overlay marks are asked
// afresh, as the menus ask them.
void BarePredicates(benchmark::State& state)
{
    Large& l = large();
    QHash<QString, int> byName;
    // Entries with the same action overwrite one another, so the table holds 55 names with the
    // last tag of each, such as 3 for the playback rates. The loop still looks up all 86 and only
    // checks that the name is there.
    for (const auto& [action, tag] : menuActions())
        byName.insert(action, tag);
    // Needs the controller, so this works with large() but not with a project made without the
    // editor.
    ZNScriptEditController& c = *l.controller;
    ZNProjectSetting* setting = l.document.project()->currentSetting();
    QString nextTitle, prevTitle;
    // Asked ahead of the loop, so their cost is not in the figure. The last two also fill in the
    // titles that the loop copies.
    const std::vector<bool> kept = {c.canAddLine(),
                                    c.canDeleteSelectedNodes(),
                                    c.canSelectPrevLine(),
                                    c.canSelectNextLine(),
                                    c.canSelectPrevScene(),
                                    c.canSelectNextScene(),
                                    c.canSpotLineStart(),
                                    c.canSpotLineEnd(),
                                    c.onlyFilmedLinesSelected(),
                                    c.onlyOneFilmedLineSelected(),
                                    c.canSplitScene(),
                                    c.canMergeScenes(),
                                    c.canMergeSelectedLine(),
                                    c.currentlySelectedFilmedLine() != nullptr,
                                    c.canSelectPrevLineOfSelectedCharacter(&prevTitle),
                                    c.canSelectNextLineOfSelectedCharacter(&nextTitle)};
    for (auto _ : state) {
        l.doc->transport_.time += 0.04;
        int found = 0;
        // -1 stands for a name not found; every tag is 0 or more, so found comes to 86.
        for (const auto& [action, tag] : menuActions())
            found += byName.value(action, -1) >= 0 ? 1 : 0;
        benchmark::DoNotOptimize(found);
        // Each query is asked, whatever the one before answered.
        const bool paste = c.canPaste();
        const bool advanced = c.canDoAdvancedPaste();
        const bool split = c.canSplitSceneFromCurrentTime();
        bool any = paste || advanced || split;
        // Goes through all the answers even when any is already true, as each menu item reads its
        // own.
        for (const bool answer : kept)
            any = any || answer;
        // Both titles are assigned, one after the other, since two menu items each take theirs.
        QString title = prevTitle;
        title = nextTitle;
        benchmark::DoNotOptimize(any);
        benchmark::DoNotOptimize(title);
        benchmark::DoNotOptimize(l.doc->timeCodeText(l.doc->transport_.time));
        for (int i = 0; i < 29; ++i)
            benchmark::DoNotOptimize(setting->value(QStringLiteral("videoStreamerLineMode")));
    }
}
BENCHMARK(BarePredicates)->Unit(benchmark::kMicrosecond);

// Steps to the next line and back in turn, so the selection stays around the middle however many
// iterations run; stepping one way only would reach the end of the script, where the command is no
// longer enabled and nothing would be left to time.
void KeyToCommand(benchmark::State& state)
{
    Large& l = large();
    bool forward = true;
    for (auto _ : state) {
        const QString action = forward ? QStringLiteral("selectNextLine:") : QStringLiteral("selectPrevLine:");
        // Validation first and the command only if it is enabled, as for a pressed key; both fall
        // inside the timing.
        if (l.commands->validate(action).enabled)
            l.commands->perform(action);
        forward = !forward;
    }
}
BENCHMARK(KeyToCommand)->Unit(benchmark::kMicrosecond);

// The loop never calls the toolbar: it only gives the transport's timecode a new time, and the
// toolbar's share is what it does in answer to that.
void ToolbarTick(benchmark::State& state)
{
    Large& l = large();
    ZNMainToolbarController toolbar(&l.defaults);
    // Connects the toolbar to the shared commands before the first tick, so that it follows the
    // same timecode object the loop updates.
    toolbar.setCommands(l.commands.get());
    const std::shared_ptr<ZNTimeCodeOption> option = l.document.project()->timeCodeOption();
    double t = 3600.0;
    for (auto _ : state) {
        // A clock of 60 ticks a second. At 25 fps a frame lasts 2.4 ticks, so more than half the
        // ticks fall in the same frame as the one before; the figure is a mean of ticks with and
        // without a new frame.
        t += 1.0 / 60.0;
        l.doc->transport_.code->updateFromTime(option, t);
    }
}
BENCHMARK(ToolbarTick)->Unit(benchmark::kMicrosecond);

// Times the conversion alone; putting the project back happens with the clock stopped.
void FrameRateConversion(benchmark::State& state)
{
    Large& l = large();
    UndoManager* undo = l.document.managedObjectContext()->undoManager();
    for (auto _ : state) {
        l.commands->convertFrameRate23_976To25();
        state.PauseTiming();
        // One undo takes back the whole conversion, which therefore has to be a single undo group.
        // Without it the times would shrink again in each iteration: 100 s to 95.904 s, then to
        // about 91.98 s.
        undo->undo();
        // The undo leaves its counterpart for redo; dropping it keeps the stack from growing and
        // makes each iteration start alike.
        undo->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(FrameRateConversion)->Unit(benchmark::kMillisecond)->Iterations(5);

void FrameRateConversionWithoutEditor(benchmark::State& state)
{
    // A project of its own, since the shared one has its editor attached. It is static, so
    // repeated runs do not build it again. The difference from FrameRateConversion is what the
    // editor's refreshing costs.
    static Large l(false);
    UndoManager* undo = l.document.managedObjectContext()->undoManager();
    for (auto _ : state) {
        l.commands->convertFrameRate23_976To25();
        state.PauseTiming();
        undo->undo();
        undo->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(FrameRateConversionWithoutEditor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The measure for the conversion: the same number of lines given new times in one undo group, with
// no command, no frame arithmetic and no reading of the script order.
void PlainTimeLoop(benchmark::State& state)
{
    Large& l = large();
    ObjectContext* c = l.document.managedObjectContext();
    UndoManager* undo = c->undoManager();
    for (auto _ : state) {
        undo->beginUndoGrouping();
        for (ZNFilmedLine* line : l.lines) {
            // 23.976 / 25 = 0.95904. Frame 2400 lies at 100.1 s at the old rate and at 96 s at the
            // new one, so a frame keeps its number while its time moves.
            const double s = line->startTime() * 0.95904;
            line->setStartTime(s);
            // The same duration for every line: it is here for the cost of setting it, not for its
            // value.
            line->setDurationTime(2.4);
        }
        // Before the group is closed, so that what the context records for these changes belongs
        // to the same group and one undo brings all the lines back.
        c->processPendingChanges();
        undo->endUndoGrouping();
        state.PauseTiming();
        undo->undo();
        undo->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(PlainTimeLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

// The conversion and the plain loop taken in turns, each timed on the thread's CPU clock, so that
// the machine's load falls on both alike; the counter "ratio" is the median of the conversion
// over the median of the loop.

void ConversionOverPlainLoopInTurns(benchmark::State& state)
{
    Large& l = large();
    ObjectContext* c = l.document.managedObjectContext();
    UndoManager* undo = c->undoManager();
    // One sample in seconds for each iteration; the counters come from these, while the
    // benchmark's own time covers both halves together.
    std::vector<double> conversion, plain;
    // Puts the times back after either half, so both start from the same project. Running the
    // queued events here keeps the work one half leaves behind out of the other's sample.
    auto restore = [&] {
        undo->undo();
        undo->removeAllActions();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        double t0 = threadSeconds();
        l.commands->convertFrameRate23_976To25();
        conversion.push_back(threadSeconds() - t0);
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        t0 = threadSeconds();
        // From here to endUndoGrouping the steps are those of PlainTimeLoop and have to stay the
        // same as there for the ratio to mean the same.
        undo->beginUndoGrouping();
        for (ZNFilmedLine* line : l.lines) {
            line->setStartTime(line->startTime() * 0.95904);
            line->setDurationTime(2.4);
        }
        c->processPendingChanges();
        undo->endUndoGrouping();
        plain.push_back(threadSeconds() - t0);
        state.PauseTiming();
        restore();
        state.ResumeTiming();
    }
    state.counters["conversion_ms"] = median(conversion) * 1e3;
    state.counters["plain_ms"] = median(plain) * 1e3;
    // Medians, so that a single slow iteration does not move it: 12 ms against 8 ms gives 1.5,
    // within the limit of 2.
    state.counters["ratio"] = median(conversion) / median(plain);
}
BENCHMARK(ConversionOverPlainLoopInTurns)->Unit(benchmark::kMillisecond)->Iterations(15);

// What the conversion reads before it moves anything: the lines in script order and the frame
// numbers their times show.
void ReadFrames(benchmark::State& state)
{
    Large& l = large();
    const std::shared_ptr<ZNTimeCodeOption> shown = l.document.project()->timeCodeOption();
    for (auto _ : state) {
        l.lines.front()->setStartTime(l.lines.front()->startTime()); // the order is read afresh
        // 64 bits, since 10,000 frame numbers of around 250,000 would already add up to more than
        // 32 bits hold. The sum is there only to keep the reads from being dropped.
        std::int64_t sum = 0;
        for (ZNFilmedLine* line : l.document.project()->sortedFilmedLinesWithoutFiltering()) {
            // Used without a check, so every line of the project must have a spoken line in the
            // default language.
            const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            sum += shown->convertTimeToGetTimecode(spoken->startTime()).frames;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ReadFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // Before the QApplication, which reads it when it is constructed; the benchmarks then run on a
    // machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and the event loop need it, so it is made before any benchmark can call large(). It
    // takes Qt's own options out of the arguments, and the benchmark library then reads what
    // remains.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
