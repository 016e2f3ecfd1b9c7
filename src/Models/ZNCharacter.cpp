/*
 * Implements a script role stored as a managed object: finding and creating roles by name,
 * ordering them, working out their colour and exporting their values. Insert and fetch hooks fill
 * in or repair the basic attributes and start listening for changes of the project's colour table
 * setting. The colour comes from the project's external table or from the role's own hex value,
 * and two derived values, a colour and a circle image, are cached from it. Code that changes the
 * colour source first clears those caches and then announces the keys, so that a reader reacting
 * to the announcement gets the new colour.
 */
#include "Models/ZNCharacter.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/Utilities/ColorText.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/Clock.h"

#include <QPainter>

#include <algorithm>
#include <mutex>
#include <random>

namespace zn {

namespace {

// The project configuration holds a single uuid under this key, so pinning one character replaces
// the previous pin.
const QString kPinnedCharacterKey = QStringLiteral("pinned_char_uid");

// One generator serves the whole process, so characters inserted in different contexts draw from
// the same series.
struct InitialColours {
    std::mutex mutex; // guards engine
    std::mt19937 engine{1};
};

InitialColours& initialColours()
{
    // A local static is built on first use, and the language guarantees that concurrent first
    // calls build it once.
    static InitialColours colours;
    return colours;
}

// Three components from 0 to 0.4995 (a darkish colour), opaque.
QColor nextInitialColour()
{
    InitialColours& c = initialColours();
    // The lock spans all three draws, so the components of one colour stay neighbours in the
    // series even when two threads insert characters at once.
    std::lock_guard lock(c.mutex);
    double rgb[3];
    for (double& component : rgb)
        component = double(float(c.engine() % 1000)) / 2000.0;
    // A draw whose remainder is 500 gives 500 / 2000 = 0.25; the largest remainder, 999, gives
    // 0.4995.
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), 1.0f);
}

} // namespace

std::vector<ZNFilmedLine*> ZNCharacter::filmedLine() const
{
    return get(FilmedLine);
}

std::vector<ZNSceneCharacterOption*> ZNCharacter::sceneOption() const
{
    return get(SceneOption);
}

std::vector<ZNDetectionSymbol*> ZNCharacter::detectionSymbol() const
{
    return get(DetectionSymbol);
}

// --------------------------------------------------------------- lookups and factories

QString ZNCharacter::refineName(const QString& name)
{
    QString refined = name.trimmed();
    refined.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return refined;
}

// Restarts the series, so the same seed followed by the same inserts gives the same colours again.
void ZNCharacter::resetInitialColourSequence(quint32 seed)
{
    InitialColours& c = initialColours();
    std::lock_guard lock(c.mutex);
    c.engine.seed(seed);
}

ZNCharacter* ZNCharacter::findOrCreateCharacterWithName(const std::optional<QString>& name, ObjectContext* context,
                                                        bool* created)
{
    // Cleared before the early returns, so the caller's flag is defined on each path and true only
    // after an insert.
    if (created)
        *created = false;
    if (!name || !context)
        return nullptr;
    // The lookup and the new name both use the refined form: " Anna\n" finds or creates "Anna".
    const QString refined = refineName(*name);
    if (ZNCharacter* existing = characterWithName(refined, context))
        return existing;
    const auto all = context->fetch<ZNCharacter>({}, {SortDescriptor::by(Order)});
    // One past the order of the last character in the sort: after orders 0, 1 and 2 the new one
    // gets 3. In an empty context the first gets 1, and rearrangeAllCharacterOrdersInContext
    // renumbers from 0.
    const double order = (all.empty() ? 0.0 : all.back()->order().value_or(0.0)) + 1.0;
    auto* character = context->insert<ZNCharacter>();
    character->setName(refined);
    character->setOrder(order);
    if (created)
        *created = true;
    return character;
}

ZNCharacter* ZNCharacter::characterWithName(const QString& name, ObjectContext* context)
{
    if (!context)
        return nullptr;
    // The comparison is exact and case-sensitive. An unset name equals no string, so unnamed
    // characters are not found here, not even with an empty argument.
    const auto found = context->fetch<ZNCharacter>([&name](const ZNCharacter& c) { return c.name() == name; },
                                                   {SortDescriptor::by(Order)}, 1);
    return found.empty() ? nullptr : found.front();
}

ZNCharacter* ZNCharacter::characterWithUUID(const QString& uuid, ObjectContext* context)
{
    if (!context || uuid.isEmpty())
        return nullptr;
    // Case is ignored because the same uuid may be written in upper or lower case; characters
    // without one are skipped.
    const auto found = context->fetch<ZNCharacter>(
        [&uuid](const ZNCharacter& c) { return c.uuid() && c.uuid()->compare(uuid, Qt::CaseInsensitive) == 0; }, {}, 1);
    return found.empty() ? nullptr : found.front();
}

