/*
 * Gives a newly inserted symbol its creation time, uuid and cleared drag state, finds a symbol
 * again by uuid, and exports its values as a dictionary with fallbacks for absent ones.
 */
#include "Models/ZNDetectionSymbol.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelSupport.h"
#include "Platform/Clock.h"

#include <limits>

namespace zn {

ZNCharacter* ZNDetectionSymbol::character() const
{
    return get(Character);
}

void ZNDetectionSymbol::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

void ZNDetectionSymbol::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setCreatedAt(appClock().currentDateTimeUtc());
    setUuid(uuidString());
    setJustAdded(true);
    resetEditingStatus();
}

// Sets other values than the member initialisers, which leave both doubles at 0.0 until this has
// run.
void ZNDetectionSymbol::resetEditingStatus()
{
    m_endPosition = std::numeric_limits<double>::min();
    m_minDurationLength = std::numeric_limits<double>::max();
    m_startSelected = false;
    m_endSelected = false;
    m_bodySelected = false;
}

ZNDetectionSymbol* ZNDetectionSymbol::detectionSymbolWithUUID(const QString& uuid, ObjectContext* context)
{
    // An empty uuid returns before the fetch, so it cannot match a symbol whose stored uuid is
    // empty.
    if (!context || uuid.isEmpty())
        return nullptr;
    const auto found = context->fetch<ZNDetectionSymbol>(
        [&uuid](const ZNDetectionSymbol& s) {
            const auto stored = s.uuid();
            // A symbol without a stored uuid does not match.
            return stored && stored->compare(uuid, Qt::CaseInsensitive) == 0;
        },
        {}, 1);
    return found.empty() ? nullptr : found.front();
}

QVariantMap ZNDetectionSymbol::intermediateDataInDictionary() const
{
    // The character is exported by name, so no character and a character without a name look the
    // same to the reader.
    const ZNCharacter* owner = character();
    return {
        {QStringLiteral("uuid"), uuid().value_or(QStringLiteral(""))},
        {QStringLiteral("symbolKey"), symbolKey().value_or(QStringLiteral(""))},
        {QStringLiteral("createdAt"), znSecondsSince1970(createdAt())},
        {QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false)},
        {QStringLiteral("start"), startTime()},
        {QStringLiteral("duration"), durationTime()},
        {QStringLiteral("character"), owner ? owner->name().value_or(QStringLiteral("")) : QStringLiteral("")},
    };
}

} // namespace zn
