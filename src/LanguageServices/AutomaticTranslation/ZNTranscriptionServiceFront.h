#pragma once

#include "ScriptEditor/Outline/ZNTranscriptionService.h"

#include <memory>

namespace zn {

class UserDefaults;
class ZNApplicationFeature;
class ZNBaseTranslator;
class ZNGoogleCloudTranslationTranslator;
class ZNTranscriptTask;
class ZNXL8SkrollTranslator;

// The translation providers the user may choose, one of each for the whole process, and the
// line translation tasks the script editor starts with the chosen one.
class ZNTranscriptionServiceFront final : public ZNTranscriptionService {
public:
    // Prepares Google at once when it is usable now.
    ZNTranscriptionServiceFront(ZNApplicationFeature& features, UserDefaults& defaults);
    ~ZNTranscriptionServiceFront() override;

    // On the application's key store and user defaults; made once, from any thread.
    static ZNTranscriptionServiceFront& sharedInstance();
    // Hands the shared instance to the script editor.
    static void registerService();

    // By the provider chosen: Google, XL8, or none.
    std::shared_ptr<ZNBaseTranslator> currentTranslator() const;
    std::shared_ptr<ZNGoogleCloudTranslationTranslator> googleCloudTranslator() const { return m_google; }
    std::shared_ptr<ZNXL8SkrollTranslator> xl8SkrollTranslator() const { return m_xl8; }

    bool canTranscript() const override;
    // None without lines or either code; the caller sets the completion and the overwrite choice.
    std::shared_ptr<ZNTranscriptTask> transcriptTaskFor(Document& document, const std::vector<ObjectId>& lines,
                                                        const QString& fromLanguage, const QString& toLanguage);
    std::unique_ptr<ZNTranscriptionTask> taskFor(Document& document, const std::vector<ObjectId>& lines,
                                                 const QString& fromLanguage, const QString& toLanguage) override;

private:
    ZNApplicationFeature& m_features;
    std::shared_ptr<ZNGoogleCloudTranslationTranslator> m_google;
    std::shared_ptr<ZNXL8SkrollTranslator> m_xl8;
};

} // namespace zn
