// A find keystroke over 10,000 lines against a plain contains loop over their texts, a paste
// preview rebuild (1,000 rows over a 500-line scene), and a split-sheet drag recolour.

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"
#include "ScriptEditor/LineSplit/ZNTextSplitPointSelectionView.h"
#include "ScriptEditor/Paste/ZNAdvancedPastePreview.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

const QString kText = QStringLiteral("We have to go now before the tide turns again");

// Lines of the same text, 3 s apart, each with an English spoken line and its words.
struct Project {
    explicit Project(int lines)
    {
        project = context.insert<ZNProject>();
        english = context.insert<ZNLanguage>();
        english->setCode(QStringLiteral("en"));
        english->setName(QStringLiteral("English"));
        english->setIsDefault(true);
        scene = context.insert<ZNScene>();
        scene->setProject(project);
        scene->setStart(0.0);
        const QStringList words = kText.split(u' ');
        for (int l = 0; l < lines; ++l) {
            auto* line = context.insert<ZNFilmedLine>();
            line->setProject(project);
            line->setParent(scene);
            line->setStart(3.0 * l);
            auto* spoken = context.insert<ZNSpokenLine>();
            spoken->setProject(project);
            spoken->setParent(line);
            spoken->setLanguage(english);
            // The line's number ends its text, so no two lines read the same. The number gets no
            // word object of its own: only the ten words of kText do.
            spoken->setName(QStringLiteral("%1 %2").arg(kText).arg(l));
            spoken->setStartOffset(0.0);
            spoken->setDuration(2.5);
            // Offset of the word's first character in the text. Each step adds the word's length
            // and one for the space: "We" is at 0, "have" at 3, "to" at 8.
            qint64 location = 0;
            for (qsizetype w = 0; w < words.size(); ++w) {
                auto* word = context.insert<ZNWord>();
                word->setSpokenLine(spoken);
                word->setName(words[w]);
                word->setLocation(location);
                word->setLength(words[w].size());
                // Start and duration are fractions of the whole, shared evenly among the words:
                // with ten words, the one at index 3 starts at 0.3 and takes 0.1.
                word->setNormalStart(double(w) / double(words.size()));
                word->setNormalDuration(1.0 / double(words.size()));
                location += words[w].size() + 1;
            }
            filmed.push_back(line);
        }
        // Settles the inserts here, so that the first measured pass does not have to deal with
        // them.
        context.processPendingChanges();
    }
    // The pointers below are to objects inserted into this context, so they must not be used once
    // the Project is gone.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNLanguage* english = nullptr;
    ZNScene* scene = nullptr;
    std::vector<ZNFilmedLine*> filmed;
};

// The project is declared before the window so that it outlives it. Building both and the call to
// prepare stay outside the loop, which leaves only the change of search text in the time.
void FindKeystroke(benchmark::State& state)
{
    Project p(10000);
    ZNTextSearchWindowController window;
    window.setZnDocument(&p, &p.context, nullptr);
    window.prepare();
    int i = 0;
    for (auto _ : state)
        window.setSearchText((i++ % 2) ? QStringLiteral("tide 99") : QStringLiteral("tide 9"));
}
BENCHMARK(FindKeystroke)->Unit(benchmark::kMillisecond);

// Same project size and same two alternating searches as FindKeystroke, so that the two times
// compare like with like.
void PlainContainsLoop(benchmark::State& state)
{
    Project p(10000);
    int i = 0;
    for (auto _ : state) {
        const QString search = (i++ % 2) ? QStringLiteral("tide 99") : QStringLiteral("tide 9");
        int found = 0;
        for (const ZNFilmedLine* line : p.filmed)
            found += line->scriptText().contains(search, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(PlainContainsLoop)->Unit(benchmark::kMillisecond);

void PastePreviewRebuild(benchmark::State& state)
{
    Project p(500);
    ZNAdvancedPastePreview preview;
    preview.visibleLines = ZNAdvancedPastePreview::visibleLinesOf(p.scene);
    preview.languages = {p.english};
    preview.pastingTime = 600.0;
    preview.defaultCharacterName = QStringLiteral("No Name");
    for (int i = 0; i < 1000; ++i)
        preview.data << QStringList{QStringLiteral("Anna"),
                                    QStringLiteral("Pasted dialogue number %1, quite long.").arg(i)};
    int i = 0;
    for (auto _ : state) {
        preview.replacingMode = (i++ % 2) != 0; // an option change
        benchmark::DoNotOptimize(preview.buildTableData());
    }
}
BENCHMARK(PastePreviewRebuild)->Unit(benchmark::kMillisecond);

void SplitDragRecolour(benchmark::State& state)
{
    Project p(1);
    ZNSpokenLine* line = p.filmed.front()->currentlyDefaultSpokenLine();
    ZNLineSplitOption option(line, 2, false);
    ZNTextSplitPointSelectionView view;
    // The view is never shown, so it gets its size here. This has to come before the canvas is
    // made from that size and before the glyph boxes are read.
    view.resize(600, 200);
    view.setSplitOption(&option);
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    const std::vector<QRectF>& boxes = view.glyphBounds();
    // The centres are copied out before the loop, so the pointer positions stay fixed while the
    // view changes. The text must yield at least 21 boxes for index 20 to exist.
    const QPointF points[2] = {boxes[3].center(), boxes[20].center()};
    int i = 0;
    for (auto _ : state) {
        const QPointF at = points[i++ % 2];
        // A drag has no button changing at the move itself but the left one held down, hence
        // NoButton followed by LeftButton.
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent runs the handler before it returns, so the render below already paints the new
        // split. Both are part of the time.
        QCoreApplication::sendEvent(&view, &move);
        view.render(&canvas);
    }
}
BENCHMARK(SplitDragRecolour)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin. Offscreen lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
