#pragma once

#include "Platform/ObjectGraph/ObjectId.h"
#include "Platform/PartRegistry.h"
#include "Platform/ZNError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class Document;

// One run of a translation of lines from one language into another, in the background.
class ZNTranscriptionTask {
public:
    virtual ~ZNTranscriptionTask() = default;
    // Lines whose target text is filled keep it unless overwriting; the completion comes on the
    // main thread with the error, or none on success.
    virtual void start(bool overwrite, std::function<void(std::optional<ZNError>)> completion) = 0;
};

// The outside service that translates lines, which the language services register. Until one
// is registered, nothing can be transcribed.
class ZNTranscriptionService {
public:
    virtual ~ZNTranscriptionService() = default;
    virtual bool canTranscript() const = 0;
    // None when the service cannot take these lines or languages.
    virtual std::unique_ptr<ZNTranscriptionTask> taskFor(Document& document, const std::vector<ObjectId>& lines,
                                                         const QString& fromLanguage, const QString& toLanguage) = 0;

    // The one provided for kZNTranscriptionService, or none.
    static ZNTranscriptionService* shared();
};

// Not owned: the provider keeps it alive while it is provided.
inline constexpr PartKey<ZNTranscriptionService*> kZNTranscriptionService{"transcriptionService"};

} // namespace zn
