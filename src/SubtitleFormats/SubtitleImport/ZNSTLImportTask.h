#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLFile.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNTimeCodeOption;

inline constexpr int kZNSTLImportErrorCode = 10020;

// Reads an EBU STL file into the project: its subtitles become filmed lines of one character,
// each subtitle group a scene. Its frames count at the file's rate whatever the project counts at:
// a line lands on the picture where the file puts it, and the project names it at its own rate.
class ZNSTLImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& fileURL() const { return m_url; }
    void setFileURL(const QString& path) { m_url = path; }
    // What the sheet showed; the file's own general block decides how its text is decoded.
    void setMetadata(std::optional<ZNSubtitleMetadata> metadata) { m_metadata = std::move(metadata); }
    const std::optional<ZNSubtitleMetadata>& metadata() const { return m_metadata; }
    // The rate the file's frames count at; none: the one its general block names.
    void setFileFramerate(std::optional<ZNFramesPerSecondOption> rate) { m_fileFramerate = std::move(rate); }
    const std::optional<ZNFramesPerSecondOption>& fileFramerate() const { return m_fileFramerate; }
    void setDefaultLanguageCode(QString code) { m_defaultLanguageCode = std::move(code); }
    const QString& defaultLanguageCode() const { return m_defaultLanguageCode; }
    void setDefaultCharacterName(QString name) { m_defaultCharacterName = std::move(name); }
    const QString& defaultCharacterName() const { return m_defaultCharacterName; }

    bool taskMain() override;
    // Empty, or what to tell after the import: the file's frames counted at a rate the project
    // does not count at, and where the first line's label went.
    const QString& otherRateNotice() const { return m_otherRateNotice; }

protected:
    QString undoName() const override { return QObject::tr("Import EBU STL Subtitles"); }

private:
    ZNScene* sceneForGroupNumber(int group);
    bool addLine(const ZNSTLTemporalLine& line, ZNScene* scene);

    QString m_url;
    std::optional<ZNSubtitleMetadata> m_metadata;
    std::optional<ZNFramesPerSecondOption> m_fileFramerate;
    QString m_defaultLanguageCode;
    QString m_defaultCharacterName = QStringLiteral("No Name");

    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::shared_ptr<ZNTimeCodeOption> m_fileTimecodeOption;
    bool m_readAtOtherRate = false;
    QString m_otherRateNotice;
    QMap<int, ZNScene*> m_scenes;
    ZNCharacter* m_defCharacter = nullptr;
    ZNLanguage* m_defLanguage = nullptr;
    std::vector<ZNLanguage*> m_allLanguages;
};

} // namespace zn
