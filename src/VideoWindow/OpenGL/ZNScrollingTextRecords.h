#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;
class ZNScene;
class ZNSceneCharacterOption;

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

struct ZNFilmedLineRecord {
    ObjectId objectID;
    double startTime = 0.0;
    double endTime = 0.0;
    QString scriptText;   // of the default-language spoken line; empty without one
    QString onScreenNote;
    QString uuid;
    QString sceneUUID;
    bool done = false;
    std::vector<ZNBandWordRecord> words; // in text order
    bool useDelimiter = false;
    QString delimiter;
    // The entry of the line's character in its scene; none when the scene has no such entry.
    std::optional<ZNSceneCharacterOptionRecord> characterOption;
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
// one scene share the sorting of its character entries.
class ZNFilmedLineRecordReader {
public:
    ZNFilmedLineRecord read(ZNFilmedLine& line);

private:
    const ZNScene* m_scene = nullptr;
    std::vector<ZNSceneCharacterOption*> m_sortedOptions;
};
ZNSceneCharacterOptionRecord readSceneCharacterOptionRecord(const ZNSceneCharacterOption& option);
ZNBandSettingsRecord readBandSettingsRecord(ObjectContext& context);
ZNWaveformRecord readWaveformRecord(ObjectContext& context);
// Every entry of the option's scene: an order change moves the others' index too.
std::vector<ZNSceneCharacterOptionRecord> readSceneCharacterOptionRecordsOfScene(const ZNSceneCharacterOption& option);

} // namespace zn
