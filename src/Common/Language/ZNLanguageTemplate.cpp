/*
 * Gives locale codes a display name, finds languages by code or by name, and maps codes to those a
 * speech list offers. A template gets its name in setCode, from the additional JSON list first and
 * from ICU second. The process-wide template list joins the codes of both sources and feeds the
 * searches and the CSV export. The shared lists are function-local statics built on first use, so
 * a failed read is not retried and names keep the locale that was current then. Lists read from
 * resources call ensureResources first.
 */
#include "Common/Language/ZNLanguageTemplate.h"

#include "Common/CommonLog.h"
#include "Platform/ZNError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

// The resources live in this static library; referencing their initialiser keeps them linked.
static void initCommonLanguageResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands at
    // global scope.
    Q_INIT_RESOURCE(CommonLanguage);
}

namespace zn {

namespace {

const QString kAdditionalCodesResource = QStringLiteral(":/Common/ZNAdditionalLanguageCodeList.json");
const QString kSpeechCodesResource = QStringLiteral(":/Common/GoogleSpeechLanguageList.csv");

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initCommonLanguageResources);
}

QString fromIcu(const icu::UnicodeString& s)
{
    // Both sides hold UTF-16, so the units are copied as they are. The length is passed because
    // ICU's buffer need not end in a NUL.
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The current locale's name for the code, or nothing when ICU does not know its language.
QString icuDisplayName(const QString& code)
{
    const QByteArray id = code.toUtf8();
    const icu::Locale locale(id.constData());
    if (locale.isBogus() || *locale.getLanguage() == '\0')
        return {};
    icu::UnicodeString language;
    locale.getDisplayLanguage(icu::Locale::getDefault(), language);
    // Only the language part is compared. The full display name of an unknown language with a
    // region can contain the region's name, so it would differ from the code and hide the echo.
    if (fromIcu(language) == QLatin1String(locale.getLanguage()))
        return {}; // ICU echoes codes it has no name for
    icu::UnicodeString display;
    locale.getDisplayName(icu::Locale::getDefault(), display);
    return fromIcu(display);
}

QString foldedForSearch(const QString& text)
{
    // Form D splits é into e and a combining accent, which the next step can then remove. So
    // "Français" and "francais" fold to the same text.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

QString csvField(const QString& field)
{
    // Spaces at either end are quoted too, since some CSV readers trim unquoted fields.
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r') ||
                       (!field.isEmpty() && (field.front().isSpace() || field.back().isSpace()));
    if (!quote)
        return field;
    QString escaped = field;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Fields of one CSV line (RFC 4180 quoting; a quoted field may not span lines here).
QStringList csvFields(QStringView line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // The doubled quote must be tested before the single one, or the first of the pair
            // would end the field. Skipping i ahead consumes the second.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field.append(u'"');
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            // Commas split only outside quotes: x,"a,b",c gives the three fields x, then a,b, then
            // c.
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    // No comma follows the last field, so it is added here. An empty line therefore yields one
    // empty field, not none.
    fields.append(field);
    return fields;
}

} // namespace

ZNLanguageTemplate::ZNLanguageTemplate(QString code)
{
    setCode(code);
}

void ZNLanguageTemplate::setCode(const QString& code)
{
    m_code = code;
    if (m_code.isEmpty()) {
        m_name = QStringLiteral("No code");
        return;
    }
    const auto& additional = additinalLanguageCodeNames();
    // The lookup is exact, including letter case and "_" versus "-". When the list could not be
    // read, the optional is empty and ICU decides alone.
    if (additional && additional->contains(m_code)) {
        m_name = additional->value(m_code);
        return;
    }
    m_name = icuDisplayName(m_code);
    // An empty result from icuDisplayName means that ICU has no name for the language.
    if (m_name.isEmpty())
        m_name = QStringLiteral("%1 (Non standard)").arg(m_code);
}

QString ZNLanguageTemplate::description() const
{
    return QStringLiteral("%1 (%2)").arg(m_name, m_code);
}

const QList<ZNLanguageTemplate>& ZNLanguageTemplate::possibleLanguageTemplates()
{
    static const QList<ZNLanguageTemplate> templates = [] {
        QStringList codes;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i)
            codes.append(QString::fromUtf8(locales[i].getName()));
        if (const auto& additional = additinalLanguageCodeNames()) {
            for (auto it = additional->begin(); it != additional->end(); ++it) {
                // A code known to both sources is listed once; setCode still gives it the
                // additional list's name.
                if (!codes.contains(it.key()))
                    codes.append(it.key());
            }
        }
        QList<ZNLanguageTemplate> list;
        list.reserve(codes.size());
        for (const QString& code : codes)
            list.append(ZNLanguageTemplate(code));
        std::sort(list.begin(), list.end(), [](const ZNLanguageTemplate& a, const ZNLanguageTemplate& b) {
            // This compares UTF-16 units, not a locale's alphabet, so a name starting with É sorts
            // after one starting with Z. The code breaks ties between equal names, whose order
            // std::sort would otherwise leave open.
            const int byName = QString::compare(a.name(), b.name());
            return byName != 0 ? byName < 0 : QString::compare(a.code(), b.code()) < 0;
        });
        return list;
    }();
    return templates;
}

const std::optional<QHash<QString, QString>>& ZNLanguageTemplate::additinalLanguageCodeNames()
{
    static const std::optional<QHash<QString, QString>> names = [] {
        ensureResources();
        return readAdditionalLanguageCodeNames(kAdditionalCodesResource);
    }();
    return names;
}

std::optional<QHash<QString, QString>> ZNLanguageTemplate::readAdditionalLanguageCodeNames(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        qCWarning(lcCommon).noquote() << QStringLiteral("No URL to %1").arg(QFileInfo(path).fileName());
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCommon).noquote() << QStringLiteral("Failed to open file at %1").arg(file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        // Well-formed JSON with an array at the top sets no parse error, so that case needs its
        // own reason text.
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("not a JSON object");
        qCWarning(lcCommon).noquote() << QStringLiteral("Failed to parse JSON with the data from %1 (%2)")
                                             .arg(QFileInfo(path).fileName(), reason);
        return std::nullopt;
    }
    QHash<QString, QString> names;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Entries whose value is not a string are passed over without failing the whole list.
        if (it.value().isString())
            names.insert(it.key(), it.value().toString());
    }
    return names;
}

