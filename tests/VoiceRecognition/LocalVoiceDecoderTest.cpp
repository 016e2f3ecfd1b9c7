/*
 * Checks the local speech decoder, first with scripted engines that make threads, order, counts
 * and cancelling visible, then with real models on sentences spoken by espeak-ng. The decoder gets
 * its engines from a factory passed by the test, or from the models its settings lead to. Tests
 * queue blocks with detectData and spin runUntil until the callbacks have come. Engines and
 * factories run off the main thread and so report through atomics, while the callbacks run on the
 * main thread and fill plain vectors.
 */
#include "VoiceRecognition/ZNVoiceDecoder.h"

#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zn::test {
namespace {

// Answers each utterance with its sample count and first sample, and says on which thread.
class ScriptedEngine : public ZNSpeechEngine {
public:
    // The pointer is borrowed, so its target must outlive the engine; the tests declare it before
    // the decoder for that reason.
    explicit ScriptedEngine(std::atomic<QThread*>* thread) : m_thread(thread) { }
    std::optional<std::pair<QString, qint64>> hypothesis(const qint16* samples, std::size_t count,
                                                         const std::atomic_bool&) override
    {
        *m_thread = QThread::currentThread();
        // Leaves before samples[0] is read, which an empty block does not have.
        if (count == 0)
            return std::nullopt;
        // The first sample serves as the score, so a test can read back how bytes were put
        // together into samples.
        return std::pair(QStringLiteral("%1 samples").arg(count), static_cast<qint64>(samples[0]));
    }

private:
    std::atomic<QThread*>* m_thread;
};

struct Recognised {
    QString text;
    qint64 score = 0;
    bool onMainThread = false;
};

// Queues the blocks in one go and then waits, so the decoder holds several at once. Outcomes are
// stored in the order the answers come, which matches the blocks only if the decoder keeps their
// order. The vector needs no lock, as the callbacks run on the main thread, the one that waits
// here.
std::vector<Recognised> recognise(ZNVoiceDecoder& decoder, const std::vector<QByteArray>& blocks)
{
    std::vector<Recognised> outcomes;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        decoder.detectData(blocks[i], static_cast<qint64>(i), [&outcomes](const QString& text, qint64 score) {
            outcomes.push_back({text, score, QThread::currentThread() == qApp->thread()});
        });
    }
    // The wait is long because real models are run through this function too.
    EXPECT_TRUE(runUntil([&] { return outcomes.size() == blocks.size(); }, 120000));
    return outcomes;
}

TEST(LocalVoiceDecoder, RecognisesBlocksInOrderOffTheMainThreadWithTheEngineMadeOnce)
{
    std::atomic<QThread*> engineThread = nullptr;
    std::atomic_int made = 0;
    ZNVoiceDecoder decoder([&]() -> std::unique_ptr<ZNSpeechEngine> {
        ++made;
        return std::make_unique<ScriptedEngine>(&engineThread);
    });
    // Samples are little-endian; an odd last byte is left out; an empty block has no hypothesis.
    const std::vector<Recognised> outcomes =
        recognise(decoder, {QByteArray("\x01\x80\x02\x00\x7f", 5), QByteArray(), QByteArray("\xff\x7f", 2)});
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].text, "2 samples");
    // The bytes 01 80 make 0x8001, which is -32767 as a signed 16-bit number. Five bytes give two
    // samples, hence the text above.
    EXPECT_EQ(outcomes[0].score, -32767);
    EXPECT_EQ(outcomes[1].text, QString());
    // An engine's nullopt reaches the callback as an empty text with score 0.
    EXPECT_EQ(outcomes[1].score, 0);
    // The bytes ff 7f make 0x7fff, the largest sample.
    EXPECT_EQ(outcomes[2].score, 32767);
    for (const Recognised& outcome : outcomes)
        EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(made, 1);
    EXPECT_NE(engineThread.load(), qApp->thread());
}

