/*
 * Finds, creates and validates a project's languages, and keeps their default and secondary flags
 * consistent across a context. Lookups that find no default can insert a language and then repair
 * the flags, so several of the getters write to the context. A new language takes its word
 * delimiter from a JSON table that is loaded once, guarded by a mutex and also offered to the word
 * separators. Changes to a language are passed on to its spoken lines, its document and the video
 * overlay, the latter two on the main thread.
 */
#include "Models/ZNLanguage.h"

#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace, because it declares a function that lives in
// the global one. That is why this helper stands before namespace zn.
static void initModelsResources()
{
    Q_INIT_RESOURCE(Models);
}

namespace zn {

namespace {

// Shared by the whole process. Entries stay empty until a table has been read successfully, and
// changing the path empties them again.
struct DelimiterTable {
    std::mutex mutex; // guards the members below
    QString path = QStringLiteral(":/Models/ZNLanguageDelimiterInfo.json");
    std::optional<QJsonArray> entries;
};

DelimiterTable& delimiterTable()
{
    // Created at the first call, so code that runs during static initialisation can use the table
    // as well.
    static DelimiterTable table;
    return table;
}

// Codes as the lookups compare them.
QString foldedCode(const QString& code)
{
    // "zh-Hans" and "ZH_hans" both become "zh_hans". The folded form serves for comparison only
    // and is not stored.
    QString folded = code.toLower();
    folded.replace(QLatin1Char('-'), QLatin1Char('_'));
    return folded;
}

ZNError validationError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNErrorDomain2), kZNModelValidationErrorCode, message);
}

// On the main thread now, or handed to it without waiting.
void onMainThread(std::function<void()> fn)
{
    // On another thread the function runs later, when the objects it captured may be gone, so
    // callers have to check that inside the function.
    if (MainQueue::isMainThread())
        fn();
    else
        mainQueue().post(std::move(fn));
}

} // namespace

std::vector<ZNSpokenLine*> ZNLanguage::spokenLine() const
{
    return get(SpokenLine);
}

std::vector<ZNWaveFormData*> ZNLanguage::waveData() const
{
    return get(WaveData);
}

// --------------------------------------------------------------- class operations

QString ZNLanguage::currentApplicationDefaultLanguageCode()
{
    const QString code = UserDefaults::standard().stringForKey(kZNDefaultLanguageCodeKey);
    // An unset preference means English.
    return code.isEmpty() ? QStringLiteral("en") : code;
}

std::vector<ZNLanguage*> ZNLanguage::allProjectLanguagesInContext(ObjectContext* context)
{
    if (!context)
        return {};
    // Sorting by code after name gives languages of equal name a fixed order, which matters
    // because callers take the first entry as a fallback.
    return context->fetch<ZNLanguage>({}, {SortDescriptor::by(Name), SortDescriptor::by(Code)});
}

qint64 ZNLanguage::countLanguagesInContext(ObjectContext* context)
{
    return context ? qint64(context->count<ZNLanguage>()) : 0;
}

// Not a plain getter. Several defaults are reduced to the first by name, and if there is none the
// application's default language is looked up, inserted if necessary, and made the default. With
// "English" and "French" both flagged, "English" keeps the flag.
ZNLanguage* ZNLanguage::currentDefaultLanguageInContext(ObjectContext* context)
{
    if (!context) {
        qCWarning(lcModels, "No managed object context?");
        return nullptr;
    }
    const auto defaults = context->fetch<ZNLanguage>([](const ZNLanguage& l) { return l.isDefault().value_or(false); },
                                                     {SortDescriptor::by(Name)});
    if (defaults.size() == 1)
        return defaults.front();
    if (defaults.size() > 1) {
        // The repair is no user action, so it is kept out of the undo stack.
        ZNUndoRegistrationPause pause(context);
        qCWarning(lcModels, "More than one default languages");
        defaults.front()->setIsDefault(true);
        for (std::size_t i = 1; i < defaults.size(); ++i)
            defaults[i]->setIsDefault(false);
        return defaults.front();
    }
    return applicationDefaultLanaugeInManagedObjectContext(context);
}

