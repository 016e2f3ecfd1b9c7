#pragma once

#include "LanguageServices/TextToSpeech/ZNTTSLine.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace zn {

class ObjectContext;

struct ZNVeritoneVoiceFile {
    QUrl url; // "signedUri"
    QString voiceDescription;
    QString languageCode;
};

// A clip of a voice project: the speech of one line in one language, named after both and the
// text it was made from.
struct ZNVeritoneClip {
    QString name;
    QString filmedLineUUID;
    QString languageCode;
    QString identifier;
    QString status; // "complete" once its audio is ready
    std::vector<ZNVeritoneVoiceFile> voiceFiles;
    std::optional<ZNTTSLine> spokenLine; // the project's line, once a filter found it

    QString description() const { return QStringLiteral("%1(%2)").arg(identifier, name); }
    // The clip's own line, or a clip made from the line's current text.
    bool clipForSpokenLine(const ZNTTSLine& line) const;

    static ZNVeritoneClip veritoneClipFrom(const QJsonObject& object);
    // Main thread: the clips that belong to a line of the project, each with it, by line start.
    static std::vector<ZNVeritoneClip> filterValidClips(const std::vector<ZNVeritoneClip>& clips,
                                                        ObjectContext& context);
    // The spoken line uuid of each valid clip; the later of two clips of one line wins.
    static QHash<QString, ZNVeritoneClip> spokenLineUUIDForClips(const std::vector<ZNVeritoneClip>& clips,
                                                                 ObjectContext& context);
};

} // namespace zn
