#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include <QSet>
#include <QString>
#include <QVariant>

namespace zn {

// Error code of a project-data file that cannot be compared or merged (domain
// "com.oltodigital.zarnel").
inline constexpr int kZNMergeInputErrorCode = 50003;

// Reads another copy of the project from a project-data JSON file and compares it with the
// open project: which filmed lines, scenes, media files and languages both hold, which the file
// adds and which it lacks. Changes nothing. The parsed file is kept for the merge that follows.
class ZNProjectMergeDiffEvaluationTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    bool taskMain() override;
    // Compares dict() with the project of the context (a test's context).
    bool analyse(ObjectContext* context);

    QString mergingFileURL() const { return m_mergingFileURL; }
    void setMergingFileURL(const QString& path) { m_mergingFileURL = path; }
    // The parsed file: an object without null values once taskMain succeeded.
    const QVariant& dict() const { return m_dict; }
    void setDict(QVariant dict) { m_dict = std::move(dict); }

    quint64 numberOfSharedLines() const { return m_sharedLines; }
    quint64 numberOfAddedLines() const { return m_addedLines; }
    quint64 numberOfMissingLines() const { return m_missingLines; }
    quint64 numberOfAddedScenes() const { return m_addedScenes; }
    quint64 numberOfMissingScenes() const { return m_missingScenes; }
    quint64 numberOfAddedMediaFiles() const { return m_addedMediaFiles; }
    quint64 numberOfMissingMediaFiles() const { return m_missingMediaFiles; }
    quint64 numberOfAddedLanguages() const { return m_addedLanguages; }
    quint64 numberOfMissingLanguages() const { return m_missingLanguages; }

protected:
    bool readSnapshot(ObjectContext& main) override;

private:
    // The keys the comparison looks for, read from the project.
    struct ProjectKeys {
        QSet<QString> lines;
        QSet<QString> scenes;
        QSet<QString> mediaFiles;
        QSet<QString> languages;
    };
    static ProjectKeys keysOfProject(ObjectContext& context);
    bool analyse(const ProjectKeys& original);
    bool diffScript(const ProjectKeys& original, const QVariant& scenes);
    bool diffMedia(const ProjectKeys& original, const QVariant& mediaFiles);
    void diffLanguages(const ProjectKeys& original, const QVariant& languages);
    void fail(const QString& log);

    ProjectKeys m_original;

    QString m_mergingFileURL;
    QVariant m_dict;
    quint64 m_sharedLines = 0;
    quint64 m_addedLines = 0;
    quint64 m_missingLines = 0;
    quint64 m_addedScenes = 0;
    quint64 m_missingScenes = 0;
    quint64 m_addedMediaFiles = 0;
    quint64 m_missingMediaFiles = 0;
    quint64 m_addedLanguages = 0;
    quint64 m_missingLanguages = 0;
};

} // namespace zn
