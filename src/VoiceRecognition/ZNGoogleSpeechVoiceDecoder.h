#pragma once

#include "VoiceRecognition/ZNVoiceDecoder.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>

namespace zn {

class UserDefaults;

// The address root of the speech service and the time a request may stay without an answer.
inline constexpr char kZNGoogleSpeechAPIRootKey[] = "zn_google_speech_api_root";
inline constexpr char kZNSpeechRecognitionTimeoutKey[] = "zn_speech_recognition_timeout";

// Recognises a block with Google Cloud Speech-to-Text (v1, synchronous) in the selected
// language, with the user's own API key. The key travels in the X-Goog-Api-Key header, never in
// an address or a log. Every failure (no connection, a status outside 2xx, an answer that is not
// a JSON object, no answer in time) ends with no text and 0.
class ZNGoogleSpeechVoiceDecoder final : public ZNVoiceDecoder {
public:
    // apiKey is read afresh for every request.
    ZNGoogleSpeechVoiceDecoder(UserDefaults& defaults, std::function<QString()> apiKey);

    // On the standard user defaults and the application's stored key; made once.
    static ZNGoogleSpeechVoiceDecoder& sharedDecoder();

    void detectData(const QByteArray& audio, qint64 index, Completion completion) override;
    float extremelyHighSimilarityThreshold() const override { return 0.85f; }
    float highSimilarityThreshold() const override { return 0.70f; }

    // The request body for the audio in the selected language.
    QByteArray requestBody(const QByteArray& audio) const;
    // The text and score of an answer body; no text and 0 for anything but a JSON object.
    static std::pair<QString, qint64> outcomeOfAnswer(const QByteArray& body);

    // Replaces the roots TLS trusts (tests trust their own authority only).
    void setTrustedCertificates(const QList<QSslCertificate>& certificates) { m_trusted = certificates; }

private:
    QUrl requestUrl() const;
    std::chrono::milliseconds timeout() const;

    UserDefaults& m_defaults;
    std::function<QString()> m_apiKey;
    QList<QSslCertificate> m_trusted;
};

} // namespace zn
