// The column-picked export sheet on the 10,000-line project in three languages (27 columns):
// its preview scrolled a page at a time, each frame painted as the screen would get it.
//
//   ColumnExportPreviewScroll: one page of scrolling and the viewport painted. Target: <= 8 ms
//     a frame. "prepare_ms": the sheet reading the project's languages, characters and lines.

#include "LargeProject.h"

#include "Document/Document.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace zn::bench {
namespace {

struct ExportSheet {
    UserDefaults defaults;
    Document document{&defaults};
    std::unique_ptr<ZNAdvancedGenericExportWindowController> sheet;
    double prepareMs = 0;

    explicit ExportSheet(const QDir& dir) : defaults(dir.filePath(QStringLiteral("defaults.ini")))
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ObjectContext& context = *document.managedObjectContext();
        buildLargeProject(context, {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")});
        readyAsIfOpened(context);
        document.findOrCreateProject();
        sheet = std::make_unique<ZNAdvancedGenericExportWindowController>();
        sheet->setZnDocument(&document);
        sheet->setUserDefaults(&defaults);
        sheet->setPresetFolder(dir.filePath(QStringLiteral("presets")));
        sheet->resize(1280, 800);
        QElapsedTimer timer;
        timer.start();
        sheet->prepare();
        prepareMs = double(timer.nsecsElapsed()) / 1e6;
        sheet->show();
        QCoreApplication::processEvents();
    }
};

ExportSheet& exportSheet()
{
    static QTemporaryDir dir;
    // Kept to the process's end: its widgets and observers cannot outlive the application
    // object and the notification centre, which exit handlers may destroy first.
    static ExportSheet& sheet = *new ExportSheet(QDir(dir.path()));
    return sheet;
}

void BM_ColumnExportPreviewScroll(benchmark::State& state)
{
    ExportSheet& s = exportSheet();
    QTableView* table = s.sheet->previewTable();
    QScrollBar* bar = table->verticalScrollBar();
    QImage image(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int page = 0;
    for (auto _ : state) {
        bar->setValue((++page * bar->pageStep()) % std::max(1, bar->maximum()));
        table->viewport()->render(&image);
    }
    state.counters["rows"] = table->model()->rowCount();
    state.counters["columns"] = table->model()->columnCount();
    state.counters["prepare_ms"] = s.prepareMs;
}

BENCHMARK(BM_ColumnExportPreviewScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace
} // namespace zn::bench