QSet<QString> ZNCharacter::allCharacterNamesInContext(ObjectContext* context)
{
    QSet<QString> names;
    // A null context gives an empty set, and characters without a name add nothing to it.
    if (context)
        for (const ZNCharacter* c : context->fetch<ZNCharacter>())
            if (const auto n = c->name())
                names.insert(*n);
    return names;
}

QString ZNCharacter::findValidNameWithPrefix(const QString& prefix, ObjectContext* context)
{
    const QSet<QString> names = allCharacterNamesInContext(context);
    if (!names.contains(prefix))
        return prefix;
    // The set is finite, so the loop ends at the first free number: with "Empty Name" and "Empty
    // Name 2" taken, the result is "Empty Name 3".
    for (quint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(prefix).arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

// Renumbers the characters 0, 1, 2 and so on in their present order, with the name deciding
// between equal orders.
void ZNCharacter::rearrangeAllCharacterOrdersInContext(ObjectContext* context)
{
    if (!context)
        return;
    const auto sorted = context->fetch<ZNCharacter>({}, {SortDescriptor::by(Order), SortDescriptor::by(Name)});
    quint64 index = 0;
    for (ZNCharacter* c : sorted) {
        const double stored = c->order().value_or(0.0);
        // Writes only where the position differs, so characters already in place are not modified.
        // The sign is tested first because converting a negative double to an unsigned integer is
        // undefined. The fraction is cut off before comparing: 2.5 at index 2 stays 2.5.
        if (stored < 0 || quint64(stored) != index)
            c->setOrder(double(index));
        ++index;
    }
    context->processPendingChanges();
}

// Announces the colour without clearing cachedColor or colorCircle; refreshColursOfAllCharactersIn
// is the variant that clears them too.
void ZNCharacter::reloadCharacterColorsInContext(ObjectContext* context)
{
    if (context)
        for (ZNCharacter* c : context->fetch<ZNCharacter>())
            c->announce(QStringLiteral("color"));
}

void ZNCharacter::refreshColursOfAllCharactersIn(ObjectContext* context)
{
    if (!context)
        return;
    for (ZNCharacter* c : context->fetch<ZNCharacter>()) {
        c->resetCachedColour();
        c->announce(QStringLiteral("color"));
        c->announce(QStringLiteral("colorCircle"));
    }
}

// Answers from the cached pointer while that project is not deleted. Otherwise it takes the
// project of the first filmed line that has one, and after that the project of the context. A null
// result is not remembered in effect: the next call searches again.
ZNProject* ZNCharacter::project() const
{
    if (m_project && !m_project->isDeleted())
        return m_project;
    m_project = nullptr;
    for (const ZNFilmedLine* line : filmedLine())
        if (ZNProject* p = line->project()) {
            m_project = p;
            return p;
        }
    m_project = ZNProject::projectInManagedObjectContext(context());
    return m_project;
}

// --------------------------------------------------------------- colour

std::optional<QColor> ZNCharacter::externalColorTableColor() const
{
    ZNProject* p = project();
    // No value means that there is no project, no table or no entry for this name; color() then
    // falls back to colorHex.
    if (!p || !p->externalColorTable())
        return std::nullopt;
    const auto& table = *p->externalColorTable();
    const auto it = table.constFind(name().value_or(QString()));
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

QColor ZNCharacter::color() const
{
    ZNProject* p = project();
    const ZNProjectSetting* setting = p ? p->currentSetting() : nullptr;
    // Table mode alone does not decide: a name missing from the table still shows its own
    // colorHex.
    if (setting && setting->useExternalCharacterColorTable().value_or(false))
        if (const auto fromTable = externalColorTableColor())
            return *fromTable;
    return colorFromHexadecimalValue(colorHex().value_or(QString()));
}

// Writes to the source that color() reads first in the current mode. In table mode the entry is
// stored under the character's name and the table is saved, while colorHex keeps its value for
// when the mode is switched off.
void ZNCharacter::setColor(const QColor& colour)
{
    ZNProject* p = project();
    const ZNProjectSetting* setting = p ? p->currentSetting() : nullptr;
    if (setting && setting->useExternalCharacterColorTable().value_or(false)) {
        p->setExternalColor(name().value_or(QString()), colour);
        p->saveCharacterColorTable();
    } else {
        // An invalid colour clears the attribute instead of storing a hex string for it.
        setColorHex(colour.isValid() ? std::optional<QString>(hexadecimalValueOfAnNSColor(colour)) : std::nullopt);
    }
    // Must come before the announcements, or an observer reading cachedColor or colorCircle in
    // response would get the old value.
    resetCachedColour();
    announce(QStringLiteral("color"));
    announce(QStringLiteral("colorCircle"));
}

QColor ZNCharacter::cachedColor() const
{
    if (!m_cachedColour)
        m_cachedColour = color();
    return *m_cachedColour;
}

// Draws the image on first use and returns a reference to the cached copy, which holds only until
// resetCachedColour or willTurnIntoFault clears it.
const QImage& ZNCharacter::colorCircle() const
{
    if (!m_colourCircle) {
        QImage image(17, 17, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so the area around the circle has to be cleared
        // explicitly.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color());
        // x 4, y 1 from the bottom, 12 by 12: y 4 from the top of the image.
        painter.drawEllipse(QRectF(4, 4, 12, 12));
        // The painter must let go of the image before the image is moved into the cache.
        painter.end();
        m_colourCircle = std::move(image);
    }
    return *m_colourCircle;
}

void ZNCharacter::resetCachedColour()
{
    m_colourCircle.reset();
    m_cachedColour.reset();
}

// --------------------------------------------------------------- other derived values

QString ZNCharacter::genderString() const
{
    switch (gender().value_or(0)) {
    case 1:
        return QStringLiteral("Female");
    case 2:
        return QStringLiteral("Male");
    case 3:
        return QStringLiteral("Other");
    default:
        return QStringLiteral("None");
    }
}

// Looks at the first letter only, ignoring case, so "female", "F" and "Female" all give 1. An
// empty text or another letter gives 0, which genderString shows as "None".
void ZNCharacter::setGenderString(const QString& text)
{
    qint64 g = 0;
    if (!text.isEmpty()) {
        const QChar first = text.at(0).toUpper();
        g = first == QLatin1Char('F') ? 1 : first == QLatin1Char('M') ? 2 : first == QLatin1Char('O') ? 3 : 0;
    }
    setGender(g);
}

bool ZNCharacter::characterEnabled() const
{
    ZNProject* p = project();
    // The flag counts only while a filter is active; a character whose flag was never set is then
    // treated as outside it.
    if (p && p->isCharacterFilteringActive())
        return isFiltered().value_or(false);
    return true;
}

bool ZNCharacter::isPinned() const
{
    ZNProject* p = project();
    const auto id = uuid();
    if (!p || !id)
        return false;
    const QVariant pinned = p->configurationForKey(kPinnedCharacterKey);
    // The type is checked first, so a missing or non-text entry means not pinned. Unlike
    // characterWithUUID, this comparison respects case.
    return pinned.typeId() == QMetaType::QString && pinned.toString() == *id;
}

void ZNCharacter::setIsPinned(bool pinned)
{
    ZNProject* p = project();
    if (!p)
        return;
    // Unpinning clears the entry only if it names this character, so another character's pin
    // survives.
    if (pinned)
        p->setConfiguration(uuid().value_or(QString()), kPinnedCharacterKey);
    else if (isPinned())
        p->setConfiguration(QVariant(), kPinnedCharacterKey);
}

std::vector<ZNDetectionSymbol*> ZNCharacter::sortedDetectionSymbols() const
{
    if (!context())
        return {};
    // Symbols with the same start are ordered by creation time and then by key, which keeps their
    // order repeatable.
    return context()->fetch<ZNDetectionSymbol>([this](const ZNDetectionSymbol& s) { return s.character() == this; },
                                               {SortDescriptor::by(ZNDetectionSymbol::Start),
                                                SortDescriptor::by(ZNDetectionSymbol::CreatedAt),
                                                SortDescriptor::by(ZNDetectionSymbol::SymbolKey)});
}

bool ZNCharacter::validateName(const QString& proposed, ZNError* error) const
{
    // The set below includes this character's own name, so without this test keeping the current
    // name would be refused as a duplicate.
    if (name() == proposed)
        return true;
    if (allCharacterNamesInContext(context()).contains(proposed)) {
        const QString message =
            QStringLiteral("Character name '%1' already exists. Character name should be unique.").arg(proposed);
        qCInfo(lcModels).noquote() << message;
        return fail(error, ZNError(QString::fromLatin1(kZNErrorDomain2), kZNModelValidationErrorCode, message));
    }
    return true;
}

// --------------------------------------------------------------- notifications

void ZNCharacter::postToDocument(const char* name) const
{
    // Stays null when there is no scene option, or when the first option does not lead through its
    // scene to a project; the notification is posted all the same.
    const void* object = nullptr;
    const auto options = sceneOption();
    if (!options.empty())
        if (const ZNScene* scene = options.front()->scene())
            if (const ZNProject* p = scene->project())
                object = p->documentObject();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object);
}

void ZNCharacter::showPropertyDidChange()
{
    postToDocument(kZNVideoOverlayShouldForceReloadNotification);
}

void ZNCharacter::colorPropertyDidChange()
{
    postToDocument(kZNCharacterColourChnageNotification);
}

// Registers without naming a sender, because the handler itself compares the sender with the
// project's current setting. The lambda holds a raw this, so the registration must not outlive the
// character and is kept in a member.
void ZNCharacter::observeColourTableSetting()
{
    m_colourTableObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNProjectColorTableSettingDidChangeNotification), nullptr,
        [this](const Notification& n) { didChangeColorTableSetting(n); }));
}