// Sets the flag on the given language and clears it on all others, then checks the secondary flag.
// A null language or one without a context changes nothing.
void ZNLanguage::makeDefault(ZNLanguage* language)
{
    if (!language || !language->context())
        return;
    ObjectContext* context = language->context();
    const auto all = context->fetch<ZNLanguage>();
    bool found = false;
    for (ZNLanguage* l : all) {
        l->setIsDefault(l == language);
        found = found || l == language;
    }
    // The given language was not among those fetched, so the loop has cleared every flag; the
    // first one takes over so that a default remains.
    if (!found && !all.empty())
        all.front()->setIsDefault(true);
    // This asks for the current default, which calls makeDefault again if none exists. The flags
    // therefore have to be set before this call, so that a default is found and the calls do not
    // go round.
    validatePrimarySecondaryLanguagesInContext(context);
}

ZNLanguage* ZNLanguage::applicationDefaultLanaugeInManagedObjectContext(ObjectContext* context)
{
    ZNLanguage* language = languageWithCode(currentApplicationDefaultLanguageCode(), context);
    makeDefault(language);
    return language;
}

// Only looks up and does not insert. Case matters: "pt-BR" is tried as given and then as "pt_BR",
// while "pt_br" finds neither.
ZNLanguage* ZNLanguage::exitingLanguageWithCode(const QString& code, ObjectContext* context)
{
    if (!context)
        return nullptr;
    auto find = [context](const QString& wanted) -> ZNLanguage* {
        const auto found =
            context->fetch<ZNLanguage>([&wanted](const ZNLanguage& l) { return l.code() == wanted; }, {}, 1);
        return found.empty() ? nullptr : found.front();
    };
    if (ZNLanguage* exact = find(code))
        return exact;
    QString underscored = code;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    return find(underscored);
}

// Ignores case, unlike exitingLanguageWithCode, and inserts the language when neither spelling is
// found. With a context it therefore gives a language for any code, so a mere check for existence
// should not use it.
ZNLanguage* ZNLanguage::languageWithCode(const QString& code, ObjectContext* context)
{
    if (!context)
        return nullptr;
    auto find = [context](const QString& wanted) -> ZNLanguage* {
        // Sorting by code decides which language is returned if several differ only in case.
        const auto found = context->fetch<ZNLanguage>(
            [&wanted](const ZNLanguage& l) { return l.code() && l.code()->compare(wanted, Qt::CaseInsensitive) == 0; },
            {SortDescriptor::by(Code)}, 1);
        return found.empty() ? nullptr : found.front();
    };
    if (ZNLanguage* l = find(code))
        return l;
    QString underscored = code;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (ZNLanguage* l = find(underscored))
        return l;
    auto* language = context->insert<ZNLanguage>();
    // The new language starts from the underscored spelling, so asking for "pt-BR" builds the
    // template from "pt_BR". The delimiter is chosen by code, so it can be configured only after
    // the code is set.
    const ZNLanguageTemplate languageTemplate(underscored);
    language->setCode(languageTemplate.code());
    language->setName(languageTemplate.name());
    language->configureUsingDefaultDelimiter();
    return language;
}

// Repairs a primary language that is also flagged as secondary; in any other state the flags are
// left alone. Suppose A is both, B is secondary and C is neither: A loses the secondary flag, B
// keeps it, and C has both cleared. If B were not flagged, the first language after A in name
// order would become secondary.
void ZNLanguage::validatePrimarySecondaryLanguagesInContext(ObjectContext* context)
{
    if (!context)
        return;
    const auto all = allProjectLanguagesInContext(context);
    ZNLanguage* primary = currentDefaultLanguageInContext(context);
    if (!primary) {
        if (all.empty())
            return;
        primary = all.front();
        qCWarning(lcModels).noquote() << QStringLiteral("!!!!! No default language? Choosing %1 as default")
                                             .arg(primary->name().value_or(QString()));
    }
    if (!(primary->isDefault().value_or(false) && primary->isSecondary().value_or(false)))
        return;
    qCWarning(lcModels).noquote() << QStringLiteral("!!!!! both primary(default) and secondary flags set to true in %1")
                                         .arg(primary->name().value_or(QString()));
    primary->setIsSecondary(false);
    // A single language cannot have a secondary one beside it. This return also ensures that the
    // search below finds another language before the pointer is used.
    if (all.size() <= 1)
        return;
    ZNLanguage* secondary = nullptr;
    for (ZNLanguage* l : all)
        if (l != primary && l->isSecondary().value_or(false)) {
            secondary = l;
            break;
        }
    if (secondary)
        secondary->setIsDefault(false);
    qCWarning(lcModels).noquote()
        << QStringLiteral("!!!!! secondary = %1").arg(secondary ? secondary->name().value_or(QString()) : QString());
    if (!secondary) {
        for (ZNLanguage* l : all)
            if (l != primary) {
                secondary = l;
                break;
            }
        secondary->setIsSecondary(true);
        qCWarning(lcModels).noquote()
            << QStringLiteral("!!!!! new secondary = %1").arg(secondary->name().value_or(QString()));
    }
    // Leaves one primary and at most one secondary by clearing both flags on all the others.
    for (ZNLanguage* l : all)
        if (l != primary && l != secondary) {
            l->setIsDefault(false);
            l->setIsSecondary(false);
        }
}

