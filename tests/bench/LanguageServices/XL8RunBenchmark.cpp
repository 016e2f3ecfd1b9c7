// A translation run of 1,000 lines by XL8 on the loopback mock (pauses left out) beside the same
// twenty requests sent one after another by a bare QNetworkAccessManager on a worker; the run also
// reports the longest stretch the main thread could not turn (a 1 ms timer's worst gap), the
// processor time the main thread spent in it, the most it spent in any gap, and the task's start
// (the project copied for its worker, on the main thread).

#include "Document/Document.h"
#include "LanguageServices/AutomaticTranslation/ZNTranscriptTask.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/LanguageServiceMocks.h"

#include "MainThreadGaps.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace zn::bench {
namespace {

constexpr int kLines = 1000;

// Both the project's lines and the bare requests take their text from here, so the two benchmarks
// send the same sentences.
QString textOf(int i)
{
    return QStringLiteral("Line %1 of the harbour scene").arg(i);
}

// One document, mock and translator serve both benchmarks. The defaults are declared before the
// document, which keeps a pointer to them, and after the directory that holds their file.
struct Setup {
    test::TranslationServiceMock mock;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::vector<ObjectId> lines;
    std::shared_ptr<ZNXL8SkrollTranslator> translator;

    Setup()
    {
        mock.start();
        // The mock is already running here, as its certificates and root are read from it.
        languageservices::setTrustedCertificates(mock.server.trustedCertificates());
        defaults.setString(QLatin1String(kZNXL8APIRootKey), mock.root());
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        ObjectContext& context = *document.managedObjectContext();
        ZNLanguage* english = ZNLanguage::languageWithCode(QStringLiteral("en"), &context);
        ZNLanguage* french = ZNLanguage::languageWithCode(QStringLiteral("fr"), &context);
        auto* scene = context.insert<ZNScene>();
        scene->setProject(document.project());
        scene->setStart(0.0);
        ZNCharacter* ann = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Ann"), &context);
        for (int i = 0; i < kLines; ++i) {
            // Lines start 3 s apart, from 0 s to 2,997 s. Each gets its English text and an empty
            // French line for the run to fill.
            auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(ann, scene, i * 3.0, textOf(i));
            ZNSpokenLine::spokenLine(textOf(i), line, 2.0, english);
            ZNSpokenLine::spokenLine(QString(), line, 2.0, french);
            // Ids rather than pointers, since the task works on a copy of the project in which
            // these objects have other addresses.
            lines.push_back(line->objectId());
        }
        translator =
            std::make_shared<ZNXL8SkrollTranslator>(defaults, [this] { return QString::fromStdString(mock.xl8Key); });
        // Preparing finishes through events, so the loop turns them until it is done; the timed
        // runs then start with a ready translator and do not pay for it.
        translator->prepareTranslator();
        while (!translator->isPrepared())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

// The first benchmark to call this pays for the building before its timed loop starts.
// Deliberately not deleted, so nothing in it is destroyed after the application.
Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

// Each iteration makes a new task, as a task is for one run, while the document and the translator
// are shared. The main thread only starts the task and then turns its events until the completion
// block has run.
void BM_XL8RunOfAThousandLines(benchmark::State& state)
{
    Setup& s = setup();
    double worstGap = 0;
    double processorInWorstGap = 0;
    double mostProcessor = 0;
    double longestStart = 0;
    for (auto _ : state) {
        auto task = std::make_shared<ZNTranscriptTask>(&s.document);
        task->setTranslator(s.translator);
        task->setFilmedLineIDs(s.lines);
        task->setSourceLanguageCode(QStringLiteral("en"));
        task->setTargetLanguageCode(QStringLiteral("fr"));
        // The French texts written by one iteration are still in the document at the next, so each
        // run has to ask for them to be replaced to do the same work as the first.
        task->setOverwritePreviousTranslation(true);
        task->setSleeper([](double) {});
        bool done = false;
        bool ok = false;
        // The block writes to locals of this iteration by reference; the loop on done below keeps
        // them alive until it has run.
        task->setCompletionBlock([&](bool success, const ZNError&) {
            ok = success;
            done = true;
        });
        MainThreadGaps gaps;
        // Started before the task, so that the time start() holds the main thread counts as a gap
        // too.
        gaps.start();
        // Processor time of this thread alone: neither the worker's share nor a preemption enters
        // into it. A difference of 0.012 s is reported as 12 ms.
        const double startedAt = threadSeconds();
        task->start();
        longestStart = std::max(longestStart, (threadSeconds() - startedAt) * 1e3);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gaps.stop();
        // The longest gap and its processor time are replaced as a pair; the most processor time
        // is tracked apart, as a shorter gap may have used more.
        if (gaps.worstMs() > worstGap) {
            worstGap = gaps.worstMs();
            processorInWorstGap = gaps.processorInWorstMs();
        }
        mostProcessor = std::max(mostProcessor, gaps.mostProcessorMs());
        // A run that ends early because of a failure would otherwise be reported as a fast one.
        if (!ok)
            state.SkipWithError("the run failed");
    }
    state.counters["worst_main_thread_stall_ms"] = worstGap;
    state.counters["main_thread_cpu_in_it_ms"] = processorInWorstGap;
    state.counters["most_main_thread_cpu_in_a_stall_ms"] = mostProcessor;
    state.counters["task_start_cpu_ms"] = longestStart;
}

// The floor for the run: the bodies, address and key are made once before the loop, so an
// iteration costs a thread, a manager and twenty requests. No project is copied and no translation
// is written back.
void BM_BareRequestsOfTheSameRun(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<QByteArray> bodies;
    // Fifty lines to a request: first goes 0, 50, up to 950, which gives twenty bodies.
    for (int first = 0; first < kLines; first += 50) {
        QStringList sentences;
        for (int i = first; i < first + 50; ++i)
            sentences << textOf(i);
        bodies.push_back(QJsonDocument(QJsonObject{{"source_language", "en"},
                                                   {"target_language", "fr"},
                                                   {"sentences", QJsonArray::fromStringList(sentences)}})
                             .toJson(QJsonDocument::Compact));
    }
    const QUrl url(s.mock.root() + QStringLiteral("/v1/trans/request/rt"));
    const QByteArray key = "Bearer " + QByteArray::fromStdString(s.mock.xl8Key);
    const QList<QSslCertificate> trusted = s.mock.server.trustedCertificates();
    for (auto _ : state) {
        // The lambda captures by reference, so the thread has to end before these locals do.
        // Nothing changes them while it runs.
        QThread* worker = QThread::create([&] {
            // Made inside the lambda because a manager has to be used in the thread it was created
            // in. It serves all twenty requests, so a connection can be kept from one to the next,
            // but not between iterations.
            QNetworkAccessManager manager;
            for (const QByteArray& body : bodies) {
                QNetworkRequest request(url);
                QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
                // The bare manager knows nothing of the certificates given to the language
                // services in Setup; without them the mock's certificate would not be accepted.
                tls.setCaCertificates(trusted);
                request.setSslConfiguration(tls);
                request.setRawHeader("Authorization", key);
                request.setRawHeader("Content-Type", "application/json");
                QNetworkReply* reply = manager.post(request, body);
                QEventLoop loop;
                // Connecting after the post is early enough, as the reply finishes through this
                // thread's events, which turn only in exec(). The next request waits for that loop
                // to end, so they go strictly one after another.
                QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
                benchmark::DoNotOptimize(reply->readAll());
                reply->deleteLater();
            }
        });
        worker->start();
        while (!worker->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A QThread must not be destroyed while still running; wait() returns only when the thread
        // has really ended.
        worker->wait();
        delete worker;
    }
}

// Both use real time and the same count, as the work is mostly on workers and in waiting for
// replies, which the main thread's processor time would miss.
BENCHMARK(BM_XL8RunOfAThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareRequestsOfTheSameRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the benchmarks run, as Setup and the waits process events; no widgets
    // are shown here, so the GUI application is enough.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
