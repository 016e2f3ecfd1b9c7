#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

namespace zn {

struct ZNError;

// What the project languages advise for a code: whether words are separated by a delimiter by
// default, and which one (empty when there is none).
struct ZNLanguageDelimiterAdvice {
    bool useDelimiter = true;
    QString recommendedDelimiter;
};
using ZNLanguageDelimiterLookup = std::function<ZNLanguageDelimiterAdvice(const QString& code)>;

// One selectable language: a locale code (en_US, zh-Hant, ...) and its display name. The
// process-wide list holds ICU's locales plus the extra codes of ZNAdditionalLanguageCodeList.json,
// sorted by name, then code. The shared lists are built once, from any thread, and only read.
class ZNLanguageTemplate {
public:
    ZNLanguageTemplate() = default;
    explicit ZNLanguageTemplate(QString code);

    const QString& code() const { return m_code; }
    void setCode(const QString& code);
    // The additional list's name, else the current locale's display name of the code, else
    // "<code> (Non standard)"; "No code" without a code.
    const QString& name() const { return m_name; }
    QString description() const;

    static const QList<ZNLanguageTemplate>& possibleLanguageTemplates();
    // Code -> name; none when the resource could not be read.
    static const std::optional<QHash<QString, QString>>& additinalLanguageCodeNames();
    // "-" and "_" are the same; letter case is ignored. -1 when not found or for no code.
    static std::int64_t indexOfPossibleLanguageTemplatesWithLanguageCode(const QString& code);
    // By code as above, else by a name equal ignoring case and diacritics.
    static std::optional<ZNLanguageTemplate> findWithCaseInsensitiveCode(const QString& code, const QString& name);

    static QString languageCodeInBCP47Format(const QString& code);
    static const QStringList& listOfGoogleSpeechAPILanguageCodes();
    static QString languageCodeForGoogleSpeechAPI(const QString& code);
    // The same against a given list of codes.
    static QString languageCodeForGoogleSpeechAPI(const QString& code, const QStringList& speechCodes);

    // The CSV text of the cloud language list: name, recommended delimiter, code with "-",
    // 1 or 0 for whether the delimiter is used by default; fields quoted where needed.
    static QByteArray languageListCsv(const QList<ZNLanguageTemplate>& templates,
                                      const ZNLanguageDelimiterLookup& delimiters);
    // Writes the CSV of possibleLanguageTemplates() (whole or not at all) and hands the path to
    // reveal on success.
    [[nodiscard]] static bool exportLanguageListForZarnelCloud(const QString& path,
                                                               const ZNLanguageDelimiterLookup& delimiters,
                                                               const std::function<void(const QString&)>& reveal,
                                                               ZNError* error);

    // Readers behind the shared lists, for other files.
    static std::optional<QHash<QString, QString>> readAdditionalLanguageCodeNames(const QString& path);
    static QStringList readSpeechLanguageCodes(const QString& path);

    friend bool operator==(const ZNLanguageTemplate& a, const ZNLanguageTemplate& b) { return a.m_code == b.m_code; }

private:
    QString m_code;
    QString m_name = QStringLiteral("No code");
};

} // namespace zn
