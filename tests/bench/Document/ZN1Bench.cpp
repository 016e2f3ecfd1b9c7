// First-generation projects: how much of a large file recognition reads, and how long the
// migration of 10,000 lines with 150,000 words takes, side by side with the project-data JSON
// import of the same content (ImportSameContentAsJSON; target: migration <= 1.0x of it).

#include "Document/Document.h"
#include "Document/ZN1Migrator.h"
#include "Document/ZNDataImportFromJSONTask.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "BenchTasks.h"
#include "Support/ZN1TestWriter.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// Bytes this process has read so far (the kernel's count of read calls).
qint64 bytesRead()
{
    // The kernel's rchar line counts bytes handed over by read calls, whether they came from the
    // disk or the page cache; reads through a memory mapping would not show in it.
    QFile io(QStringLiteral("/proc/self/io"));
    // Without this file both samples are 0, so the counter shows 0 instead of failing the
    // benchmark.
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // "rchar:" is six characters long, so mid(6) leaves the number with its leading space,
        // which trimmed() takes off.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// Builds a file with a real first-generation beginning and a length of 1 GiB, then asks only
// whether it is such a project. A recogniser that read the whole file would show about
// 1,073,741,824 in bytes_read; one that looks at the beginning shows a tiny part of that.
void BM_RecogniseOneGigabyteFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.znproj"));
    {
        // The inner scope closes the file, and so flushes it, before recognition opens it by path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        test::ZN1File f;
        f.version = 8;
        file.write(test::writeZN1(f));
        file.resize(qint64(1) << 30); // sparse: the rest reads as zeros
    }
    qint64 read = 0;
    for (auto _ : state) {
        // Sampling reads /proc/self/io through read calls too, so the difference also holds the
        // few bytes of the first sample's own reading.
        const qint64 before = bytesRead();
        benchmark::DoNotOptimize(ZN1Migrator::isZarnel1ProjectWithContentsOfURL(path));
        read = bytesRead() - before;
    }
    // The figure of the last iteration, not a sum or a mean: read is overwritten each time round.
    state.counters["bytes_read"] = double(read);
}
BENCHMARK(BM_RecogniseOneGigabyteFile)->Unit(benchmark::kMicrosecond);

// Makes the one QGuiApplication of the process on the first call; later calls find it made. Both
// timed benchmarks call it before building their content, so either can run alone or first.
void ensureApplication()
{
    // Character colours need the font and colour machinery of a GUI application.
    static int argc = 1;
    // Static like argc, because QGuiApplication keeps referring to both for as long as it lives.
    static char name[] = "ZN1Bench";
    static char* argv[] = {name, nullptr};
    // Set before the application is constructed, since Qt picks its platform plugin there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// 200 scenes x 50 lines = 10,000 lines, and x 15 words = 150,000 words. Both benchmarks build from
// these three numbers, so a change here keeps them comparable.
constexpr int kScenes = 200;
constexpr int kLinesPerScene = 50;
constexpr int kWordsPerLine = 15;

// Fifteen times "word" with single spaces, 74 characters. Word w starts at character w * 5 and is
// 4 long, and the word tables of both benchmarks rely on that.
QString lineText()
{
    QStringList words;
    for (int w = 0; w < kWordsPerLine; ++w)
        words << QStringLiteral("word");
    return words.join(u' ');
}

// Writes one old project file before the timing, then migrates it afresh in each iteration.
void BM_MigrateTenThousandLines(benchmark::State& state)
{
    ensureApplication();
    test::ZN1File f;
    f.version = 8;
    f.characters = {{QStringLiteral("ANNA"), {1, 0, 0, 1}, true}, {QStringLiteral("BEN"), {0, 0, 1, 1}, true}};
    const QString text = lineText();
    std::vector<test::ZN1Word> words;
    // Character position, length and start as a fraction of the line: word 3 is at character 15, 4
    // long, and starts at 3 / 15 = 0.2.
    for (int w = 0; w < kWordsPerLine; ++w)
        words.push_back({qint32(w * 5), 4, w / double(kWordsPerLine)});
    for (int s = 0; s < kScenes; ++s) {
        test::ZN1Scene scene;
        // Scenes start a minute apart and their lines a second apart, 0.9 s long, so no two lines
        // overlap: the last line of a scene ends at 49.9 s, before the next scene at 60 s.
        scene.start = s * 60.0;
        scene.text = QStringLiteral("Scene %1").arg(s);
        scene.characters = {0, 1};
        for (int l = 0; l < kLinesPerScene; ++l) {
            test::ZN1Line line;
            // Counted from the start of the scene, whereas the JSON below gives the time from the
            // start of the project.
            line.offset = l;
            line.character = l % 2;
            line.duration = 0.9;
            line.languageSlots[0] = test::ZN1Spoken{text, words};
            scene.lines.push_back(line);
        }
        f.scenes.push_back(scene);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.znproj"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(test::writeZN1(f));
    // Closed before the loop, so that the migrator finds the whole file on the disk.
    file.close();
    for (auto _ : state) {
        // A new context for each iteration, so that no migration adds to the objects of the one
        // before. Making and destroying it falls inside the timing.
        ObjectContext context(ZNProjectModel::sharedModel());
        context.insert<ZNProject>();
        ZN1Migrator migrator(&context);
        if (!migrator.startMigrationProcessWithURL(path))
            state.SkipWithError(qPrintable(migrator.lastError().message));
    }
}
BENCHMARK(BM_MigrateTenThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same scenes, lines and words as the migration above, as project-data JSON imported into a
// new document.
void BM_ImportSameContentAsJSON(benchmark::State& state)
{
    ensureApplication();
    QJsonArray scenes;
    const QString text = lineText();
    for (int s = 0; s < kScenes; ++s) {
        QJsonArray lines;
        for (int l = 0; l < kLinesPerScene; ++l) {
            QJsonArray words;
            // The same positions and starts as the old file's words. The JSON also spells out each
            // word's text and its share of the line, 1 / 15.
            for (int w = 0; w < kWordsPerLine; ++w)
                words.append(QJsonObject{{"location", w * 5},
                                         {"length", 4},
                                         {"text", "word"},
                                         {"normalizedStart", w / double(kWordsPerLine)},
                                         {"normalizedDuration", 1.0 / kWordsPerLine}});
            const QJsonObject spoken{
                {"language", "en"}, {"text", text}, {"duration", 0.9}, {"startOffset", 0.0}, {"words", words}};
            lines.append(QJsonObject{
                {"start", s * 60.0 + l}, {"character", l % 2 ? "BEN" : "ANNA"}, {"children", QJsonArray{spoken}}});
        }
        scenes.append(QJsonObject{
            {"start", s * 60.0},
            {"name", QStringLiteral("Scene %1").arg(s)},
            {"characters", QJsonArray{QJsonObject{{"character", "ANNA"}}, QJsonObject{{"character", "BEN"}}}},
            {"children", lines}});
    }
    const QJsonObject top{{"project", QJsonObject{{"fps", 25}}},
                          {"languages", QJsonArray{QJsonObject{{"code", "en"}, {"isDefault", true}}}},
                          {"characters", QJsonArray{QJsonObject{{"name", "ANNA"}}, QJsonObject{{"name", "BEN"}}}},
                          {"scenes", scenes}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("same.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(top).toJson(QJsonDocument::Compact));
    file.close();
    // Settings in the temporary folder, so the run neither reads nor changes the user's own.
    // Declared after dir, it is destroyed before the folder is removed.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    for (auto _ : state)
        timeImportIntoNewDocument(state, path, defaults);
}
BENCHMARK(BM_ImportSameContentAsJSON)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench
