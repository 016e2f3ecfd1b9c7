#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Models/ZNAutoDetectionConnection.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zn {

class ZNLanguage;
class ZNProject;
class ZNScene;

// Writes the reviewed links of the detection assistant into the project as timed lines: one
// filmed line per link where its first block plays in the project, with the character of its
// line and one spoken line per language, as long as the link's blocks. The links are read on the
// task's thread while the assistant leaves them alone (its progress sheet is up).
class ZNAutoDetectionImportTask : public ZNBaseTask {
public:
    static constexpr const char* kGeneratedSceneName = "Automatically Generated Scene";

    using ZNBaseTask::ZNBaseTask;

    const ZNConnectionList& connections() const { return m_connections; }
    void setConnections(ZNConnectionList connections) { m_connections = std::move(connections); }
    // Main thread, before start: the scene to import into (null: a new generated scene). A
    // scene that cannot be found in the task's context gets the lines of a new scene too.
    void setScene(ZNScene* scene);
    // Main thread, before start: the project time at which the media's time 0 plays. Lines land
    // under their speech on the project's time line, not at the block's media time.
    void setMediaStartTime(double seconds) { m_mediaStartTime = seconds; }
    double mediaStartTime() const { return m_mediaStartTime; }

    bool taskMain() override;

    void setupImportEnvironment();
    void collectLanguages();
    ZNLanguage* defaultLanguage() const;
    void importConnections();

    // The task's context's scene and languages, the default language first (its first spoken
    // line is the one every other is measured against).
    ZNScene* scene() const { return m_scene; }
    const std::vector<std::pair<QString, ZNLanguage*>>& languages() const { return m_languages; }

private:
    ZNConnectionList m_connections;
    std::optional<QString> m_sceneUUID;
    double m_mediaStartTime = 0.0;
    ZNScene* m_scene = nullptr;
    ZNProject* m_project = nullptr;
    std::vector<std::pair<QString, ZNLanguage*>> m_languages;
};

} // namespace zn
