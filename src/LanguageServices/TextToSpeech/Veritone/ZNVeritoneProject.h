#pragma once

#include "Platform/ZNError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zn {

class Document;
class UserDefaults;
struct ZNTTSLine;

inline constexpr int kZNVeritoneConfigurationSaveErrorCode = 20001;

// A voice project of the voice service.
struct ZNVeritoneProject {
    QString name;
    QString uid; // "N/A" for the placeholder
    bool isPrivate = false;

    bool isValid() const { return uid != QLatin1String("N/A"); }
    QString description() const { return name; }

    static ZNVeritoneProject notSelectedPlaceholder();
    // None without a name or an identifier.
    static std::optional<ZNVeritoneProject> veritoneProjectFrom(const QJsonObject& object);

    // "veritone_conf.json" in the project's recording folder; none without one.
    static std::optional<QString> veritonConfigurationFilePathFor(const Document& document,
                                                                  const UserDefaults& defaults);
    // The file's content; empty when it is missing or not a JSON object.
    static QJsonObject loadVeritoneConfigurationFileFor(const Document& document, const UserDefaults& defaults);
    static QJsonObject loadVeritoneConfigurationFile(const QString& path);
    // Replaces the file whole, so that a failed write leaves the one before.
    static bool saveLanguageCharacterVoiceConfigurations(const QJsonObject& configuration, const Document& document,
                                                         const UserDefaults& defaults, ZNError* error);
    static bool saveLanguageCharacterVoiceConfigurations(const QJsonObject& configuration, const QString& path,
                                                         ZNError* error);
    // "<filmed line uuid>:<language code>:<script text>"
    static QString clipNameOf(const ZNTTSLine& line);
};

} // namespace zn