void ZNCharacter::didChangeColorTableSetting(const Notification& notification)
{
    // Only the settings of this character's own project (same context) concern it; a background
    // task's copy lives on another thread and is never touched from here.
    if (!context() || context()->isChild() || isDeleted())
        return;
    ZNProject* p = project();
    if (!p || !p->currentSetting() || notification.sender != static_cast<const void*>(p->currentSetting()))
        return;
    resetCachedColour();
    announce(QStringLiteral("color"));
    announce(QStringLiteral("colorCircle"));
}

// --------------------------------------------------------------- dictionary

QVariantMap ZNCharacter::intermediateDataInDictionary() const
{
    // Most unset attributes are exported as false, 0 or an empty text. The five written under an
    // if below are left out when unset, so a reader must expect those keys to be missing.
    QVariantMap out;
    out.insert(QStringLiteral("isActive"), active().value_or(false));
    out.insert(QStringLiteral("color"), colorHex().value_or(QString()));
    out.insert(QStringLiteral("createdAt"), znSecondsSince1970(createdAt()));
    out.insert(QStringLiteral("name"), name().value_or(QString()));
    out.insert(QStringLiteral("shouldBeReported"), shouldBeReported().value_or(false));
    // A character whose flag was never set is shown (the overlays and editors read it so).
    out.insert(QStringLiteral("show"), show().value_or(true));
    out.insert(QStringLiteral("actorName"), actorName().value_or(QString()));
    out.insert(QStringLiteral("talent"), talent().value_or(QString()));
    out.insert(QStringLiteral("characterDesc"), characterDesc().value_or(QString()));
    out.insert(QStringLiteral("miscInfo"), miscInfo().value_or(QString()));
    out.insert(QStringLiteral("gender"), gender().value_or(0));
    out.insert(QStringLiteral("uuid"), uuid().value_or(QString()));
    out.insert(QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false));
    if (const auto v = keyTTAL())
        out.insert(QStringLiteral("keyTTAL"), *v);
    if (const auto v = foregroundColorHex())
        out.insert(QStringLiteral("foregroundColorHex"), *v);
    if (const auto v = characterType())
        out.insert(QStringLiteral("characterType"), *v);
    if (const auto v = rateType())
        out.insert(QStringLiteral("rateType"), *v);
    if (const auto v = rate())
        out.insert(QStringLiteral("rate"), *v);
    const auto completion = completionDate();
    // This key is present even without a date and then holds a null, which tells "not completed"
    // apart from a real time.
    out.insert(QStringLiteral("completionDate"),
               completion ? QVariant(znSecondsSince1970(completion)) : QVariant::fromValue(nullptr));
    return out;
}