std::int64_t ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(const QString& code)
{
    if (code.isEmpty())
        return -1;
    QString wanted = code;
    // ICU writes its codes with underscores, so "en-us" becomes "en_us" and then matches "en_US"
    // with case ignored.
    wanted.replace(u'-', u'_');
    const QList<ZNLanguageTemplate>& templates = possibleLanguageTemplates();
    for (qsizetype i = 0; i < templates.size(); ++i) {
        if (templates[i].code().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<ZNLanguageTemplate> ZNLanguageTemplate::findWithCaseInsensitiveCode(const QString& code,
                                                                                  const QString& name)
{
    const std::int64_t index = indexOfPossibleLanguageTemplatesWithLanguageCode(code);
    const QList<ZNLanguageTemplate>& templates = possibleLanguageTemplates();
    // The index came from the same static list, which never changes once built, so it is still
    // valid here.
    if (index >= 0)
        return templates[qsizetype(index)];
    if (name.isEmpty())
        return std::nullopt;
    // The wanted name is folded once, ahead of the loop. If several templates share the name, the
    // first in list order wins.
    const QString wanted = foldedForSearch(name);
    for (const ZNLanguageTemplate& t : templates) {
        if (foldedForSearch(t.name()) == wanted)
            return t;
    }
    return std::nullopt;
}

QString ZNLanguageTemplate::languageCodeInBCP47Format(const QString& code)
{
    QString c = code;
    c.replace(u'_', u'-');
    // The exact regional codes have to come before the script prefixes, or "zh-Hant-HK" would be
    // caught by "zh-Hant" and turn into cmn-Hant-TW. "zh_Hans_SG" reaches the prefix test and
    // gives cmn-Hans-CN, while "zh_CN" matches none of them and comes back as "zh-CN".
    if (c.startsWith(u"zh-")) {
        if (c == u"zh-Hant-TW")
            return QStringLiteral("cmn-Hant-TW");
        if (c == u"zh-Hant-HK")
            return QStringLiteral("yue-Hant-HK");
        if (c == u"zh-Hans-HK")
            return QStringLiteral("cmn-Hans-HK");
        if (c.startsWith(u"zh-Hans"))
            return QStringLiteral("cmn-Hans-CN");
        if (c.startsWith(u"zh-Hant"))
            return QStringLiteral("cmn-Hant-TW");
        return c;
    }
    // A code that already has a second part keeps it; only bare languages get a default region
    // below.
    if (c.contains(u'-'))
        return c;
    static const QHash<QString, QString> kBare = {
        {QStringLiteral("en"), QStringLiteral("en-US")}, {QStringLiteral("es"), QStringLiteral("es-US")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")}, {QStringLiteral("ar"), QStringLiteral("ar-SA")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")},
    };
    // A bare code outside the table is returned unchanged: "pt" gives "pt-BR", but "de" stays
    // "de".
    return kBare.value(c, c);
}

const QStringList& ZNLanguageTemplate::listOfGoogleSpeechAPILanguageCodes()
{
    // If the file cannot be read, the list stays empty and languageCodeForGoogleSpeechAPI then
    // answers en-US for every code.
    static const QStringList codes = [] {
        ensureResources();
        return readSpeechLanguageCodes(kSpeechCodesResource);
    }();
    return codes;
}

QStringList ZNLanguageTemplate::readSpeechLanguageCodes(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        qCWarning(lcCommon).noquote() << QStringLiteral("No file %1 found!").arg(QFileInfo(path).fileName());
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCommon).noquote()
            << QStringLiteral("Failed to load Google Speech Language Codes from %1 (%2)").arg(path, file.errorString());
        return {};
    }
    QStringList codes;
    const QString text = QString::fromUtf8(file.readAll());
    // The line views point into text, which must therefore outlive the loop.
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Files with CRLF line ends leave a carriage return that would otherwise stick to the last
        // field.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringList fields = csvFields(line);
        // The code is taken from the second column. Lines with a single field, blank ones
        // included, are skipped.
        if (fields.size() > 1)
            codes.append(fields[1]);
    }
    return codes;
}

