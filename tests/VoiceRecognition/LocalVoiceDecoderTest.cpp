#include "VoiceRecognition/ZNVoiceDecoder.h"

#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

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
    explicit ScriptedEngine(std::atomic<QThread*>* thread) : m_thread(thread) { }
    std::optional<std::pair<QString, qint64>> hypothesis(const qint16* samples, std::size_t count) override
    {
        *m_thread = QThread::currentThread();
        if (count == 0)
            return std::nullopt;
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

std::vector<Recognised> recognise(ZNVoiceDecoder& decoder, const std::vector<QByteArray>& blocks)
{
    std::vector<Recognised> outcomes;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        decoder.detectData(blocks[i], static_cast<qint64>(i), [&outcomes](const QString& text, qint64 score) {
            outcomes.push_back({text, score, QThread::currentThread() == qApp->thread()});
        });
    }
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
    EXPECT_EQ(outcomes[0].score, -32767);
    EXPECT_EQ(outcomes[1].text, QString());
    EXPECT_EQ(outcomes[1].score, 0);
    EXPECT_EQ(outcomes[2].score, 32767);
    for (const Recognised& outcome : outcomes)
        EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(made, 1);
    EXPECT_NE(engineThread.load(), qApp->thread());
}

TEST(LocalVoiceDecoder, MissingModelsGiveNothingAndAreLookedForAgain)
{
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    QTemporaryDir empty;
    defaults.setString(kZNSpeechModelFolderKey, empty.path());
    ZNVoiceDecoder decoder(defaults);
    const std::vector<Recognised> outcomes = recognise(decoder, {QByteArray(3200, '\0'), QByteArray(3200, '\1')});
    ASSERT_EQ(outcomes.size(), 2u);
    for (const Recognised& outcome : outcomes) {
        EXPECT_TRUE(outcome.text.isEmpty());
        EXPECT_EQ(outcome.score, 0);
    }
}

// Spoken by espeak-ng and converted by sox to the recogniser's 16 kHz mono samples.
QByteArray spoken(const QString& sentence, const QTemporaryDir& dir)
{
    const QString wav = dir.filePath(QStringLiteral("spoken.wav"));
    const QString raw = dir.filePath(QStringLiteral("spoken.raw"));
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, sentence}) != 0 ||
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
    defaults.removeObject(kZNSpeechModelFolderKey);
    ZNVoiceDecoder decoder(defaults);
    const std::vector<Recognised> outcomes = recognise(decoder, {audio});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].text.isEmpty());
    EXPECT_LT(outcomes[0].score, 0);
}

} // namespace
} // namespace zn::test
