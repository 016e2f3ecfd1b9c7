#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNLanguage;
class ZNFilmedLine;
class ZNScene;
class ZNSceneCharacterOption;
class ZNScriptNode;
struct ZNSpokenLineWords;

struct ObjectIdHash {
    std::size_t operator()(const ObjectId& id) const { return qHash(id.entityName) ^ std::size_t(id.number); }
};

// Plain values read from the model on the thread that owns its context, handed to the band's
// worker, which never touches the model.

struct ZNSceneCharacterOptionRecord {
    ObjectId objectID;
    QString name;
    QString characterUUID;
    QColor color;
    double altitude = 0.0;
    bool shown = true;
    double order = 0.0;
    qint64 characterIndex = 0; // among the scene's entries sorted by order
};

struct ZNBandWordRecord {
    ZNStyledText visibleText;
    double startTime = 0.0;
    double endTime = 0.0;
};

struct ZNBandWordView {
    const ZNStyledText& visibleText;
    double startTime;
    double endTime;
};

struct ZNFilmedLineRecord {
    ObjectId objectID;
    double startTime = 0.0;
    double endTime = 0.0;
    QString scriptText; // of the default-language spoken line; empty without one
    QString onScreenNote;
    QString uuid;
    QString sceneUUID;
    bool done = false;
    std::vector<ZNBandWordRecord> words; // in text order
    // Or, without a copy, the words as the spoken line keeps them, timed as fractions of
    // wordsDuration from wordsStart: the times are worked out where they are read.
    std::shared_ptr<const ZNSpokenLineWords> spokenWords;
    double wordsStart = 0.0;
    double wordsDuration = 0.0;
    std::size_t wordCount() const;
    ZNBandWordView word(std::size_t i) const; // in text order
    bool useDelimiter = false;
    QString delimiter;
    // The entry of the line's character in its scene; none when the scene has no such entry.
    // Shared by the lines of a scene read together.
    std::shared_ptr<const ZNSceneCharacterOptionRecord> characterOption;
};

struct ZNBandSettingsRecord {
    QString fontFamily; // checked against the installed families; empty: none usable
    double barSize = 0.15;
    qint64 direction = 0; // 0 from the default language, 1 left to right, 2 right to left
    QString defaultLanguageCode;
    friend bool operator==(const ZNBandSettingsRecord&, const ZNBandSettingsRecord&) = default;
};

struct ZNWaveformRecord {
    QByteArray data; // shared with the model, never copied
    double duration = 0.0;
    double startOffset = 0.0;
};

// Readers; each runs on the thread of the objects' context.
ZNFilmedLineRecord readFilmedLineRecord(ZNFilmedLine& line);

// Reads many lines in one go (within one main-loop turn, while nothing changes): the lines of
// one scene share its uuid and its character entries' records, the lines of one language its
// delimiter. Each attribute is read once.
class ZNFilmedLineRecordReader {
public:
    ZNFilmedLineRecord read(ZNFilmedLine& line);

private:
    bool m_sceneRead = false;
    const ZNScriptNode* m_parent = nullptr;
    ZNScene* m_scene = nullptr;
    QString m_sceneUUID;
    struct SceneOption {
        const ZNCharacter* character;
        const ZNSceneCharacterOption* option;
        qint64 index;
        std::shared_ptr<const ZNSceneCharacterOptionRecord> record; // made when first needed
    };
    std::vector<SceneOption> m_options; // by order
    const ZNLanguage* m_language = nullptr;
    bool m_useDelimiter = false;
    QString m_delimiter;
};
ZNSceneCharacterOptionRecord readSceneCharacterOptionRecord(const ZNSceneCharacterOption& option);
ZNBandSettingsRecord readBandSettingsRecord(ObjectContext& context);
ZNWaveformRecord readWaveformRecord(ObjectContext& context);
// Every entry of the option's scene: an order change moves the others' index too.
std::vector<ZNSceneCharacterOptionRecord> readSceneCharacterOptionRecordsOfScene(const ZNSceneCharacterOption& option);

} // namespace zn