// --------------------------------------------------------------- delimiter table

QJsonArray ZNLanguage::languageDelimiterInfo()
{
    // Resources of a static library are not registered by themselves, so this has to happen before
    // the default path is opened, and once is enough.
    static std::once_flag resources;
    std::call_once(resources, initModelsResources);
    DelimiterTable& table = delimiterTable();
    // Held while the file is read, so a second thread waits and then gets the finished entries
    // instead of parsing the file again.
    std::lock_guard lock(table.mutex);
    if (table.entries)
        return *table.entries;
    QFile file(table.path);
    // The table is small; anything large is not it.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20)) {
        // A failure is not remembered: entries stay empty and the next call tries the file again.
        // The same holds for a table that cannot be parsed.
        qCWarning(lcModels).noquote() << "No language delimiter table at" << table.path;
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCWarning(lcModels).noquote() << "Unreadable language delimiter table" << table.path << error.errorString();
        return {};
    }
    table.entries = doc.array();
    return *table.entries;
}

// The first entry whose languageCode is the given code, or a list containing it, decides. The
// comparison is exact, including case and separator. An empty or unlisted code gets a blank as
// delimiter and the advice to use it.
ZNLanguageDelimiterAdvice ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(const QString& code)
{
    ZNLanguageDelimiterAdvice advice{true, QStringLiteral(" ")};
    if (code.isEmpty())
        return advice;
    for (const QJsonValue& value : languageDelimiterInfo()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue codes = entry.value(QStringLiteral("languageCode"));
        const bool matches = (codes.isString() && codes.toString() == code) ||
                             (codes.isArray() && codes.toArray().contains(QJsonValue(code)));
        if (!matches)
            continue;
        // An entry without a delimiter keeps the blank from above, whereas a missing
        // shouldUseDelimiter reads as false.
        if (entry.contains(QStringLiteral("delimiter")))
            advice.recommendedDelimiter = entry.value(QStringLiteral("delimiter")).toString();
        advice.useDelimiter = entry.value(QStringLiteral("shouldUseDelimiter")).toBool();
        return advice;
    }
    return advice;
}

// Hands over a function instead of the entries, so each call of it reads the table that is current
// at that moment.
void ZNLanguage::installLanguageDelimiterInfo()
{
    ZNWordSeparatorFactory::sharedWordSeparatorFactory().setLanguageDelimiterInfoSource(
        [] { return languageDelimiterInfo(); });
}

void ZNLanguage::setLanguageDelimiterInfoPath(const QString& path)
{
    {
        // The inner block releases the mutex before the source is installed. The source locks the
        // same mutex, which is not recursive, so calling it under the lock would block.
        DelimiterTable& table = delimiterTable();
        std::lock_guard lock(table.mutex);
        table.path = path;
        table.entries.reset();
    }
    installLanguageDelimiterInfo();
}

// --------------------------------------------------------------- instance operations

QLocale ZNLanguage::locale() const
{
    // Built at the first request and kept until languagePropertyDidChanged drops it.
    if (!m_locale)
        m_locale = QLocale(code().value_or(QString()));
    return *m_locale;
}

void ZNLanguage::configureUsingDefaultDelimiter()
{
    const ZNLanguageDelimiterAdvice advice = shouldUseDelimiterByDefaultForLanguageCode(code().value_or(QString()));
    setUseDelimeterBetweenWords(advice.useDelimiter);
    ZNUndoRegistrationPause pause(context());
    setDelimiter(advice.recommendedDelimiter);
}

void ZNLanguage::didChangeValue(const QString& key)
{
    // The code chooses how its lines' texts are cut into words.
    if (key == Code.name())
        for (ManagedObject* line : members(SpokenLine))
            static_cast<ZNSpokenLine*>(line)->forgetMinimumDuration();
    ManagedObject::didChangeValue(key);
}

