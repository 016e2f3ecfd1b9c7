#pragma once

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "Platform/PartRegistry.h"
#include "Platform/ZNError.h"

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class Document;
class ZNSpokenLine;
class ZNTTSServiceProgressReport;

// Audio the service fetched for a line, in a temporary place until it is filed as a take.
struct ZNSynthesisedPreview {
    QString spokenLineUUID;
    // Replaces what is at the destination; answers whether the audio is there.
    std::function<bool(const QString& destination, ZNError* error)> moveTo;
};

// Speech synthesis as the recording window asks for it. The language services register theirs;
// until then there is none and synthesis is unavailable.
class ZNSpeechSynthesisAccess {
public:
    // Any thread: the request under way stops at its next step and completes unsuccessfully.
    using Cancel = std::function<void()>;
    using Done = std::function<void(bool success, const ZNError& error)>;
    // Previews fetched before a failure or a cancel come too.
    using PreviewsDone =
        std::function<void(bool success, std::vector<ZNSynthesisedPreview> previews, const ZNError& error)>;

    virtual ~ZNSpeechSynthesisAccess() = default;
    // A synthesis provider is chosen.
    virtual bool isTTSServiceAvailable() const = 0;
    // Main thread: whether the voice project in the project's voice configuration is one the
    // service lists for the user; done runs on the main thread.
    virtual void checkVoiceProject(const ZNRecordingFolderOwner& owner, std::function<void(bool valid)> done) = 0;

    // Main thread, and so are the completions. The lines are read at the start. progress hears
    // from any thread.
    // Has the service make and voice one clip per line.
    virtual Cancel requestTextToSpeech(Document* document, const std::vector<ZNSpokenLine*>& lines,
                                       std::shared_ptr<ZNTTSServiceProgressReport> progress, Done done) = 0;
    // Fetches preview audio of each line.
    virtual Cancel previewLines(Document* document, const std::vector<ZNSpokenLine*>& lines,
                                std::shared_ptr<ZNTTSServiceProgressReport> progress, PreviewsDone done) = 0;

    // The one provided for kZNSpeechSynthesisAccess; none until the language services register.
    static ZNSpeechSynthesisAccess* shared();
};

// Not owned: the provider keeps it alive while it is provided.
inline constexpr PartKey<ZNSpeechSynthesisAccess*> kZNSpeechSynthesisAccess{"speechSynthesisAccess"};

} // namespace zn
