/*
 * Declares the script role as a managed object whose stored values are described by static
 * attribute keys and read through typed accessors. Those accessors return optionals, so a value
 * that was never set stays distinct from false, 0 or an empty text, and each reader picks its own
 * default. On top of them sit name lookups, colour handling, pinning and filtering, which mostly
 * go through project(). The progress figures come from the ZNCharacterProgress base, which casts
 * itself back to this class to reach the filmed lines.
 */
#pragma once

#include "Models/ZNCharacterProgress.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

// Forward declarations suffice for the pointers and relation keys here; the relation getters are
// defined in the .cpp, where the full types are included.
class ZNDetectionSymbol;
class ZNFilmedLine;
class ZNProject;
class ZNSceneCharacterOption;

// A role of the script, with a name unique in the project.
class ZNCharacter : public ManagedObject, public ZNIntermediateDataExportable, public ZNCharacterProgress {
public:
    static inline const Attribute<QString> Name{"name"};
    // A sort position, not an identity: it may have gaps or ties until
    // rearrangeAllCharacterOrdersInContext renumbers it from 0.
    static inline const Attribute<double> Order{"order"};
    // The character's own colour. color() passes over it while the project uses the external table
    // and that table has an entry for the name.
    static inline const Attribute<QString> ColorHex{"colorHex"};
    static inline const Attribute<QString> ForegroundColorHex{"foregroundColorHex"};
    static inline const Attribute<qint64> Gender{"gender"}; // 0 none, 1 female, 2 male, 3 other
    static inline const Attribute<QString> ActorName{"actorName"};
    static inline const Attribute<QString> Talent{"talent"};
    static inline const Attribute<QString> CharacterDesc{"characterDesc"};
    static inline const Attribute<QString> MiscInfo{"miscInfo"};
    static inline const Attribute<qint64> CharacterType{"characterType"}; // 1: forced narrative
    static inline const Attribute<qint64> RateType{"rateType"};
    static inline const Attribute<double> Rate{"rate"};
    static inline const Attribute<QDateTime> CompletionDate{"completionDate"};
    static inline const Attribute<bool> ShouldBeReported{"shouldBeReported"};
    static inline const Attribute<bool> Active{"active"};
    // Unset reads as shown in the exported dictionary, unlike the other flags there, which default
    // to false.
    static inline const Attribute<bool> Show{"show"};
    // True means that the character passes the filter, not that it is filtered out;
    // characterEnabled reads it only while filtering is active.
    static inline const Attribute<bool> IsFiltered{"isFiltered"};
    static inline const Attribute<QString> KeyTTAL{"keyTTAL"};
    // Given on insert, or on fetch when missing. The project stores the pinned character by this
    // value, so changing it loses the pin.
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToMany<ZNFilmedLine> FilmedLine{"filmedLine"};
    static inline const ToMany<ZNSceneCharacterOption> SceneOption{"sceneOption"};
    static inline const ToMany<ZNDetectionSymbol> DetectionSymbol{"detectionSymbol"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<double> order() const { return get(Order); }
    void setOrder(std::optional<double> v) { set(Order, v); }
    std::optional<QString> colorHex() const { return get(ColorHex); }
    void setColorHex(std::optional<QString> v) { set(ColorHex, v); }
    std::optional<QString> foregroundColorHex() const { return get(ForegroundColorHex); }
    void setForegroundColorHex(std::optional<QString> v) { set(ForegroundColorHex, v); }
    std::optional<qint64> gender() const { return get(Gender); }
    void setGender(std::optional<qint64> v) { set(Gender, v); }
    std::optional<QString> actorName() const { return get(ActorName); }
    void setActorName(std::optional<QString> v) { set(ActorName, v); }
    std::optional<QString> talent() const { return get(Talent); }
    void setTalent(std::optional<QString> v) { set(Talent, v); }
    std::optional<QString> characterDesc() const { return get(CharacterDesc); }
    void setCharacterDesc(std::optional<QString> v) { set(CharacterDesc, v); }
    std::optional<QString> miscInfo() const { return get(MiscInfo); }
    void setMiscInfo(std::optional<QString> v) { set(MiscInfo, v); }
    std::optional<qint64> characterType() const { return get(CharacterType); }
    void setCharacterType(std::optional<qint64> v) { set(CharacterType, v); }
    std::optional<qint64> rateType() const { return get(RateType); }
    void setRateType(std::optional<qint64> v) { set(RateType, v); }
    std::optional<double> rate() const { return get(Rate); }
    void setRate(std::optional<double> v) { set(Rate, v); }
    std::optional<QDateTime> completionDate() const { return get(CompletionDate); }
    void setCompletionDate(std::optional<QDateTime> v) { set(CompletionDate, v); }
    std::optional<bool> shouldBeReported() const { return get(ShouldBeReported); }
    void setShouldBeReported(std::optional<bool> v) { set(ShouldBeReported, v); }
    std::optional<bool> active() const { return get(Active); }
    void setActive(std::optional<bool> v) { set(Active, v); }
    std::optional<bool> show() const { return get(Show); }
    void setShow(std::optional<bool> v) { set(Show, v); }
    std::optional<bool> isFiltered() const { return get(IsFiltered); }
    void setIsFiltered(std::optional<bool> v) { set(IsFiltered, v); }
    std::optional<QString> keyTTAL() const { return get(KeyTTAL); }
    void setKeyTTAL(std::optional<QString> v) { set(KeyTTAL, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    // The related objects are handed out as plain pointers in a vector built for the caller;
    // changing that vector does not change the relation.
    std::vector<ZNFilmedLine*> filmedLine() const;
    std::vector<ZNSceneCharacterOption*> sceneOption() const;
    std::vector<ZNDetectionSymbol*> detectionSymbol() const;

    // --- lookups and factories
    // The character of that refined name, made (ordered after the last) when there is none.
    static ZNCharacter* findOrCreateCharacterWithName(const std::optional<QString>& name, ObjectContext* context,
                                                      bool* created = nullptr);
    // Exact name, lowest order first.
    static ZNCharacter* characterWithName(const QString& name, ObjectContext* context);
    // Ignores case; null for an empty uuid or a null context.
    static ZNCharacter* characterWithUUID(const QString& uuid, ObjectContext* context);
    // Used for the uniqueness checks, so names that differ only in case count as different.
    static QSet<QString> allCharacterNamesInContext(ObjectContext* context);
    // The prefix, or "prefix N" with the first N from 2 that no character has.
    static QString findValidNameWithPrefix(const QString& prefix, ObjectContext* context);
    // Makes the orders run from 0 without gaps and then has the context process its pending
    // changes.
    static void rearrangeAllCharacterOrdersInContext(ObjectContext* context);
    // Only announces the colour key, leaving the cached colour and circle in place.
    static void reloadCharacterColorsInContext(ObjectContext* context);
    // Clears both colour caches before announcing, for use after the source of the colours has
    // changed.
    static void refreshColursOfAllCharactersIn(ObjectContext* context);
    // Trimmed at both ends, inner line feeds made blanks.
    static QString refineName(const QString& name);
    // The initial colours come from a generator of our own, the same series in every run.
    static void resetInitialColourSequence(quint32 seed = 1);

    // Empty for a character without a name.
    QString refinedName() const { return refineName(name().value_or(QString())); }
    // Does not check for duplicates; validateName is a separate step that the caller has to make.
    void setRefinedName(const QString& name) { setName(refineName(name)); }
    ZNProject* project() const;

    // --- colour: the external colour table's entry for the name in table mode, else colorHex
    QColor color() const;
    // Changes the table entry in table mode and colorHex otherwise, then clears the caches and
    // announces the change.
    void setColor(const QColor& colour);
    // Computed by color() on the first call and kept until resetCachedColour, so it spares the
    // project and table lookup on repeated reads.
    QColor cachedColor() const;
    const QImage& colorCircle() const;
    // Needed after a change to whatever color() depends on, since the caches do not notice it by
    // themselves.
    void resetCachedColour();
    std::optional<QColor> externalColorTableColor() const;

    QString genderString() const;
    void setGenderString(const QString& text);
    bool isForForcedNarrative() const { return characterType().value_or(0) == 1; }
    // Overwrites the whole type value: switching off writes 0, whatever type was stored before.
    void setIsForForcedNarrative(bool on) { setCharacterType(qint64(on ? 1 : 0)); }
    // NO only for a character outside an active character filter.
    bool characterEnabled() const;
    bool isPinned() const;
    // Pinning replaces the project's current pin; unpinning does nothing if another character
    // holds it. Without a project neither has an effect.
    void setIsPinned(bool pinned);
    // Fetched from the context anew on each call, ordered by start; empty when the character has
    // no context.
    std::vector<ZNDetectionSymbol*> sortedDetectionSymbols() const;
    bool editable() const { return false; }

    // The unique-name check: refuses a name another character has (code 100).
    [[nodiscard]] bool validateName(const QString& proposed, ZNError* error) const;

    // These two post a notification for the document reached through the first scene option. They
    // do not clear the colour caches.
    void showPropertyDidChange();
    void colorPropertyDidChange();

    QVariantMap intermediateDataInDictionary() const override;

protected:
    // Both awake hooks register the colour table observer, so a character follows that setting
    // whether it was just inserted or loaded.
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;

private:
    void observeColourTableSetting();
    void didChangeColorTableSetting(const Notification& notification);
    void postToDocument(const char* name) const;

    // Mutable because const getters fill the two caches on first read; an empty optional means not
    // computed yet.
    mutable std::optional<QColor> m_cachedColour;
    mutable std::optional<QImage> m_colourCircle;
    // A non-owning shortcut for project(), which drops it once the project is marked deleted.
    mutable ZNProject* m_project = nullptr;
    // Assigned by observeColourTableSetting; a later call replaces the earlier registration.
    ScopedObserver m_colourTableObserver;
};

} // namespace zn
