#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QString>

#include <vector>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNProject;
class ZNScene;

inline constexpr int kZNTextImportFailedCode = 10020;
inline constexpr qint64 kZNTextImportMaximumBytes = 64 * 1024 * 1024;

// Reads Zarnel's tab-separated text script into the project: languages from the header,
// scenes from "***" lines, a filmed line with a spoken line per language from each record.
class ZNTextImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }

    bool taskMain() override;

    static bool isLineHeader(const QString& line);
    static bool isLineSceneHeader(const QString& line);
    static bool isLineSpokenLine(const QString& line);
    // The header's frame rate: the integer written for 23.976, 29.97, 47.952 and 59.94 reads back
    // as those.
    static double frameRateFromHeaderField(const QString& field);

private:
    // False, with the error set, when the header names a code that is no language.
    bool importHeaderLine(const QString& line);
    void importSceneHeaderLine(const QString& line);
    void createDefaultSceneAndLanguageIfShould();
    void importSpokenLine(const QString& line);
    void addCharacterToScene(ZNCharacter* character);
    void setUpTimeCodeIfNeeded(const QString& timestamp, bool fromStart);
    // NaN when the text does not read as a timecode of the project.
    double timeForTimestamp(const QString& timestamp) const;
    double durationForStartTimestamp(const QString& start, const QString& end) const;

    QString m_url;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::vector<ZNLanguage*> m_languages;
    std::vector<ZNScene*> m_scenes;
    ZNScene* m_currentScene = nullptr;
    double m_importFPS = 25.0;
    double m_possibleNextStartTime = 0.0;
    bool m_firstTimecodeLoaded = false;
};

} // namespace zn
