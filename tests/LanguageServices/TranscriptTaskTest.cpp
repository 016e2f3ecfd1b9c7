/*
 * Runs the translation task on a test document against a mock service and checks the French texts,
 * the error, the pauses and the requests. The fixture builds a task whose sleeper writes down the
 * pauses instead of waiting, starts it, and runs the event loop until the completion block has
 * fired. With Google the task sends one request per line, with XL8 it sends batches, so several
 * tests go through both. The later tests hold or stall a request at the mock to edit, cancel or
 * close in the middle of a run.
 */
#include "LanguageServices/AutomaticTranslation/ZNTranscriptTask.h"

#include "LanguageServices/AutomaticTranslation/ZNGoogleCloudTranslationTranslator.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"
#include "MainWindow/ZNProgressSheet.h"
#include "Platform/MainQueue.h"
#include "TranslationTestSupport.h"

#include <QDialog>
#include <QJsonArray>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <mutex>

namespace zn::test {
namespace {

// Becomes prepared once the task has slept for the given seconds (never when negative).
class SlowTranslator final : public ZNBaseTranslator {
public:
    explicit SlowTranslator(double preparedAfter) : m_preparedAfter(preparedAfter) { }
    void prepareTranslator() override { ZNBaseTranslator::prepareTranslator(); }
    // Called by the test's sleeper with the seconds the task asked to sleep, so preparation
    // advances on counted time and no real time passes.
    void slept(double seconds)
    {
        m_slept += seconds;
        // 0.1 has no exact binary form, so twenty pauses need not add up to exactly 2.0; the small
        // tolerance keeps the translator from becoming prepared one pause late.
        if (m_preparedAfter >= 0 && m_slept >= m_preparedAfter - 1e-9)
            setPrepared(true);
    }
    // Answers without a request, with the prefix the tests also expect from the mock service.
    Expected<QString> translationFor(ZNBlockingRequester&, const QString& text, const QString&, const QString&) override
    {
        return QStringLiteral("fr: ") + text;
    }

private:
    double m_preparedAfter;
    double m_slept = 0;
};

class TranscriptTask : public TranslationTest {
protected:
    struct Result {
        bool ok = false;
        ZNError error;
    };

    // English to French unless the test sets other codes before the start. Nothing runs until
    // begin() or run() is called with the task.
    std::shared_ptr<ZNTranscriptTask> makeTask(std::shared_ptr<ZNBaseTranslator> translator,
                                               const std::vector<ZNFilmedLine*>& lines, bool overwrite = false)
    {
        auto task = std::make_shared<ZNTranscriptTask>(&document);
        task->setTranslator(std::move(translator));
        task->setFilmedLineIDs(idsOf(lines));
        task->setSourceLanguageCode(QStringLiteral("en"));
        task->setTargetLanguageCode(QStringLiteral("fr"));
        task->setOverwritePreviousTranslation(overwrite);
        // Replaces real waiting, so a run with many pauses ends quickly. It captures the fixture,
        // which must outlive the run; a test may set another sleeper before the start.
        task->setSleeper([this](double seconds) {
            const std::lock_guard lock(m_mutex);
            pauses.push_back(seconds);
        });
        return task;
    }
    // Shared by the test and the completion block, so the block still has a place to write when a
    // failed ASSERT has ended the test early.
    struct Pending {
        Result result;
        bool done = false;
    };
    static std::shared_ptr<Pending> begin(const std::shared_ptr<ZNTranscriptTask>& task)
    {
        auto pending = std::make_shared<Pending>();
        task->setCompletionBlock([pending](bool ok, const ZNError& error) {
            pending->result = {ok, error};
            // Set after the result, so a test that sees done finds the result filled in.
            pending->done = true;
        });
        // The completion block is in place before this, so even a run that ends at once is
        // noticed.
        task->start();
        return pending;
    }
    Result run(const std::shared_ptr<ZNTranscriptTask>& task)
    {
        // If the run does not end in time, the failure is recorded and the default result comes
        // back, with ok false and no error set. The events left over after the end are handled
        // before the caller looks at the document.
        const std::shared_ptr<Pending> pending = begin(task);
        EXPECT_TRUE(runUntil([&] { return pending->done; }, 30000));
        drainEvents();
        return pending->result;
    }
    // Waits for preparation before the task exists, so the task has none of its own to wait for
    // and the recorded pauses are those between requests. The key is read from the mock when the
    // translator asks for it, not copied here.
    std::shared_ptr<ZNGoogleCloudTranslationTranslator> preparedGoogle()
    {
        auto google = std::make_shared<ZNGoogleCloudTranslationTranslator>(
            defaults, [this] { return QString::fromStdString(mock.googleKey); });
        google->prepareTranslator();
        EXPECT_TRUE(runUntil([&] { return google->isPrepared(); }, 10000));
        return google;
    }
    std::shared_ptr<ZNXL8SkrollTranslator> xl8()
    {
        auto xl8 =
            std::make_shared<ZNXL8SkrollTranslator>(defaults, [this] { return QString::fromStdString(mock.xl8Key); });
        // The task's own wait for the languages is counted, not slept, here.
        xl8->prepareTranslator();
        EXPECT_TRUE(runUntil([&] { return xl8->isPrepared(); }, 10000));
        return xl8;
    }
    // The number of sentences of each XL8 translation request.
    std::vector<qsizetype> xl8Batches() const
    {
        // Counts from the start of the test, so a test that loops over cases must cut off the
        // batches of earlier ones.
        std::vector<qsizetype> sizes;
        for (const MockRequest& request : requestsTo("/v1/trans/request/rt"))
            sizes.push_back(bodyOf(request).value("sentences").toArray().size());
        return sizes;
    }

