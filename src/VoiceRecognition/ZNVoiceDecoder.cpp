#include "VoiceRecognition/ZNVoiceDecoder.h"

#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zn {
namespace {

const QString kPackagedModels = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// A quarter of a second: how long a block being decoded may run on once it is cancelled.
constexpr std::size_t kSamplesPerStep = 4000;

// The library logs through one process-wide file that every decoder's start would replace (and
// close under the others): logging goes off once, before the first decoder, instead.
void silencePocketsphinxLog()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

class PocketsphinxEngine final : public ZNSpeechEngine {
public:
    PocketsphinxEngine(cmd_ln_t* config, ps_decoder_t* decoder) : m_config(config), m_decoder(decoder)
    {
        if (cmn_t* cmn = runningMean()) {
            m_initialMean.resize(std::size_t(cmn->veclen));
            cmn_live_get(cmn, m_initialMean.data());
        }
    }
    ~PocketsphinxEngine() override
    {
        ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }
    std::optional<std::pair<QString, qint64>> hypothesis(const qint16* samples, std::size_t count,
                                                         const std::atomic_bool& stop) override
    {
        // The running mean the decoder learns from a block would otherwise carry into the next
        // one: every block starts from its own mean, whichever decoder and blocks came before, as
        // a whole-utterance decoding does, while the decoding itself goes in steps it can stop at.
        if (cmn_t* cmn = runningMean(); cmn && !m_initialMean.empty()) {
            const std::vector<mfcc_t> mean = cepstralMean(samples, count, stop);
            cmn_live_set(cmn, mean.empty() ? m_initialMean.data() : mean.data());
        }
        if (stop.load())
            return std::nullopt;
        // One whole utterance per block, on a stream of its own (no noise level carried over); a
        // failed call only shows as a missing hypothesis.
        ps_start_stream(m_decoder);
        ps_start_utt(m_decoder);
        for (std::size_t at = 0; at < count; at += kSamplesPerStep) {
            if (stop.load()) {
                // Ending the utterance runs the search's second pass over all of it: seconds of
                // work nobody waits for. The decoder is freed instead, mid-utterance.
                m_reusable = false;
                return std::nullopt;
            }
            ps_process_raw(m_decoder, samples + at, std::min(kSamplesPerStep, count - at), FALSE, FALSE);
        }
        ps_end_utt(m_decoder);
        int32 score = 0;
        const char* text = ps_get_hyp(m_decoder, &score);
        if (!text)
            return std::nullopt;
        return std::pair(QString::fromUtf8(text), static_cast<qint64>(score));
    }
    bool reusable() const override { return m_reusable; }

private:
    // The mean of the block's cepstra (the front end's own computation); empty for no frame.
    std::vector<mfcc_t> cepstralMean(const qint16* samples, std::size_t count, const std::atomic_bool& stop)
    {
        fe_t* fe = ps_get_fe(m_decoder);
        const int size = fe ? fe_get_output_size(fe) : 0;
        if (size <= 0 || std::size_t(size) != m_initialMean.size())
            return {};
        constexpr int kFrames = 128;
        auto** cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(kFrames, std::size_t(size), sizeof(mfcc_t)));
        std::vector<double> sum(std::size_t(size), 0.0);
        long frames = 0;
        const auto add = [&](int32 n) {
            for (int32 f = 0; f < n; ++f)
                for (int c = 0; c < size; ++c)
                    sum[std::size_t(c)] += double(cepstra[f][c]);
            frames += n;
        };
        fe_start_stream(fe); // the noise level too is the block's own
        fe_start_utt(fe);
        const int16* in = samples;
        std::size_t left = count;
        while (left > 0 && !stop.load()) {
            const std::size_t before = left;
            int32 n = kFrames;
            if (fe_process_frames(fe, &in, &left, cepstra, &n, nullptr) < 0)
                break;
            add(n);
            if (n == 0 && left == before)
                break;
        }
        int32 last = 0;
        fe_end_utt(fe, cepstra[0], &last);
        add(last);
        ckd_free_2d(cepstra);
        if (frames == 0)
            return {};
        std::vector<mfcc_t> mean(static_cast<std::size_t>(size));
        for (int c = 0; c < size; ++c)
            mean[std::size_t(c)] = mfcc_t(sum[std::size_t(c)] / double(frames));
        return mean;
    }
    cmn_t* runningMean() const
    {
        feat_t* features = ps_get_feat(m_decoder);
        return features ? features->cmn_struct : nullptr;
    }

    cmd_ln_t* m_config;
    ps_decoder_t* m_decoder;
    std::vector<mfcc_t> m_initialMean;
    bool m_reusable = true;
};

} // namespace

