/*
 * Offers speech synthesis through callbacks and a cancel function, so callers never hold the
 * service themselves. Each synthesis or preview request gets a service from the maker, binds it to
 * its document and reporter, and lets the completion callback keep it alive. The project check
 * uses the same maker but needs neither document nor reporter.
 */
#include "LanguageServices/TextToSpeech/ZNVeritoneSynthesisAccess.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QDir>

namespace zn {

ZNVeritoneSynthesisAccess::ZNVeritoneSynthesisAccess(ZNApplicationFeature& features, UserDefaults& defaults,
                                                     ServiceMaker makeService)
    : m_features(features), m_defaults(defaults), m_makeService(std::move(makeService))
{
}

void ZNVeritoneSynthesisAccess::registerAccess()
{
    // A function-local static outlives this call, so the pointer registered below stays valid, and
    // a repeated call registers the same object again.
    static ZNVeritoneSynthesisAccess access(ZNApplicationFeature::sharedInstance(), UserDefaults::standard(),
                                            [] { return ZNVeritoneTTSService::make(); });
    providePart(kZNSpeechSynthesisAccess, &access);
}

bool ZNVeritoneSynthesisAccess::isTTSServiceAvailable() const
{
    return m_features.isTTSServiceAvailable();
}

void ZNVeritoneSynthesisAccess::checkVoiceProject(const ZNRecordingFolderOwner& owner,
                                                  std::function<void(bool valid)> done)
{
    const std::optional<QString> root =
        ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(owner, m_defaults);
    // A missing root folder and a file without the entry both give an empty id, so they share the
    // early answer below.
    const QString projectID = root ? ZNVeritoneProject::loadVeritoneConfigurationFile(
                                         QDir(*root).filePath(QStringLiteral("veritone_conf.json")))
                                         .value(QLatin1String("project_id"))
                                         .toString()
                                   : QString();
    // No project chosen: nothing to ask the service.
    if (projectID.isEmpty() || projectID == QLatin1String("N/A")) {
        // Posted to the main queue instead of being called directly from here.
        mainQueue().post([done] { done(false); });
        return;
    }
    std::shared_ptr<ZNVeritoneTTSService> service = m_makeService();
    // The callback holds the service, which would otherwise lose its last owner here when this
    // method returns.
    service->fetchAllProjects(
        [service, projectID, done](bool, std::vector<ZNVeritoneProject> projects, const ZNError&) {
            // The success flag and the error are not looked at: a failed fetch that brings no
            // projects answers false, just like a project the account does not list.
            done(std::any_of(projects.begin(), projects.end(),
                             [&](const ZNVeritoneProject& project) { return project.uid == projectID; }));
        });
}

std::shared_ptr<ZNVeritoneTTSService>
ZNVeritoneSynthesisAccess::serviceFor(Document* document, std::shared_ptr<ZNTTSServiceProgressReport> progress) const
{
    std::shared_ptr<ZNVeritoneTTSService> service = m_makeService();
    service->setZnDocument(document);
    service->setProgressReporter(std::move(progress));
    return service;
}

namespace {

ZNSpeechSynthesisAccess::Cancel cancelOf(const std::shared_ptr<ZNVeritoneTTSService>& service)
{
    // The weak pointer lets a caller keep the cancel function for as long as it likes without
    // prolonging the service's life; once the service is gone, calling it does nothing.
    return [service = std::weak_ptr<ZNVeritoneTTSService>(service)] {
        if (std::shared_ptr<ZNVeritoneTTSService> running = service.lock())
            running->cancel();
    };
}

} // namespace

ZNSpeechSynthesisAccess::Cancel
ZNVeritoneSynthesisAccess::requestTextToSpeech(Document* document, const std::vector<ZNSpokenLine*>& lines,
                                               std::shared_ptr<ZNTTSServiceProgressReport> progress, Done done)
{
    std::shared_ptr<ZNVeritoneTTSService> service = serviceFor(document, std::move(progress));
    // The captured pointer keeps the service alive after this method returns, as the cancel
    // function handed back does not.
    service->requestTextToSpeech(lines, [service, done](bool success, const ZNError& error) {
        // The run has stopped reporting by now.
        service->setProgressReporter(nullptr);
        done(success, error);
    });
    return cancelOf(service);
}

ZNSpeechSynthesisAccess::Cancel
ZNVeritoneSynthesisAccess::previewLines(Document* document, const std::vector<ZNSpokenLine*>& lines,
                                        std::shared_ptr<ZNTTSServiceProgressReport> progress, PreviewsDone done)
{
    std::shared_ptr<ZNVeritoneTTSService> service = serviceFor(document, std::move(progress));
    service->previewLines(
        lines, [service, done](bool success, std::vector<ZNTTSGeneratedAudioFile> files, const ZNError& error) {
            // The reporter is released before the caller hears of the end, as in
            // requestTextToSpeech.
            service->setProgressReporter(nullptr);
            std::vector<ZNSynthesisedPreview> previews;
            // Each preview's function captures its own copy of the file, including the shared
            // folder pointer. The temporary folder therefore lasts until the last of these
            // functions is gone, even though the list itself ends with this callback.
            for (ZNTTSGeneratedAudioFile& file : files)
                previews.push_back({file.spokenLineUUID, [file](const QString& destination, ZNError* failure) {
                                        return file.moveAudioFileTo(destination, failure);
                                    }});
            done(success, std::move(previews), error);
        });
    return cancelOf(service);
}

} // namespace zn
