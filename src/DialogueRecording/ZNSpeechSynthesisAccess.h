#pragma once

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"

#include <functional>

namespace zn {

// Speech synthesis as the recording window asks for it. The language services register theirs;
// until then there is none and synthesis is unavailable.
class ZNSpeechSynthesisAccess {
public:
    virtual ~ZNSpeechSynthesisAccess() = default;
    // A synthesis provider is chosen.
    virtual bool isTTSServiceAvailable() const = 0;
    // Main thread: whether the voice project in the project's voice configuration is one the
    // service lists for the user; done runs on the main thread.
    virtual void checkVoiceProject(const ZNRecordingFolderOwner& owner, std::function<void(bool valid)> done) = 0;

    // Not owned; main thread.
    static ZNSpeechSynthesisAccess* shared();
    static void setShared(ZNSpeechSynthesisAccess* access);
};

} // namespace zn