// Engines are made on the threads that use them and shared out one per running request: as many
// exist as requests ran at once, at most one per thread.
struct ZNVoiceDecoder::Queue {
    QThreadPool pool;
    EngineMaker maker;
    std::mutex mutex; // guards the two below
    std::vector<std::unique_ptr<ZNSpeechEngine>> idle;
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);

    std::unique_ptr<ZNSpeechEngine> idleEngine()
    {
        std::lock_guard lock(mutex);
        if (idle.empty())
            return nullptr;
        std::unique_ptr<ZNSpeechEngine> engine = std::move(idle.back());
        idle.pop_back();
        return engine;
    }
    // Null when cancelled before an engine was free or made.
    std::unique_ptr<ZNSpeechEngine> takeEngine(const std::atomic_bool& stop)
    {
        if (std::unique_ptr<ZNSpeechEngine> engine = idleEngine())
            return engine;
        // Decoders started side by side crashed: one starts at a time, in every recogniser. One
        // given back meanwhile is taken instead of starting another; after a cancel the waiting
        // requests start none (each start is most of a second of work).
        static std::mutex starting;
        std::lock_guard lock(starting);
        if (std::unique_ptr<ZNSpeechEngine> engine = idleEngine())
            return engine;
        if (stop.load())
            return nullptr;
        return maker ? maker() : nullptr;
    }
    void giveBack(std::unique_ptr<ZNSpeechEngine> engine)
    {
        if (!engine || !engine->reusable())
            return;
        std::lock_guard lock(mutex);
        idle.push_back(std::move(engine));
    }
    std::shared_ptr<std::atomic_bool> currentCancelFlag()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

QStringList ZNVoiceDecoder::pocketsphinxModelPaths(const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("en-us.lm.bin")),
            dir.filePath(QStringLiteral("cmudict-en-us.dict"))};
}

std::unique_ptr<ZNSpeechEngine> ZNVoiceDecoder::makePocketsphinxEngine(const QString& folder)
{
    silencePocketsphinxLog();
    const QStringList paths = pocketsphinxModelPaths(folder);
    const QByteArray hmm = QFile::encodeName(paths[0]);
    const QByteArray lm = QFile::encodeName(paths[1]);
    const QByteArray dict = QFile::encodeName(paths[2]);
    const bool present = QFileInfo(paths[0]).isDir() && QFileInfo::exists(paths[1]) && QFileInfo::exists(paths[2]);
    cmd_ln_t* config = present ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                             "-dict", dict.constData(), nullptr)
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

namespace {

QString modelFolderOf(UserDefaults& defaults)
{
    const QString folder = defaults.stringForKey(QLatin1String(kZNSpeechModelFolderKey));
    return folder.isEmpty() ? kPackagedModels : folder;
}

} // namespace

ZNVoiceDecoder::ZNVoiceDecoder(UserDefaults& defaults, int decoders)
    : ZNVoiceDecoder([folder = modelFolderOf(defaults)] { return makePocketsphinxEngine(folder); }, decoders)
{
    m_modelFolder = modelFolderOf(defaults);
}

ZNVoiceDecoder::ZNVoiceDecoder(EngineMaker maker, int decoders) : m_queue(std::make_unique<Queue>())
{
    m_queue->pool.setMaxThreadCount(std::max(1, decoders));
    m_queue->maker = std::move(maker);
}

ZNVoiceDecoder::ZNVoiceDecoder(NoLocalEngine)
{
}

ZNVoiceDecoder::~ZNVoiceDecoder()
{
    if (m_queue) {
        cancelRequests();
        m_queue->pool.waitForDone();
    }
}

int ZNVoiceDecoder::defaultDecoderCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

int ZNVoiceDecoder::decoderCount() const
{
    return m_queue ? m_queue->pool.maxThreadCount() : 0;
}

ZNVoiceDecoder& ZNVoiceDecoder::sharedDecoder()
{
    static ZNVoiceDecoder decoder(UserDefaults::standard());
    return decoder;
}

QStringList ZNVoiceDecoder::missingModels() const
{
    QStringList missing;
    if (m_modelFolder.isEmpty())
        return missing;
    const QStringList paths = pocketsphinxModelPaths(m_modelFolder);
    if (!QFileInfo(paths[0]).isDir())
        missing << paths[0];
    for (int i = 1; i < paths.size(); ++i)
        if (!QFileInfo(paths[i]).isFile())
            missing << paths[i];
    return missing;
}

void ZNVoiceDecoder::cancelRequests()
{
    if (!m_queue)
        return;
    std::lock_guard lock(m_queue->mutex);
    m_queue->cancelled->store(true);
    m_queue->cancelled = std::make_shared<std::atomic_bool>(false);
}

void ZNVoiceDecoder::detectData(const QByteArray& audio, qint64 index, Completion completion)
{
    Q_UNUSED(index)
    if (!m_queue) {
        mainQueue().post([completion = std::move(completion)] { completion(QString(), 0); });
        return;
    }
    m_queue->pool.start(
        [queue = m_queue.get(), cancelled = m_queue->currentCancelFlag(), audio, completion = std::move(completion)] {
            std::optional<std::pair<QString, qint64>> result;
            if (!cancelled->load()) {
                // Models that cannot be loaded are looked for again at the next block.
                std::unique_ptr<ZNSpeechEngine> engine = queue->takeEngine(*cancelled);
                if (engine) {
                    const auto count = static_cast<std::size_t>(audio.size() / 2);
                    std::vector<qint16> samples(count);
                    qFromLittleEndian<qint16>(audio.constData(), static_cast<qsizetype>(count), samples.data());
                    result = engine->hypothesis(samples.data(), count, *cancelled);
                }
                queue->giveBack(std::move(engine));
                if (cancelled->load())
                    result.reset();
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