QString ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(const QString& code)
{
    return languageCodeForGoogleSpeechAPI(code, listOfGoogleSpeechAPILanguageCodes());
}

QString ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(const QString& code, const QStringList& speechCodes)
{
    const QString fallback = QStringLiteral("en-US");
    if (code.isEmpty())
        return fallback;
    const QString c = languageCodeInBCP47Format(code);
    if (speechCodes.contains(c))
        return c;
    // Without an exact match the language part alone is tried, and the first listed code that
    // starts with it wins, so list order matters. With de-DE in the list but not de-AT, "de_AT"
    // becomes "de-AT", is cut to "de" and yields de-DE.
    const QString language = c.section(u'-', 0, 0);
    for (const QString& candidate : speechCodes) {
        if (candidate.startsWith(language))
            return candidate;
    }
    return fallback;
}

QByteArray ZNLanguageTemplate::languageListCsv(const QList<ZNLanguageTemplate>& templates,
                                               const ZNLanguageDelimiterLookup& delimiters)
{
    QString csv;
    for (const ZNLanguageTemplate& t : templates) {
        // An empty lookup function must not be called, so the default advice stands in: no
        // recommended delimiter, and 1 in the last column. Such a row reads name,,en-US,1.
        const ZNLanguageDelimiterAdvice advice = delimiters ? delimiters(t.code()) : ZNLanguageDelimiterAdvice{};
        QString code = t.code();
        code.replace(u'_', u'-');
        csv += csvField(t.name()) + u',' + csvField(advice.recommendedDelimiter) + u',' + csvField(code) + u',' +
               (advice.useDelimiter ? u'1' : u'0') + u'\n';
    }
    return csv.toUtf8();
}

bool ZNLanguageTemplate::exportLanguageListForZarnelCloud(const QString& path,
                                                          const ZNLanguageDelimiterLookup& delimiters,
                                                          const std::function<void(const QString&)>& reveal,
                                                          ZNError* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so leaving
    // early keeps an existing file as it was.
    QSaveFile file(path);
    const QByteArray csv = languageListCsv(possibleLanguageTemplates(), delimiters);
    // The steps run in order and stop at the first failure; a short write counts as one, so a
    // partial list is never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        const QString message = file.errorString();
        qCWarning(lcCommon).noquote() << message;
        return fail(error, ZNError(int(file.error()), message));
    }
    // The callback is optional and runs after commit, when the finished file is already at path.
    if (reveal)
        reveal(path);
    return true;
}

} // namespace zn
