#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNProgressReporting;
class ZNScene;

// Code of the first-generation migration's failures.
inline constexpr int kZN1MigrationErrorCode = 60001;

// Reads a first-generation project file (one big-endian binary file) and builds its languages,
// characters, scenes, lines and words in a context. Every count, length and index of the file is
// checked before use: a file that breaks any of them fails the migration, never the reader.
class ZN1Migrator {
public:
    // The language codes the file refers to by position (183 entries).
    static const std::vector<QString>& ZN1LanguageList();
    static bool isZarnel1ProjectWithData(QByteArrayView data);
    // Reads only the header and the two strings after it.
    static bool isZarnel1ProjectWithContentsOfURL(const QString& path);

    // context: where the objects are made (the task's child context); progress may be null.
    ZN1Migrator(ObjectContext* context, ZNProgressReporting* progress = nullptr);
    ~ZN1Migrator();

    // Whether a movie file can be played; the media layer answers it, so without one the old
    // movie is never offered.
    using PlayableCheck = std::function<bool(const QString& path)>;
    void setPlayableCheck(PlayableCheck check) { m_isPlayable = std::move(check); }

    // The whole migration; on false lastError() says why.
    bool startMigrationProcessWithURL(const QString& path);
    const ZNError& lastError() const { return m_lastError; }

    bool quicktimeVideoAvaliable() const { return m_quicktimeVideoAvaliable; }
    const QString& quicktimeVideoFilePath() const { return m_quicktimeVideoFilePath; }
    const QString& projectName() const { return m_projectName; }
    qint64 version() const { return m_version; }
    float framerate() const { return m_framerate; }
    bool dropFrame() const { return m_dropFrame; }
    bool feetFrames() const { return m_feetFrames; }
    double startTimeOffset() const { return m_startTimeOffset; }
    const std::vector<ZNLanguage*>& languages() const { return m_languages; }

    // Rebases a line's word positions that start again from a lower value (see the source).
    static std::vector<double> rebasedPositions(const std::vector<double>& positions);

private:
    struct Cursor;
    void loadHeader(Cursor& in);
    void validateQuickTimeMovie();
    bool loadLanguages(Cursor& in);
    bool loadCharacters(Cursor& in);
    bool loadScenes(Cursor& in);
    bool loadScene(Cursor& in);
    bool filmedLineOfScene(Cursor& in, ZNScene* scene, double sceneStart);
    bool spokenLineOfFilmedLine(Cursor& in, ZNFilmedLine* line, ZNLanguage* language, double duration);
    void loadTrailer(Cursor& in);
    std::optional<QByteArray> noteData(Cursor& in);
    void progress(double fraction);

    ObjectContext* m_context;
    ZNProgressReporting* m_progress;
    QString m_sourcePath;
    QByteArray m_data;
    ZNProject* m_project = nullptr;
    std::vector<ZNLanguage*> m_languages;
    std::vector<ZNCharacter*> m_characterList;
    qint64 m_lastSceneID = 0;
    qint64 m_version = 0;
    QString m_projectName;
    QString m_quicktimeVideoFilePath;
    bool m_quicktimeVideoAvaliable = false;
    PlayableCheck m_isPlayable;
    float m_framerate = 25.0f;
    bool m_dropFrame = false;
    bool m_feetFrames = false;
    bool m_nintySevenTypeFramerate = false;
    bool m_linesAreLocked = false;
    double m_startTimeOffset = 0.0;
    ZNError m_lastError;
};

} // namespace zn