// --------------------------------------------------------------- lifecycle

void ZNCharacter::awakeFromInsert()
{
    // Runs for new objects only. Each insert uses up one colour of the shared series, so the order
    // of inserts decides which character gets which colour. The name and order are left to the
    // caller, as in findOrCreateCharacterWithName.
    setCreatedAt(appClock().currentDateTimeUtc());
    setColorHex(hexadecimalValueOfAnNSColor(nextInitialColour()));
    setUuid(uuidString());
    observeColourTableSetting();
}

// Repairs stored characters as they load: a missing uuid or name is filled in, and a line feed in
// a name is replaced. Values already present are otherwise kept, so a name with mere outer blanks
// stays as it is.
void ZNCharacter::awakeFromFetch()
{
    if (!uuid())
        setUuid(uuidString());
    if (!name()) {
        setName(findValidNameWithPrefix(QStringLiteral("Empty Name"), context()));
    } else if (name()->contains(QLatin1Char('\n'))) {
        const QString refined = refineName(*name());
        qCInfo(lcModels, "Character name contains new line, refine it...");
        qCInfo(lcModels).noquote()
            << QStringLiteral("Character name chanted '%1' to '%2'").arg(name()->trimmed(), refined);
        setName(refined);
    }
    observeColourTableSetting();
}

void ZNCharacter::willTurnIntoFault()
{
    // The image and the unit line records can be rebuilt from stored data, so they are released
    // here and made again on the next read.
    m_colourCircle.reset();
    dropUnitLineInfo();
}

} // namespace zn
