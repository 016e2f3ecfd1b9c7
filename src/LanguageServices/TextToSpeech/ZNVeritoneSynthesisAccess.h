/*
 * Declares the speech synthesis access the recording window reaches through the overrides of
 * ZNSpeechSynthesisAccess. An instance keeps references to the application's features and user
 * defaults, plus a maker that yields Veritone services as shared pointers. The synthesis and
 * preview calls take a document, its spoken lines, a shared progress report and a completion
 * callback, and each returns a Cancel to its caller.
 */
#pragma once

#include "DialogueRecording/ZNSpeechSynthesisAccess.h"

#include <functional>
#include <memory>

namespace zn {

class UserDefaults;
class ZNApplicationFeature;
class ZNVeritoneTTSService;

// Speech synthesis for the recording window, through the Veritone client.
class ZNVeritoneSynthesisAccess final : public ZNSpeechSynthesisAccess {
public:
    using ServiceMaker = std::function<std::shared_ptr<ZNVeritoneTTSService>()>;

    ZNVeritoneSynthesisAccess(ZNApplicationFeature& features, UserDefaults& defaults, ServiceMaker makeService);

    // Hands one on the application's key store and user defaults to the recording window.
    static void registerAccess();

    bool isTTSServiceAvailable() const override;
    void checkVoiceProject(const ZNRecordingFolderOwner& owner, std::function<void(bool valid)> done) override;
    Cancel requestTextToSpeech(Document* document, const std::vector<ZNSpokenLine*>& lines,
                               std::shared_ptr<ZNTTSServiceProgressReport> progress, Done done) override;
    Cancel previewLines(Document* document, const std::vector<ZNSpokenLine*>& lines,
                        std::shared_ptr<ZNTTSServiceProgressReport> progress, PreviewsDone done) override;

private:
    std::shared_ptr<ZNVeritoneTTSService> serviceFor(Document* document,
                                                     std::shared_ptr<ZNTTSServiceProgressReport> progress) const;

    // Held by reference and not owned: both objects must outlive this access.
    ZNApplicationFeature& m_features;
    UserDefaults& m_defaults;
    ServiceMaker m_makeService;
};

} // namespace zn
