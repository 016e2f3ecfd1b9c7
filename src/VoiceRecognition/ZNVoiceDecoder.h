#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zn {

// A recogniser of speech blocks: 16 kHz signed 16-bit little-endian mono audio in, a text and
// a score (0 to 100) out. The detection assistant uses the local or the cloud one alike.
class ZNVoiceDecoder {
public:
    // Exactly once per request, on the main thread; no text and 0 when nothing was recognised.
    using Completion = std::function<void(const QString& text, qint64 score)>;

    virtual ~ZNVoiceDecoder() = default;

    // Any thread; returns at once. index names the block for the caller's bookkeeping.
    virtual void detectData(const QByteArray& audio, qint64 index, Completion completion) = 0;
    // How alike a recognised text and a script line must be to be taken as the same.
    virtual float extremelyHighSimilarityThreshold() const { return 0.70f; }
    virtual float highSimilarityThreshold() const { return 0.55f; }

    QString selectedLanguageCode() const { return m_selectedLanguageCode; }
    void setSelectedLanguageCode(const QString& code) { m_selectedLanguageCode = code; }

private:
    QString m_selectedLanguageCode;
};

} // namespace zn