// Several decoders: every block answered with its own text, the engines made one at a time (a
// pool of pocketsphinx decoders started side by side crashed), never more than one per decoder.
TEST(LocalVoiceDecoder, SeveralDecodersAnswerEveryBlockAndStartOneAtATime)
{
    std::atomic_int making = 0;
    std::atomic_int mostAtOnce = 0;
    std::atomic_int made = 0;
    std::atomic<QThread*> engineThread = nullptr;
    ZNVoiceDecoder decoder(
        [&]() -> std::unique_ptr<ZNSpeechEngine> {
            // Counts the factory calls running at this moment, this one included.
            const int now = ++making;
            int seen = mostAtOnce.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen, so the loop ends once another thread has stored a number at least as high.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) { }
            // Keeps the factory busy for a while, so that calls side by side would overlap and be
            // counted.
            QThread::msleep(30);
            --making;
            ++made;
            return std::make_unique<ScriptedEngine>(&engineThread);
        },
        4);
    EXPECT_EQ(decoder.decoderCount(), 4);
    std::vector<QByteArray> blocks;
    // Block i holds i samples, so the text an engine gives tells which block it decoded.
    for (int i = 1; i <= 24; ++i)
        blocks.push_back(QByteArray(2 * i, '\1'));
    std::vector<Recognised> outcomes;
    // With four decoders the answers may come in another order than the calls; order[k] says which
    // block outcomes[k] belongs to.
    std::vector<qint64> order;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        decoder.detectData(blocks[i], qint64(i), [&outcomes, &order, i](const QString& text, qint64 score) {
            outcomes.push_back({text, score, QThread::currentThread() == qApp->thread()});
            order.push_back(qint64(i));
        });
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == blocks.size(); }, 60000));
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        // Indexes start at 0 and lengths at 1: the block at index 0 has two bytes, which is one
        // sample.
        EXPECT_EQ(outcomes[k].text, QStringLiteral("%1 samples").arg(order[k] + 1));
        EXPECT_TRUE(outcomes[k].onMainThread);
    }
    EXPECT_EQ(mostAtOnce.load(), 1);
    // How many of the four decoders get to take a block depends on timing, so the count of engines
    // is checked as a range.
    EXPECT_GE(made.load(), 1);
    EXPECT_LE(made.load(), 4);
}

// An engine that decodes until it is told to stop.
class EndlessEngine : public ZNSpeechEngine {
public:
    std::optional<std::pair<QString, qint64>> hypothesis(const qint16*, std::size_t,
                                                         const std::atomic_bool& stop) override
    {
        ++started;
        while (!stop.load())
            QThread::msleep(5);
        // Still returns a hypothesis after the stop, so a test can see whether the decoder passes
        // on what a cancelled engine gives.
        return std::pair(QStringLiteral("heard"), qint64(-1));
    }
    // Counts calls of hypothesis, not engines. It is static because the decoder makes the engines
    // itself and the test holds no pointer to them.
    static inline std::atomic_int started = 0;
};

TEST(LocalVoiceDecoder, CancellingStopsTheBlocksBeingDecodedAndAnswersTheRestWithNothing)
{
    // The counter outlives a single test, and the exact counts below need it to start at 0.
    EndlessEngine::started = 0;
    ZNVoiceDecoder decoder([] { return std::make_unique<EndlessEngine>(); }, 2);
    std::vector<QString> texts;
    for (int i = 0; i < 6; ++i)
        decoder.detectData(QByteArray(3200, '\1'), i, [&texts](const QString& text, qint64) { texts.push_back(text); });
    // Both decoders must be busy before the cancel, so that two blocks are being decoded and four
    // are still queued.
    ASSERT_TRUE(runUntil([] { return EndlessEngine::started == 2; }));
    decoder.cancelRequests();
    // Cancelled blocks are still answered: each of the six gets its callback.
    ASSERT_TRUE(runUntil([&] { return texts.size() == 6; }));
    // Null for the two that had started as well, so the "heard" their engines return after the
    // stop is dropped.
    for (const QString& text : texts)
        EXPECT_TRUE(text.isNull());
    EXPECT_EQ(EndlessEngine::started.load(), 2); // the queued four were never decoded

    // Later requests are decoded as usual.
    bool answered = false;
    decoder.detectData(QByteArray(3200, '\1'), 6, [&](const QString&, qint64) { answered = true; });
    // A third start shows that the cancel does not carry over to later requests.
    ASSERT_TRUE(runUntil([] { return EndlessEngine::started == 3; }));
    // This engine ends only when told to, so the answer needs another cancel.
    decoder.cancelRequests();
    EXPECT_TRUE(runUntil([&] { return answered; }));
}

