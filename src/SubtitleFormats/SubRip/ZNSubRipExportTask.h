#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNSpokenLine;

inline constexpr int kZNSubRipExportErrorCode = 60001;

// Writes the spoken lines of the chosen characters in one language as a SubRip file, in script
// order; lines that overlap may share a cue.
class ZNSubRipExportTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    const QString& exportURL() const { return m_url; }
    void setExportURL(const QString& path) { m_url = path; }
    // None: the project's default language.
    void setLanguageCode(std::optional<QString> code) { m_languageCode = std::move(code); }
    void setExportingCharacterObjectIDs(std::vector<ObjectId> ids) { m_characters = std::move(ids); }
    void setNeedsToCombineLines(bool on) { m_combine = on; }
    // The shortest cue, and the window in which later lines join a cue.
    void setMinimumDuration(double seconds) { m_minimumDuration = seconds; }
    // The sheet's joining time; carried, not used by the writing.
    void setCombiningTime(double seconds) { m_combiningTime = seconds; }
    double combiningTime() const { return m_combiningTime; }
    void setPrefixForCombinedLines(std::optional<QString> prefix) { m_prefix = std::move(prefix); }

    bool taskMain() override;

    // The next cue's lines from index on; index moves past them.
    std::vector<ZNSpokenLine*> collectedSpokenLinesfrom(const std::vector<ZNSpokenLine*>& lines,
                                                        std::size_t* index) const;

private:
    QString m_url;
    std::optional<QString> m_languageCode;
    std::vector<ObjectId> m_characters;
    bool m_combine = false;
    double m_minimumDuration = 0.0;
    double m_combiningTime = 0.0;
    std::optional<QString> m_prefix;
};

} // namespace zn
