#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "BackgroundTask/ZNBaseTask.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace zn {

class ObjectContext;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNSpokenLine;
class ZNTimeCodeOption;

inline constexpr const char* kZNDubBlockErrorDomain = "com.zarnel";
inline constexpr int kZNDubBlockErrorCode = 90001;

// Whether a text file's first non-blank line is a DUB, SUB or CAP block header with a timecode.
bool znContainsDubBlocks(const QString& path, ZNError* error = nullptr);

// Reads a DUB/SUB/CAP block script into one generated scene: a filmed line per block, timed by
// its header at the project's frame rate, of the header's character.
class ZNImportDubBlocksTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;
    void setFileURL(const QString& path) { m_url = path; }
    const QString& fileURL() const { return m_url; }
    bool taskMain() override;

protected:
    QString undoName() const override { return QObject::tr("Import Dub Blocks"); }

private:
    bool loadNextLine();

    QString m_url;
    QStringList m_lines;
    qsizetype m_lineIndex = 0;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::shared_ptr<ZNTimeCodeOption> m_timecode;
    ZNLanguage* m_language = nullptr;
    ZNScene* m_scene = nullptr;
    std::vector<ZNLanguage*> m_allLanguages;
};

// Writes the project's lines in one language as DUB blocks (with their character and on-screen
// flag) or SUB blocks.
class ZNExportDubBlocksTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;
    void setExportFileURL(const QString& path) { m_url = path; }
    // Empty: the project's current default language.
    void setSelectedLanguageCode(const QString& code) { m_languageCode = code; }
    void setForDUB(bool on) { m_forDUB = on; }
    bool taskMain() override;

    QString stringForDubBlockOfLine(ZNSpokenLine* line) const;
    QString stringForSubBlockOfLine(ZNSpokenLine* line) const;

private:
    QString m_url;
    QString m_languageCode;
    bool m_forDUB = true;
    QString m_typespace = QStringLiteral("N");
    int m_position = 0;
};

} // namespace zn
