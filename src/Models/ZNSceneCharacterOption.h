#pragma once

#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zn {

class ZNCharacter;
class ZNScene;

// A character's entry in one scene: its place among the scene's characters and the altitude of
// its band in the scrolling-text overlays.
class ZNSceneCharacterOption : public ManagedObject, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<double> Order{"order"};
    static inline const Attribute<double> Altitude{"altitude"};
    static inline const ToOne<ZNCharacter> Character{"character"};
    static inline const ToOne<ZNScene> Scene{"scene"};

    std::optional<double> order() const { return get(Order); }
    void setOrder(std::optional<double> v) { set(Order, v); }
    std::optional<double> altitude() const { return get(Altitude); }
    void setAltitude(std::optional<double> v) { set(Altitude, v); }

    ZNCharacter* character() const;
    void setCharacter(ZNCharacter* character);
    ZNScene* scene() const;
    void setScene(ZNScene* scene);

    // The character's name; setting it renames the character in every scene.
    QString name() const;
    void setName(const QString& name);
    // Lines of the entry's character in the entry's scene.
    qint64 numberOfLines() const;
    // Control text colour with lines in the scene, disabled text colour without.
    QColor color() const;
    void lineUpdated();

    QVariantMap intermediateDataInDictionary() const override;

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
};

} // namespace zn
