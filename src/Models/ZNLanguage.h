#pragma once

#include "Common/Language/ZNLanguageTemplate.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QJsonArray>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNSpokenLine;
class ZNWaveFormData;

// A project language, identified by its code (no uuid). Exactly one language is the default;
// reading the default repairs the flags.
class ZNLanguage : public ManagedObject, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<QString> Code{"code"};
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<bool> IsDefault{"isDefault"};
    static inline const Attribute<bool> IsSecondary{"isSecondary"};
    static inline const Attribute<bool> UseDelimeterBetweenWords{"useDelimeterBetweenWords"};
    static inline const Attribute<QString> Delimiter{"delimiter"};
    static inline const ToMany<ZNSpokenLine> SpokenLine{"spokenLine"};
    static inline const ToMany<ZNWaveFormData> WaveData{"waveData"};

    std::optional<QString> code() const { return get(Code); }
    void setCode(std::optional<QString> v) { set(Code, v); }
    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<bool> isDefault() const { return get(IsDefault); }
    void setIsDefault(std::optional<bool> v) { set(IsDefault, v); }
    std::optional<bool> isSecondary() const { return get(IsSecondary); }
    void setIsSecondary(std::optional<bool> v) { set(IsSecondary, v); }
    std::optional<bool> useDelimeterBetweenWords() const { return get(UseDelimeterBetweenWords); }
    void setUseDelimeterBetweenWords(std::optional<bool> v) { set(UseDelimeterBetweenWords, v); }
    std::optional<QString> delimiter() const { return get(Delimiter); }
    void setDelimiter(std::optional<QString> v) { set(Delimiter, v); }

    std::vector<ZNSpokenLine*> spokenLine() const;
    std::vector<ZNWaveFormData*> waveData() const;

    // --- class operations
    // The user default "default_language_code", or "en".
    static QString currentApplicationDefaultLanguageCode();
    // By name, then code.
    static std::vector<ZNLanguage*> allProjectLanguagesInContext(ObjectContext* context);
    static qint64 countLanguagesInContext(ObjectContext* context);
    // The one default language: several are reduced to the first by name (outside undo); none
    // makes the application default language the default.
    static ZNLanguage* currentDefaultLanguageInContext(ObjectContext* context);
    static void makeDefault(ZNLanguage* language);
    static ZNLanguage* applicationDefaultLanaugeInManagedObjectContext(ObjectContext* context);
    // Exact code, else with "-" as "_"; never creates.
    static ZNLanguage* exitingLanguageWithCode(const QString& code, ObjectContext* context);
    // Ignoring case, then with "-" as "_"; else a new language of that code ("pt-BR" gives pt_BR).
    static ZNLanguage* languageWithCode(const QString& code, ObjectContext* context);
    static void validatePrimarySecondaryLanguagesInContext(ObjectContext* context);

    // --- the delimiter table (resource "ZNLanguageDelimiterInfo.json")
    // Read once per process; an unreadable table answers empty and is tried again next time.
    static QJsonArray languageDelimiterInfo();
    static ZNLanguageDelimiterAdvice shouldUseDelimiterByDefaultForLanguageCode(const QString& code);
    // Hands the table to the shared word-separator factory; the model does this when it is built.
    static void installLanguageDelimiterInfo();
    // Tests and tools: read the table from another file (forgetting the table read before).
    static void setLanguageDelimiterInfoPath(const QString& path);

    // --- instance operations
    QLocale locale() const;
    void configureUsingDefaultDelimiter();
    void languagePropertyDidChanged();
    void defaultLanguageSettingDidChange();
    QString uuid() const { return code().value_or(QString()); }
    void setUuid(const QString& uuid);
    // Codes are unique when compared as the lookups compare them: ignoring case and with "-" as "_".
    [[nodiscard]] bool validateCode(const QString& proposed, ZNError* error) const;
    [[nodiscard]] bool validateName(const QString& proposed, ZNError* error) const;

    QVariantMap intermediateDataInDictionary() const override;
    QVariantMap cloudCompatibleDictionaryRepresentation() const;

    void didChangeValue(const QString& key) override;

protected:
    void awakeFromInsert() override;

private:
    mutable std::optional<QLocale> m_locale;
};

} // namespace zn
