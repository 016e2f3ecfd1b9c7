#include "LanguageServices/TextToSpeech/ZNVeritoneSynthesisAccess.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QDir>

namespace zn {

ZNVeritoneSynthesisAccess::ZNVeritoneSynthesisAccess(
    ZNApplicationFeature& features, UserDefaults& defaults, ServiceMaker makeService)
    : m_features(features)
    , m_defaults(defaults)
    , m_makeService(std::move(makeService))
{
}

void ZNVeritoneSynthesisAccess::registerAccess()
{
    static ZNVeritoneSynthesisAccess access(
        ZNApplicationFeature::sharedInstance(), UserDefaults::standard(), [] { return ZNVeritoneTTSService::make(); });
    ZNSpeechSynthesisAccess::setShared(&access);
}

bool ZNVeritoneSynthesisAccess::isTTSServiceAvailable() const
{
    return m_features.isTTSServiceAvailable();
}

void ZNVeritoneSynthesisAccess::checkVoiceProject(
    const ZNRecordingFolderOwner& owner, std::function<void(bool valid)> done)
{
    const std::optional<QString> root
        = ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(owner, m_defaults);
    const QString projectID = root
        ? ZNVeritoneProject::loadVeritoneConfigurationFile(QDir(*root).filePath(QStringLiteral("veritone_conf.json")))
              .value(QLatin1String("project_id"))
              .toString()
        : QString();
    // No project chosen: nothing to ask the service.
    if (projectID.isEmpty() || projectID == QLatin1String("N/A")) {
        mainQueue().post([done] { done(false); });
        return;
    }
    std::shared_ptr<ZNVeritoneTTSService> service = m_makeService();
    service->fetchAllProjects(
        [service, projectID, done](bool, std::vector<ZNVeritoneProject> projects, const ZNError&) {
            done(std::any_of(projects.begin(), projects.end(),
                [&](const ZNVeritoneProject& project) { return project.uid == projectID; }));
        });
}

} // namespace zn