TEST(LocalVoiceDecoder, MissingModelsGiveNothingAndAreLookedForAgain)
{
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    QTemporaryDir empty;
    // The folder exists but is empty, so each of the three model paths is reported.
    defaults.setString(kZNSpeechModelFolderKey, empty.path());
    ZNVoiceDecoder decoder(defaults);
    const QDir folder(empty.path());
    EXPECT_EQ(decoder.missingModels(), QStringList({folder.filePath("en-us"), folder.filePath("en-us.lm.bin"),
                                                    folder.filePath("cmudict-en-us.dict")}));
    // Two blocks, so that a first one without an engine is seen not to hold up the next.
    const std::vector<Recognised> outcomes = recognise(decoder, {QByteArray(3200, '\0'), QByteArray(3200, '\1')});
    ASSERT_EQ(outcomes.size(), 2u);
    for (const Recognised& outcome : outcomes) {
        EXPECT_TRUE(outcome.text.isEmpty());
        EXPECT_EQ(outcome.score, 0);
    }
}

// Spoken by espeak-ng and converted by sox to the recogniser's 16 kHz mono samples.
QByteArray spoken(const QString& sentence, const QTemporaryDir& dir, const QStringList& voice = {})
{
    const QString wav = dir.filePath(QStringLiteral("spoken.wav"));
    const QString raw = dir.filePath(QStringLiteral("spoken.raw"));
    // The order matters, as sox reads the file espeak-ng writes; if the first fails, the second is
    // not run. The raw output has no header, so its bytes are samples from the start.
    if (QProcess::execute(QStringLiteral("espeak-ng"), voice + QStringList{QStringLiteral("-w"), wav, sentence}) != 0 ||
        QProcess::execute(QStringLiteral("sox"),
                          {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                           QStringLiteral("signed-integer"), raw}) != 0)
        return {};
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LocalVoiceDecoder, RecognisesASpokenSentenceWithThePackagedModels)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "espeak-ng and sox make the spoken sentence";
    QTemporaryDir dir;
    const QByteArray audio = spoken(QStringLiteral("hello world, this is a test"), dir);
    ASSERT_FALSE(audio.isEmpty());
    UserDefaults defaults(QStringLiteral("LocalVoiceDecoderModels"));
    // A model folder left in these named settings would otherwise be used here.
    defaults.removeObject(kZNSpeechModelFolderKey);
    ZNVoiceDecoder decoder(defaults);
    const std::vector<Recognised> outcomes = recognise(decoder, {audio});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].text.isEmpty());
    // Below 0, which tells a real hypothesis from the 0 given when there is none.
    EXPECT_LT(outcomes[0].score, 0);
}

// The floor of the packaged models: sentences a synthetic voice says that they hear word for
// word, on one decoder and on several (a block's text must not depend on which decoder took it,
// nor on the blocks it decoded before).
TEST(LocalVoiceDecoder, HearsSpokenSentencesWordForWordOnOneDecoderOrSeveral)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "espeak-ng and sox make the spoken sentences";
    struct Case {
        const char* sentence;
        const char* voice;
        const char* speed;
    };
    // The sentence is also the expected text, so it is written as the recogniser gives it: lower
    // case, without punctuation.
    const Case cases[] = {{"hello world", "en-us+m3", "130"},
                          {"we need more money", "en-us+f3", "130"},
                          {"i want to go home", "en-us+f3", "130"}};
    QTemporaryDir dir;
    std::vector<QByteArray> blocks;
    for (const Case& c : cases) {
        blocks.push_back(spoken(
            QString::fromLatin1(c.sentence), dir,
            {QStringLiteral("-v"), QString::fromLatin1(c.voice), QStringLiteral("-s"), QString::fromLatin1(c.speed)}));
        ASSERT_FALSE(blocks.back().isEmpty());
    }
    UserDefaults defaults(QStringLiteral("LocalVoiceDecoderModels"));
    defaults.removeObject(kZNSpeechModelFolderKey);
    // Each count gets a decoder of its own, so the second run starts without the engines of the
    // first.
    for (const int decoders : {1, 3}) {
        SCOPED_TRACE(decoders);
        ZNVoiceDecoder decoder(defaults, decoders);
        // Twice over: the second round meets decoders that have decoded other blocks before.
        std::vector<QString> heard(2 * blocks.size());
        std::size_t answered = 0;
        // Six requests for three blocks: indexes 0 and 3 are the same sentence. Each answer is
        // stored by its request's index, since several decoders may answer out of order.
        for (std::size_t i = 0; i < heard.size(); ++i)
            decoder.detectData(blocks[i % blocks.size()], qint64(i),
                               [&heard, &answered, i](const QString& text, qint64) {
                                   ++answered;
                                   heard[i] = text;
                               });
        ASSERT_TRUE(runUntil([&] { return answered == heard.size(); }, 240000));
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_EQ(heard[i].toStdString(), cases[i % blocks.size()].sentence);
    }
}

} // namespace
} // namespace zn::test