    std::mutex m_mutex;
    std::vector<double> pauses; // guarded by m_mutex while the task runs
};

TEST_F(TranscriptTask, GoogleTranslatesLineByLineWithALongPauseAfterEverySecondRequest)
{
    std::vector<ZNFilmedLine*> lines;
    for (int i = 1; i <= 5; ++i)
        lines.push_back(addLine(QStringLiteral("Line %1").arg(i)));
    const Result result = run(makeTask(preparedGoogle(), lines));
    ASSERT_TRUE(result.ok) << result.error.message.toStdString();
    EXPECT_TRUE(result.error.isNull());
    // Five lines make five requests with a pause after each, the last included: 0.1 after the
    // first, third and fifth, 0.5 after the second and fourth. Exact comparison works because
    // these are single values handed to the sleeper, not sums.
    EXPECT_EQ(pauses, (std::vector<double>{0.1, 0.5, 0.1, 0.5, 0.1}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frenchOf(lines[std::size_t(i)]), QStringLiteral("fr: Line %1").arg(i + 1));
}

TEST_F(TranscriptTask, FilledTargetsAreKeptUnlessOverwritingAndStarsCountAsEmpty)
{
    struct Case {
        bool grouped;
        bool overwrite;
        QStringList
            expected; // French of the lines with French "", "*", "Salut" and of an English "*" (empty reads "*")
        int requests;
    };
    // Line by line, the requests show what is skipped: A and B make 2, overwriting adds C for 3,
    // and the English "*" is not sent in either case. Grouped, one batch holds everything there is
    // to send, so the count stays 1 and the texts alone show whether C was kept.
    const Case cases[] = {
        {false, false, {"fr: A", "fr: B", "Salut", "*"}, 2}, // the kept line is not even sent
        {false, true, {"fr: A", "fr: B", "fr: C", "*"}, 3},
        {true, false, {"fr: A", "fr: B", "Salut", "*"}, 1}, // sent in the batch, not written
        {true, true, {"fr: A", "fr: B", "fr: C", "*"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grouped " << c.grouped << " overwrite " << c.overwrite);
        const std::vector<ZNFilmedLine*> lines{addLine(QStringLiteral("A")), addLine(QStringLiteral("B"), "*"),
                                               addLine(QStringLiteral("C"), "Salut"), addLine(QStringLiteral("*"))};
        std::shared_ptr<ZNBaseTranslator> translator;
        if (c.grouped)
            translator = xl8();
        else
            translator = preparedGoogle();
        // Preparing the translator makes requests too, so the count starts after it.
        const std::size_t prepared = mock.server.requestLog().size();
        ASSERT_TRUE(run(makeTask(translator, lines, c.overwrite)).ok);
        QStringList frenchLine;
        for (ZNFilmedLine* line : lines)
            frenchLine << frenchOf(line);
        EXPECT_EQ(frenchLine, c.expected);
        EXPECT_EQ(int(mock.server.requestLog().size() - prepared), c.requests);
    }
}

TEST_F(TranscriptTask, XL8BatchesStayUnderTheCharacterLimitAndFiftyLines)
{
    struct Case {
        const char* name;
        std::vector<int> lengths; // 0: the English text is "*"
        std::vector<qsizetype> batches;
    };
    // The limit itself is already too much: 1000 + 800 = 1800 share a batch, while 1500 + 500 =
    // 2000 are split. A line of 2500 is neither cut nor refused but goes alone. Sixty lines of 5
    // characters come to 300, so there the limit of fifty lines decides. A line without text does
    // not close the batch: the lines on both sides of it travel together.
    const Case cases[] = {
        {"1000+800 fit, 500 opens the next", {1000, 800, 500}, {2, 1}},
        {"the opening line's characters count", {1000, 1500, 500}, {1, 1, 1}},
        {"a line past the limit goes alone", {2500, 10}, {1, 1}},
        {"fifty lines at most", std::vector<int>(60, 5), {50, 10}},
        {"lines without text are not sent", {10, 0, 10}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = requestsTo("/v1/trans/request/rt").size();
        std::vector<ZNFilmedLine*> lines;
        for (int length : c.lengths)
            lines.push_back(addLine(length == 0 ? QStringLiteral("*") : QString(length, QLatin1Char('a'))));
        const Result result = run(makeTask(xl8(), lines));
        ASSERT_TRUE(result.ok) << result.error.message.toStdString();
        std::vector<qsizetype> batches = xl8Batches();
        // The log still holds the batches of earlier cases; what is left belongs to this run.
        batches.erase(batches.begin(), batches.begin() + qsizetype(before));
        EXPECT_EQ(batches, c.batches);
    }
    EXPECT_EQ(frenchOf(context().fetch<ZNFilmedLine>().front()).left(4), QStringLiteral("fr: "));
}

TEST_F(TranscriptTask, XL8RefusingEveryBatchEndsWithItsStatusAndWritesNothing)
{
    mock.xl8Status = 0;
    std::vector<ZNFilmedLine*> lines;
    // Two such lines reach 2000 characters, which no longer fit together, so this makes three
    // batches of one line.
    for (int i = 0; i < 3; ++i)
        lines.push_back(addLine(QString(1000, QLatin1Char('a'))));
    const Result result = run(makeTask(xl8(), lines));
    // ok says that the run reached its end, not that anything was translated. A caller must look
    // at the error as well, which here lists the lines left out.
    EXPECT_TRUE(result.ok) << "the run went through every batch";
    EXPECT_TRUE(result.error.message.startsWith(QStringLiteral("The service answered status 0. These lines were not "
                                                               "translated: ")))
        << result.error.message.toStdString();
    for (ZNFilmedLine* line : lines)
        EXPECT_EQ(frenchOf(line), QStringLiteral("*"));
}

TEST_F(TranscriptTask, AWrongAnswerWritesNoLineAndNamesTheLinesItConcerns)
{
    struct Case {
        const char* name;
        bool grouped;
        std::string answer;
        const char* message; // a part of the error, beside the lines' names when grouped
    };
    // With 2 sentences for 3 lines, pairing by position would put "fr: Third" on the second line,
    // so the whole batch is dropped. A single null drops it too, although its neighbours are
    // usable; the message counts sentences from 1.
    const Case cases[] = {
        {"a sentence too few", true, R"({"status":1,"sentences":["fr: First","fr: Third"]})", "2 sentences for 3"},
        {"a sentence that is not a text", true, R"({"status":1,"sentences":["fr: First",null,"fr: Third"]})",
         "sentence 2 that is not a text"},
        {"no data from Google", false, "{}", "invalid response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept translations stay even when overwriting.
        const std::vector<ZNFilmedLine*> lines{addLine(QStringLiteral("First"), "Premier"),
                                               addLine(QStringLiteral("Second"), "Deuxi\u00e8me"),
                                               addLine(QStringLiteral("Third"), "Troisi\u00e8me")};
        QStringList before;
        for (ZNFilmedLine* line : lines)
            before << frenchOf(line);
        std::shared_ptr<ZNBaseTranslator> translator;
        if (c.grouped)
            translator = xl8();
        else
            translator = preparedGoogle();
        mock.answerNext(c.grouped ? "/v1/trans/request/rt" : "/language/translate/v2", {200, c.answer});
        // Overwriting is on because these lines have French already, and without it Google would
        // not be asked at all. Google gets one request per line and one answer is replaced, so
        // that case runs the first line alone.
        const Result result = run(makeTask(translator, c.grouped ? lines : std::vector{lines.front()}, true));
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.error.message.contains(QString::fromLatin1(c.message)))
            << result.error.message.toStdString();
        QStringList after;
        for (ZNFilmedLine* line : lines)
            after << frenchOf(line);
        if (c.grouped) {
            EXPECT_EQ(after, before);
            // The error names the lines by their start time code, and the check below looks for
            // the text in curly quotes, so the user can find them.
            for (ZNFilmedLine* line : lines)
                EXPECT_TRUE(result.error.message.contains(line->startTimeCode())) << result.error.message.toStdString();
            EXPECT_TRUE(result.error.message.contains(QStringLiteral("\u201cSecond\u201d")));
        } else {
            EXPECT_EQ(after.front(), before.front());
        }
    }
}

TEST_F(TranscriptTask, WaitsForPreparationUpToSixSeconds)
{
    struct Case {
        double preparedAfter;
        bool ok;
        double waited;
    };
    const Case cases[] = {{2.0, true, 2.0}, {-1, false, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preparedAfter);
        {
            const std::lock_guard lock(m_mutex);
            // Both cases share the fixture, so the pauses of the first must not count in the
            // second.
            pauses.clear();
        }
        ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
        auto translator = std::make_shared<SlowTranslator>(c.preparedAfter);
        auto task = makeTask(translator, {line});
        // Takes the place of the sleeper from makeTask: it still records, and also moves the
        // translator towards being prepared.
        task->setSleeper([this, translator](double seconds) {
            translator->slept(seconds);
            const std::lock_guard lock(m_mutex);
            pauses.push_back(seconds);
        });
        const Result result = run(task);
        EXPECT_EQ(result.ok, c.ok);
        double waited = 0;
        // The wait is made of pauses of 0.1 at the start of the list: 20 of them for 2.0, 60 for
        // 6.0. Counting stops at the first other value. The run is over, so the list is read
        // without the lock.
        for (std::size_t i = 0; i < pauses.size() && pauses[i] == 0.1; ++i)
            waited += pauses[i];
        EXPECT_NEAR(waited, c.waited, 1e-6);
        if (c.ok) {
            EXPECT_EQ(frenchOf(line), QStringLiteral("fr: Hello"));
        } else {
            EXPECT_EQ(
                result.error.message,
                QStringLiteral("Cannot prepare the translation service. Please check the API key and try later."));
            EXPECT_EQ(frenchOf(line), QStringLiteral("*"));
        }
    }
}

TEST_F(TranscriptTask, UnsupportedLanguagesAreNamed)
{
    // The messages show names rather than codes, so the languages used here are given names first.
    ZNLanguage* german = ZNLanguage::languageWithCode(QStringLiteral("de"), &context());
    german->setName(QStringLiteral("German"));
    ZNLanguage::languageWithCode(QStringLiteral("it"), &context())->setName(QStringLiteral("Italian"));
    ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
    struct Case {
        const char* from;
        const char* to;
        QString message;
    };
    // Two different refusals: German is not offered as a source at all, while English is one but
    // has no way to Italian.
    const Case cases[] = {
        {"de", "fr", "The source language (German) is not supported by the service provider yet."},
        {"en", "it",
         "The source language (English) cannot be translated to the target language (Italian) by the service "
         "provider yet."},
    };
    for (const Case& c : cases) {
        auto task = makeTask(xl8(), {line});
        task->setSourceLanguageCode(QString::fromLatin1(c.from));
        task->setTargetLanguageCode(QString::fromLatin1(c.to));
        const Result result = run(task);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.message, c.message);
    }
}

TEST_F(TranscriptTask, CancelEndsAStalledRequestAtOnceAndLeavesTheProjectAlone)
{
    // Far longer than the test waits, so a run that ends in time was ended by Cancel and not by
    // the time-out.
    UserDefaults::standard().setDouble(QLatin1String(kZNLanguageServicesTimeoutKey), 600.0);
    auto translator = xl8();
    ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
    // Set after the translator is prepared: this fault names no path, so a request made for the
    // preparation could have used it up.
    mock.server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
    auto task = makeTask(translator, {line});
    const std::shared_ptr<Pending> pending = begin(task);
    // Cancelling before the request has arrived would test a run that had not begun to wait.
    ASSERT_TRUE(runUntil([&] { return !requestsTo("/v1/trans/request/rt").empty(); }, 10000));
    task->setCancelled(true);
    ASSERT_TRUE(runUntil([&] { return pending->done; }, 20000)) << "the wait for the answer ends with Cancel";
    EXPECT_FALSE(pending->result.ok);
    EXPECT_EQ(frenchOf(line), QStringLiteral("*"));
}

// An edit while a request is under way is seen before the texts are written; one made after
// that look, as the run writes, only as its texts are taken in.
TEST_F(TranscriptTask, ALineEditedDuringTheRunKeepsTheUsersText)
{
    enum class When { DuringARequest, AsTheRunWrites };
    for (const bool grouped : {false, true})
        for (const When when : {When::DuringARequest, When::AsTheRunWrites}) {
            SCOPED_TRACE(grouped ? "grouped" : "line by line");
            SCOPED_TRACE(when == When::DuringARequest ? "during a request" : "as the run writes");
            std::shared_ptr<ZNBaseTranslator> translator;
            if (grouped)
                translator = xl8();
            else
                translator = preparedGoogle();
            const std::string path = grouped ? "/v1/trans/request/rt" : "/language/translate/v2";
            const std::vector<ZNFilmedLine*> lines{addLine(QStringLiteral("A")), addLine(QStringLiteral("B")),
                                                   addLine(QStringLiteral("C"))};
            // The second line gets a new text, which must win over the translation. The third
            // changes its duration alone, so a check for just any change to the line would wrongly
            // leave it untranslated.
            const auto edit = [&] {
                lines[1]->spokenLineInLanguage(french)->setScriptText(QStringLiteral("Mine"));
                // Retimed, not rewritten: still the run's to translate.
                lines[2]->spokenLineInLanguage(french)->setDuration(2.5);
            };
            const std::shared_ptr<ZNTranscriptTask> task = makeTask(translator, lines);
            const std::size_t before = requestsTo(path).size();
            if (when == When::DuringARequest) {
                // The answer is held back until releaseHeld(), which leaves time for the edit
                // while the request is open.
                mock.server.failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, path});
            } else {
                // Made on the main thread while the run waits, and left to its turn to announce.
                task->setBeforeWriting([&edit] {
                    QSemaphore edited;
                    mainQueue().post([&] {
                        edit();
                        edited.release();
                    });
                    edited.acquire();
                });
            }
            const std::shared_ptr<Pending> pending = begin(task);
            if (when == When::DuringARequest) {
                ASSERT_TRUE(runUntil([&] { return requestsTo(path).size() > before; }, 10000));
                edit();
                // The edit is announced before the answer is let go, so the run can see it when it
                // looks at the lines.
                context().processPendingChanges();
                mock.server.releaseHeld();
            }
            ASSERT_TRUE(runUntil([&] { return pending->done; }, 30000));
            drainEvents();
            EXPECT_TRUE(pending->result.ok) << pending->result.error.message.toStdString();
            EXPECT_EQ(frenchOf(lines[0]), QStringLiteral("fr: A"));
            EXPECT_EQ(frenchOf(lines[1]), QStringLiteral("Mine"));
            EXPECT_EQ(frenchOf(lines[2]), QStringLiteral("fr: C"));
        }
}

// A stalled service holds a run for the whole of its time-out: each way out ends it at once, with
// nothing written, whatever the run had translated.
TEST_F(TranscriptTask, CancelEscapeQuitAndCloseEachEndAStalledRunWithoutChangingTheProject)
{
    UserDefaults::standard().setDouble(QLatin1String(kZNLanguageServicesTimeoutKey), 600.0);
    QWidget window;
    window.resize(600, 400);
    window.show();
    ZNProgressSheet sheet;
    Document::Hooks hooks;
    hooks.windowForSheet = [&window] { return &window; };
    document.setHooks(hooks);
    document.setProgressSheetView(&sheet);
    struct Case {
        const char* way;
        std::function<void()> act;
        bool sheetStaysUntilTheEnd;
    };
    // The first two go through the sheet and must leave it up while the run is still ending. Quit
    // waits inside the call itself, for up to 20 seconds, and closing takes the document away, so
    // for these the sheet is checked at the end alone.
    const Case cases[] = {
        {"the sheet's Cancel", [&] { sheet.cancelButton()->click(); }, true},
        {"Escape on the sheet", [&] { QTest::keyClick(sheet.progressSheet(), Qt::Key_Escape); }, true},
        {"quit", [] { EXPECT_TRUE(ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(20))); }, false},
        // Last: the document stays closed.
        {"closing the project", [&] { document.close(); }, false},
    };
    auto translator = preparedGoogle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string path = "/language/translate/v2";
        const std::vector<ZNFilmedLine*> lines{addLine(QStringLiteral("A")), addLine(QStringLiteral("B"))};
        // The first line is translated, the second line's request stalls.
        const std::size_t before = requestsTo(path).size();
        // Holding the first request gives time to set the stall for the second. Set after the
        // release, the stall could come too late, because the run sends the second line as soon as
        // it has the first answer.
        mock.server.failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, path});
        const std::shared_ptr<Pending> pending = begin(makeTask(translator, lines));
        ASSERT_TRUE(runUntil([&] { return requestsTo(path).size() == before + 1; }, 10000));
        mock.server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0, path});
        mock.server.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return requestsTo(path).size() == before + 2; }, 10000));
        ASSERT_TRUE(sheet.isProgressSheetVisible());
        EXPECT_TRUE(sheet.cancelButton()->isVisible());
        c.act();
        // The run may already have ended inside act(), and then the sheet is free to go.
        if (c.sheetStaysUntilTheEnd && !pending->done) {
            EXPECT_TRUE(sheet.isProgressSheetVisible()) << "the sheet never hides a run that goes on";
        }
        ASSERT_TRUE(runUntil([&] { return pending->done; }, 20000)) << "ended long before the time-out";
        drainEvents();
        EXPECT_FALSE(pending->result.ok);
        EXPECT_FALSE(sheet.isProgressSheetVisible());
        // The first line had its translation when the run was ended, yet it reads "*" like the
        // second: what was translated before the stop is not written.
        for (ZNFilmedLine* line : lines)
            EXPECT_EQ(frenchOf(line), QStringLiteral("*"));
    }
}

} // namespace
} // namespace zn::test
