// Final Draft scripts, each beside the bare work it should stay close to: reading a
// 10,000-paragraph screenplay into its element tree and paragraph texts against libxml2 parsing
// the same bytes and freeing them (what `xmllint --noout` does); importing it into a project,
// with the longest main-thread stall while the import runs, against making the same scenes,
// characters and lines in a plain loop.
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptFormats/ZNXMLElement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <libxml/parser.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace zn::bench {
namespace {

constexpr int kParagraphs = 10000;
const char* const kNames[] = {"ANNA", "BEN (V.O.)", "CARL", "DORA, EVE"};
const char* const kLines[] = {
    "We have to go now, before the tide turns again.", "I never said that. You know I never did.",
    "Where were you last night when the lights went out?", "Keep your voice down, they can hear us.",
};

// Scene headings, cues, parentheticals and dialogue in the proportions of a screenplay.
const QByteArray& screenplay()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"5\"><Content>\n";
        for (int i = 0; i < kParagraphs; ++i) {
            if (i % 50 == 0)
                xml += "<Paragraph Type=\"Scene Heading\"><Text>INT. ROOM " + QByteArray::number(i) + "</Text></Paragraph>\n";
            else if (i % 3 == 0)
                xml += "<Paragraph Type=\"Character\"><Text>" + QByteArray(kNames[(i / 3) % 4]) + "</Text></Paragraph>\n";
            else if (i % 7 == 0)
                xml += "<Paragraph Type=\"Parenthetical\"><Text>(quietly)</Text></Paragraph>\n";
            else
                xml += "<Paragraph Type=\"Dialogue\"><Text>" + QByteArray(kLines[i % 4]) + "</Text></Paragraph>\n";
        }
        return xml + "</Content></FinalDraft>\n";
    }();
    return bytes;
}

void BM_ReadFDXParagraphs(benchmark::State& state)
{
    for (auto _ : state) {
        const ZNXMLDocument document = ZNXMLDocument::parse(screenplay());
        qsizetype characters = 0;
        for (const ZNXMLElement& paragraph : document.root().firstChild("Content").elementsAtPath("Paragraph"))
            for (const ZNXMLElement& text : paragraph.elementsAtPath("Text"))
                characters += text.text().size();
        benchmark::DoNotOptimize(characters);
    }
}

void BM_BareLibxml2Parse(benchmark::State& state)
{
    const QByteArray& bytes = screenplay();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

struct Target {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document = std::make_unique<Document>(&defaults);
    Target() { document->findOrCreateProject(); }
};

void BM_ImportFDX(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.fdx"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(screenplay());
    file.close();
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        auto task = std::make_shared<ZNFDXImportTask>(target->document.get());
        task->setFdxFileURL(path);
        task->setDefaultLanguageCode(QStringLiteral("en"));
        state.ResumeTiming();
        bool done = false;
        bool ok = false;
        task->setCompletionBlock([&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstStall = std::max(worstStall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        task->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!ok)
            state.SkipWithError("import failed");
        state.PauseTiming();
        target.reset();
        QThread::msleep(300);
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The lines the import makes, made straight in a graph: one scene per heading, one filmed line
// with its spoken line per character of a cue.
void BM_SameLinesInAPlainLoop(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        ObjectContext* context = target->document->managedObjectContext();
        ZNProject* project = target->document->project();
        state.ResumeTiming();
        ZNLanguage* language = ZNLanguage::languageWithCode(QStringLiteral("en"), context);
        ZNScene* scene = nullptr;
        std::vector<ZNCharacter*> characters;
        double time = 0;
        for (int i = 0; i < kParagraphs; ++i) {
            if (i % 50 == 0) {
                scene = context->insert<ZNScene>();
                scene->setProject(project);
                scene->setScriptText(QStringLiteral("INT. ROOM %1").arg(i));
            } else if (i % 3 == 0) {
                characters.clear();
                for (const QString& name : QString::fromLatin1(kNames[(i / 3) % 4]).remove(QStringLiteral(" (V.O.)")).split(u','))
                    characters.push_back(ZNCharacter::findOrCreateCharacterWithName(name.trimmed(), context));
            } else if (i % 7 != 0 && !characters.empty()) {
                const QString text = QString::fromLatin1(kLines[i % 4]);
                for (ZNCharacter* character : characters) {
                    scene->addSceneCharacterOptionForCharacterIfRequired(character);
                    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, time, text);
                    ZNSpokenLine::spokenLine(text, line, 0.1, language);
                }
                time += 0.85;
            }
        }
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadFDXParagraphs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareLibxml2Parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportFDX)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SameLinesInAPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
