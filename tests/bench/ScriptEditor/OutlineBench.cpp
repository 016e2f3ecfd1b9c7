// The script outline and the character editor on a large project (200 scenes of 50 lines:
// 10,000 filmed lines), each beside the bare work it stands on, in one run:
//   OpenAllExpanded                          the outline on the project, every scene open, ≤ 300 ms
//   PaintScrolling                           a 1280 × 800 outline drawn a page further, ≤ 4 ms a frame
//   MultiLineHeights / PlainLayoutHeights    multi-line row heights, ≤ 1.3× a QTextLayout loop
//   Keystroke                                a typed text committed into a line, ≤ 8 ms
//   ApplyFilter / PlainFilterFlags           filtering to one character, ≤ 3× the flags alone, ≤ 100 ms;
//                                            FilterFlagsRead: the filter changed and every line's
//                                            flag read, where the lines work their flags out

#include "CharacterEditor/ZNCharacterEditorViewController.h"
#include "Document/Document.h"
#include "MainWindow/ZNOutlineView.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <set>

namespace zn::bench {
namespace {

// Builds one project of 200 scenes with 50 lines each and times the outline and the character
// editor on it. The project is made on the first call to large() and then shared, so what one
// benchmark leaves in the document or the defaults is what the next one finds. Each benchmark does
// its setup before its loop, and where a plain counterpart exists it walks the same lines. The
// application object must exist before the project is built, which holds because main creates it
// before running anything.
struct LargeOutline {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::unique_ptr<ZNScriptEditController> controller;
    std::vector<ZNFilmedLine*> lines;
    std::vector<ZNCharacter*> cast;

    LargeOutline()
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.windowControllerDidLoadNib();
        QCoreApplication::processEvents();
        ObjectContext* c = document.managedObjectContext();
        // Undo registration stays off while the project is filled, so the 10,000 lines leave
        // nothing on the undo stack.
        c->undoManager()->disableUndoRegistration();
        const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(c);
        for (int i = 0; i < 40; ++i)
            cast.push_back(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("CHARACTER %1").arg(i), c));
        // Lines start 3 s apart and last 2.5 s, which leaves a gap of 0.5 s. The first starts at
        // 3600 and the last at 3600 + 9,999 × 3 = 33,597.
        double t = 3600.0;
        for (int s = 0; s < 200; ++s) {
            auto* scene = c->insert<ZNScene>();
            scene->setProject(document.project());
            scene->setName(QStringLiteral("Scene %1").arg(s + 1));
            scene->setStart(t);
            for (int l = 0; l < 50; ++l) {
                // The sum s + l shifts the cast by one in each scene: scene 0 opens with cast[0],
                // scene 1 with cast[1]. Over 200 scenes each of the 40 characters gets 250 lines.
                ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
                    cast[std::size_t((s + l) % 40)], scene, t, QStringLiteral("Line"));
                line->updateSpokenLinesWithLanguageList(languages);
                line->setScriptText(QStringLiteral("We have to go **now** before the tide turns again, %1").arg(l));
                line->setDuration(2.5);
                lines.push_back(line);
                t += 3.0;
            }
        }
        // Pending changes are processed while undo is still off; after the next line, whatever
        // they register could land on the undo stack.
        c->processPendingChanges();
        c->undoManager()->enableUndoRegistration();
        controller = std::make_unique<ZNScriptEditController>(document, defaults);
        QCoreApplication::processEvents();
    }
    ~LargeOutline()
    {
        // The controller was built on the document, so it goes first. Left to member destruction,
        // it would still be alive during close().
        controller.reset();
        document.close();
    }
};

LargeOutline& large()
{
    // Built once, on the first call. Callers fetch it before their timed loop, so its construction
    // is not measured.
    static LargeOutline project;
    return project;
}

std::unique_ptr<ZNScriptEditorViewController> openOutline(LargeOutline& p, bool expand)
{
    auto view = std::make_unique<ZNScriptEditorViewController>(p.defaults);
    view->view()->resize(1280, 800 + 120);
    view->setScriptEditController(p.controller.get());
    // Scenes can be expanded only once the controller has brought them into the view, so this
    // comes last.
    if (expand)
        view->expandAllScenes();
    return view;
}

void OpenAllExpanded(benchmark::State& state)
{
    LargeOutline& p = large();
    for (auto _ : state) {
        std::unique_ptr<ZNScriptEditorViewController> view = openOutline(p, true);
        // Qt puts off item layout until it is needed, and this view is not shown; the direct call
        // brings the layout into the measured time. The view's destruction at the end of the
        // iteration is measured too.
        view->outline()->doItemsLayout();
        benchmark::DoNotOptimize(view->outline()->viewport());
    }
}
BENCHMARK(OpenAllExpanded)->Unit(benchmark::kMillisecond);

void PaintScrolling(benchmark::State& state)
{
    LargeOutline& p = large();
    std::unique_ptr<ZNScriptEditorViewController> view = openOutline(p, true);
    QWidget* viewport = view->outline()->viewport();
    QImage canvas(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->outline()->verticalScrollBar();
    for (auto _ : state) {
        // Goes back to the top when a whole further page would pass the end. With a maximum of
        // 1000 and a page of 300 the positions are 0, 300, 600, 900, then 0 again.
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        // Rendering into an image paints at once, without a visible window or a paint event from
        // the event loop.
        viewport->render(&canvas);
    }
}
BENCHMARK(PaintScrolling)->Unit(benchmark::kMillisecond);

void MultiLineHeights(benchmark::State& state)
{
    LargeOutline& p = large();
    // Set before the view is opened, so the view starts with multi-line rows. The defaults are
    // shared, hence the reset after the loop.
    p.defaults.setBool(kZNShowMultipleLineScriptKey, true);
    std::unique_ptr<ZNScriptEditorViewController> view = openOutline(p, false);
    for (auto _ : state) {
        double total = 0.0;
        for (ZNFilmedLine* line : p.lines)
            total += view->delegate()->rowHeight(line);
        benchmark::DoNotOptimize(total);
    }
    p.defaults.setBool(kZNShowMultipleLineScriptKey, false);
}
BENCHMARK(MultiLineHeights)->Unit(benchmark::kMillisecond);

void PlainLayoutHeights(benchmark::State& state)
{
    LargeOutline& p = large();
    const QFont font = QApplication::font();
    std::vector<ZNStyledText> texts;
    // The texts are collected before timing, so the loop measures layout work and not the model.
    for (ZNFilmedLine* line : p.lines)
        texts.push_back(line->visibleText());
    for (auto _ : state) {
        double total = 0.0;
        for (const ZNStyledText& text : texts) {
            QTextLayout layout(text.string(), font);
            layout.setFormats(text.textLayoutFormats());
            layout.beginLayout();
            // createLine() returns an invalid line once the text is used up, which ends the loop.
            // The width has to be set on each line before the next is created, because it decides
            // where the text breaks.
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(263.0);
                total += l.height();
            }
            layout.endLayout();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(PlainLayoutHeights)->Unit(benchmark::kMillisecond);

void Keystroke(benchmark::State& state)
{
    LargeOutline& p = large();
    std::unique_ptr<ZNScriptEditorViewController> view = openOutline(p, true);
    ZNFilmedLine* line = p.lines[5000];
    int i = 0;
    for (auto _ : state) {
        // The running number makes each text differ from the last, so no commit repeats the text
        // already in the line.
        view->commitText(line, QStringLiteral("Typed text number %1").arg(i++), false);
        // Work that the commit leaves in the event queue runs here and counts as part of the
        // keystroke.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(Keystroke)->Unit(benchmark::kMillisecond);

void ApplyFilter(benchmark::State& state)
{
    LargeOutline& p = large();
    ZNCharacterEditorViewController editor(p.defaults);
    editor.view();
    editor.setScriptEditController(p.controller.get());
    for (auto _ : state) {
        // One iteration covers two changes, filtering and clearing, and leaves the shared project
        // unfiltered for the next benchmark.
        editor.filterWithSelectedCharacters({p.cast[3]});
        editor.clearCharacterFilter();
    }
}
BENCHMARK(ApplyFilter)->Unit(benchmark::kMillisecond);

void PlainFilterFlags(benchmark::State& state)
{
    LargeOutline& p = large();
    for (auto _ : state) {
        // Filtering and clearing: the flag of every line, twice.
        int in = 0;
        // Pass 0 counts the 250 lines of cast[3] and pass 1 counts all 10,000, so the sum is
        // 10,250.
        for (int pass = 0; pass < 2; ++pass)
            for (ZNFilmedLine* line : p.lines)
                in += (pass == 1 || line->character() == p.cast[3]) ? 1 : 0;
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(PlainFilterFlags)->Unit(benchmark::kMillisecond);

// Where the lines' flags are worked out now: each change of the filter, filtering and clearing,
// followed by every line's flag read, as the outline and the timeline read the lines they show.
void FilterFlagsRead(benchmark::State& state)
{
    LargeOutline& p = large();
    ZNProject* project = p.document.project();
    const auto sorted = project->sortedCharactersForFilter();
    // The filter takes positions in the sorted character list, not characters, so the position is
    // looked up once, before timing.
    const auto at = std::find(sorted.begin(), sorted.end(), p.cast[3]) - sorted.begin();
    for (auto _ : state) {
        int in = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // A set holding one position filters to that character; no set at all lifts the
            // filter. Ending on the second pass leaves the project unfiltered.
            project->setIndexesOfFilteredCharacters(pass == 0 ? std::optional<std::set<qsizetype>>({qsizetype(at)})
                                                              : std::nullopt);
            for (ZNFilmedLine* line : p.lines)
                in += line->passesCharacterFilter() ? 1 : 0;
        }
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(FilterFlagsRead)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // must be set before that. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
