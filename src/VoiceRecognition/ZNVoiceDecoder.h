#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace zn {

class UserDefaults;

// The folder of the English (United States) models of the local recogniser.
inline constexpr char kZNSpeechModelFolderKey[] = "zn_speech_model_folder";

// What decodes one utterance: 16 kHz mono samples in, the best hypothesis and its path score out.
class ZNSpeechEngine {
public:
    virtual ~ZNSpeechEngine() = default;
    // No hypothesis, or stopped (stop turned true) before the end: nullopt.
    virtual std::optional<std::pair<QString, qint64>> hypothesis(const qint16* samples, std::size_t count,
                                                                 const std::atomic_bool& stop) = 0;
    // False once an utterance was left unfinished by a stop: the engine is thrown away rather
    // than finishing it, which would cost as much as a good part of the decoding so far.
    virtual bool reusable() const { return true; }
};

// Recognises speech blocks on this machine with pocketsphinx and its English models, on as many
// decoders as it was given, each on a thread of its own and each with its own copy of the models
// (loaded at its first block, not on the main thread). A block is one utterance that starts from
// the same state on every decoder, so which decoder takes it does not change its text. Audio is
// 16 kHz signed 16-bit little-endian mono; an odd last byte is left out. The score is the
// decoder's path score, unscaled (usually negative). Subclasses recognise otherwise.
class ZNVoiceDecoder {
public:
    // Exactly once per request, on the main thread; no text and 0 when nothing was recognised.
    using Completion = std::function<void(const QString& text, qint64 score)>;
    using EngineMaker = std::function<std::unique_ptr<ZNSpeechEngine>()>;

    // The models from the folder the user defaults name (the packaged ones by default).
    explicit ZNVoiceDecoder(UserDefaults& defaults, int decoders = defaultDecoderCount());
    // Recognises with engines the maker gives, one per decoder at its first block (a null engine:
    // nothing, and the next block asks again). Engines are made one at a time.
    explicit ZNVoiceDecoder(EngineMaker maker, int decoders = 1);
    virtual ~ZNVoiceDecoder();
    ZNVoiceDecoder(const ZNVoiceDecoder&) = delete;
    ZNVoiceDecoder& operator=(const ZNVoiceDecoder&) = delete;

    // The local recogniser on the standard user defaults; made once.
    static ZNVoiceDecoder& sharedDecoder();

    // One per core of the machine, at most 8.
    static int defaultDecoderCount();
    int decoderCount() const;

    // Any thread; returns at once. index names the block for the caller's bookkeeping. Requests
    // complete in any order when there are several decoders.
    virtual void detectData(const QByteArray& audio, qint64 index, Completion completion);
    // Any thread: every request made so far that is not decoded yet completes at once with no
    // text, and the blocks being decoded stop within a fraction of a second (no text either). A
    // decoder loading its models finishes that (most of a second); none starts loading after.
    virtual void cancelRequests();
    // The model files that are missing, by path; empty when recognition can run.
    virtual QStringList missingModels() const;
    // How alike a recognised text and a script line must be to be taken as the same.
    virtual float extremelyHighSimilarityThreshold() const { return 0.70f; }
    virtual float highSimilarityThreshold() const { return 0.55f; }

    // The local models are English only: the code matters to the cloud recogniser.
    QString selectedLanguageCode() const { return m_selectedLanguageCode; }
    void setSelectedLanguageCode(const QString& code) { m_selectedLanguageCode = code; }

    // The pocketsphinx engine on the models in folder; null (logged "Voice Engine Config Failed")
    // when they cannot be loaded.
    static std::unique_ptr<ZNSpeechEngine> makePocketsphinxEngine(const QString& folder);
    // The three model paths of folder: acoustic model folder, language model, dictionary.
    static QStringList pocketsphinxModelPaths(const QString& folder);

protected:
    // For recognisers that decode nothing here: no queue, no models.
    struct NoLocalEngine { };
    explicit ZNVoiceDecoder(NoLocalEngine);

private:
    struct Queue;
    std::unique_ptr<Queue> m_queue; // the engines and their threads; outlives its tasks
    QString m_modelFolder; // empty: the models are the maker's business
    QString m_selectedLanguageCode;
};

} // namespace zn