void ZNLanguage::languagePropertyDidChanged()
{
    // The weak handle stands for the context's lifetime and is tested first, because `this` may
    // not be touched once the context is gone. A language without a context starts with an expired
    // handle, so nothing happens for it.
    onMainThread([this, handle = context() ? context()->lifetime() : std::weak_ptr<void>()] {
        if (handle.expired() || isDeleted())
            return;
        if (ZNProject* p = ZNProject::projectInManagedObjectContext(context()); p && p->znDocument())
            p->znDocument()->noteChange();
        // After a change from "en_US" to "de_DE" the cached name no longer fits, so the locale is
        // dropped and rebuilt on the next request. If none was cached there is nothing to
        // announce.
        if (m_locale && m_locale->name() != code().value_or(QString())) {
            willChangeValue(QStringLiteral("locale"));
            m_locale.reset();
            didChangeValue(QStringLiteral("locale"));
        }
    });
}

void ZNLanguage::defaultLanguageSettingDidChange()
{
    onMainThread([this, handle = context() ? context()->lifetime() : std::weak_ptr<void>()] {
        if (handle.expired() || isDeleted())
            return;
        // Pending changes are processed before the reload is posted, so that the overlay reads the
        // new default. The guard above works as in languagePropertyDidChanged.
        context()->processPendingChanges();
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification));
    });
}

// The code doubles as the identifier, so setting the uuid replaces the code, without an undo step.
void ZNLanguage::setUuid(const QString& uuid)
{
    ZNUndoRegistrationPause pause(context());
    setCode(uuid);
}

// An unchanged code passes at once. Otherwise it must not be blank, nor match another language's
// code in folded form: "pt-BR" is refused if another language has "PT_br". Without a context there
// is nothing to compare with, so only the blank check applies.
bool ZNLanguage::validateCode(const QString& proposed, ZNError* error) const
{
    if (code() == proposed)
        return true;
    if (proposed.trimmed().isEmpty())
        return fail(error, validationError(QStringLiteral("Language code must not be empty.")));
    // Only another language can clash: this one may change the case or separator of its own code.
    const QString folded = foldedCode(proposed);
    const auto clash = context() ? context()->fetch<ZNLanguage>(
                                       [this, &folded](const ZNLanguage& l) {
                                           return &l != this && l.code() && foldedCode(*l.code()) == folded;
                                       },
                                       {}, 1)
                                 : std::vector<ZNLanguage*>();
    if (!clash.empty())
        return fail(
            error,
            validationError(QStringLiteral("A language with code %1 already exists. The language code must be unique.")
                                .arg(proposed)));
    return true;
}

// Names need not be unique; only a blank one is refused.
bool ZNLanguage::validateName(const QString& proposed, ZNError* error) const
{
    if (proposed.trimmed().isEmpty())
        return fail(error, validationError(QStringLiteral("Language name must not be empty.")));
    return true;
}

// Absent values are written as "" or false, so all five keys are present each time. The secondary
// flag is not among them.
QVariantMap ZNLanguage::intermediateDataInDictionary() const
{
    QVariantMap out;
    out.insert(QStringLiteral("code"), code().value_or(QString()));
    out.insert(QStringLiteral("delimiter"), delimiter().value_or(QString()));
    out.insert(QStringLiteral("isDefault"), isDefault().value_or(false));
    out.insert(QStringLiteral("name"), name().value_or(QString()));
    out.insert(QStringLiteral("useDelimiterBetweenWords"), useDelimeterBetweenWords().value_or(false));
    return out;
}

QVariantMap ZNLanguage::cloudCompatibleDictionaryRepresentation() const
{
    QVariantMap out = intermediateDataInDictionary();
    QString cloudCode = code().value_or(QString());
    // The cloud form uses hyphens: "pt_BR" goes out as "pt-BR". Inserting under the same key
    // replaces the code written by intermediateDataInDictionary, and the stored code stays as it
    // is.
    cloudCode.replace(QLatin1Char('_'), QLatin1Char('-'));
    out.insert(QStringLiteral("code"), cloudCode);
    return out;
}

void ZNLanguage::awakeFromInsert()
{
    // An existing setting is kept. Without a code yet, the advice is to use a blank, which is why
    // languageWithCode configures the delimiter again once the code is known.
    if (!useDelimeterBetweenWords())
        configureUsingDefaultDelimiter();
}

} // namespace zn
