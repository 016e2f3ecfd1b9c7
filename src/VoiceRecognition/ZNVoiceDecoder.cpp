#include "VoiceRecognition/ZNVoiceDecoder.h"

#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtEndian>

#include <pocketsphinx.h>

#include <mutex>

namespace zn {
namespace {

const QString kPackagedModels = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

class PocketsphinxEngine final : public ZNSpeechEngine {
public:
    PocketsphinxEngine(cmd_ln_t* config, ps_decoder_t* decoder) : m_config(config), m_decoder(decoder) { }
    ~PocketsphinxEngine() override
    {
        ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }
    std::optional<std::pair<QString, qint64>> hypothesis(const qint16* samples, std::size_t count) override
    {
        // One whole utterance per block; a failed call only shows as a missing hypothesis.
        ps_start_utt(m_decoder);
        ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
        ps_end_utt(m_decoder);
        int32 score = 0;
        const char* text = ps_get_hyp(m_decoder, &score);
        if (!text)
            return std::nullopt;
        return std::pair(QString::fromUtf8(text), static_cast<qint64>(score));
    }

private:
    cmd_ln_t* m_config;
    ps_decoder_t* m_decoder;
};

} // namespace

// The engine is made and used on the queue's one thread only.
struct ZNVoiceDecoder::Queue {
    QThreadPool pool;
    EngineMaker maker;
    std::unique_ptr<ZNSpeechEngine> engine;
};

std::unique_ptr<ZNSpeechEngine> ZNVoiceDecoder::makePocketsphinxEngine(const QString& folder)
{
    const QByteArray hmm = QFile::encodeName(QDir(folder).filePath(QStringLiteral("en-us")));
    const QByteArray lm = QFile::encodeName(QDir(folder).filePath(QStringLiteral("en-us.lm.bin")));
    const QByteArray dict = QFile::encodeName(QDir(folder).filePath(QStringLiteral("cmudict-en-us.dict")));
    const bool present = QFileInfo(QString::fromLocal8Bit(hmm)).isDir() &&
                         QFileInfo::exists(QString::fromLocal8Bit(lm)) &&
                         QFileInfo::exists(QString::fromLocal8Bit(dict));
    cmd_ln_t* config = present ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                             "-dict", dict.constData(), "-logfn", "/dev/null", nullptr)
                               : nullptr;
    ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
    if (!decoder) {
        qCWarning(lcVoiceRecognition) << "Voice Engine Config Failed";
        if (config)
            cmd_ln_free_r(config);
        return nullptr;
    }
    return std::make_unique<PocketsphinxEngine>(config, decoder);
}

ZNVoiceDecoder::ZNVoiceDecoder(UserDefaults& defaults)
    : ZNVoiceDecoder([&defaults]() -> EngineMaker {
          QString folder = defaults.stringForKey(QLatin1String(kZNSpeechModelFolderKey));
          if (folder.isEmpty())
              folder = kPackagedModels;
          return [folder] { return makePocketsphinxEngine(folder); };
      }())
{
}

ZNVoiceDecoder::ZNVoiceDecoder(EngineMaker maker) : m_queue(std::make_unique<Queue>())
{
    m_queue->pool.setMaxThreadCount(1);
    m_queue->maker = std::move(maker);
}

ZNVoiceDecoder::ZNVoiceDecoder(NoLocalEngine)
{
}

ZNVoiceDecoder::~ZNVoiceDecoder()
{
    if (m_queue)
        m_queue->pool.waitForDone();
}

ZNVoiceDecoder& ZNVoiceDecoder::sharedDecoder()
{
    static ZNVoiceDecoder decoder(UserDefaults::standard());
    return decoder;
}

void ZNVoiceDecoder::detectData(const QByteArray& audio, qint64 index, Completion completion)
{
    Q_UNUSED(index)
    if (!m_queue) {
        mainQueue().post([completion = std::move(completion)] { completion(QString(), 0); });
        return;
    }
    m_queue->pool.start([queue = m_queue.get(), audio, completion = std::move(completion)] {
        // Models that cannot be loaded are looked for again at the next block.
        if (!queue->engine && queue->maker)
            queue->engine = queue->maker();
        std::optional<std::pair<QString, qint64>> result;
        if (queue->engine) {
            const auto count = static_cast<std::size_t>(audio.size() / 2);
            std::vector<qint16> samples(count);
            qFromLittleEndian<qint16>(audio.constData(), static_cast<qsizetype>(count), samples.data());
            result = queue->engine->hypothesis(samples.data(), count);
        }
        mainQueue().post([result = std::move(result), completion] {
            if (result)
                completion(result->first, result->second);
            else
                completion(QString(), 0);
        });
    });
}

} // namespace zn
