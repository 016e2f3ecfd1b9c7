/*
 * Works out the name, line count, colour and export data of one character in one scene. The name
 * is read from and written to the linked character; the count comes from a search of the object
 * context for filmed lines, and the colour from that count. Count and colour are computed on every
 * read, so lineUpdated tells observers to read them again.
 */
#include "Models/ZNSceneCharacterOption.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNScene.h"

#include <cmath>

namespace zn {

ZNCharacter* ZNSceneCharacterOption::character() const
{
    return get(Character);
}

void ZNSceneCharacterOption::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

ZNScene* ZNSceneCharacterOption::scene() const
{
    return get(Scene);
}

void ZNSceneCharacterOption::setScene(ZNScene* scene)
{
    set(Scene, scene);
}

QString ZNSceneCharacterOption::name() const
{
    const ZNCharacter* c = character();
    return c ? c->name().value_or(QString()) : QString();
}

void ZNSceneCharacterOption::setName(const QString& name)
{
    // Without a linked character the new name is dropped.
    if (ZNCharacter* c = character())
        c->setName(name);
}

qint64 ZNSceneCharacterOption::numberOfLines() const
{
    const ZNScene* s = scene();
    const ZNCharacter* c = character();
    // A missing character is let through: the comparison below then matches the scene's lines that
    // have no character either.
    if (!s || !context())
        return 0;
    return qint64(context()->count<ZNFilmedLine>(
        [s, c](const ZNFilmedLine& line) { return line.parent() == s && line.character() == c; }));
}

QColor ZNSceneCharacterOption::color() const
{
    return numberOfLines() > 0 ? znControlTextColor() : znDisabledControlTextColor();
}

void ZNSceneCharacterOption::lineUpdated()
{
    // The colour depends on the count, so the count's change is announced nested inside the
    // colour's.
    willChangeValue(QStringLiteral("color"));
    willChangeValue(QStringLiteral("numberOfLines"));
    didChangeValue(QStringLiteral("numberOfLines"));
    didChangeValue(QStringLiteral("color"));
}

QVariantMap ZNSceneCharacterOption::intermediateDataInDictionary() const
{
    QVariantMap out;
    // Halves away from zero: 2.5 is 3 and -2.5 is -3.
    out.insert(QStringLiteral("altitude"), std::round(altitude().value_or(0.0)));
    out.insert(QStringLiteral("character"), name());
    return out;
}

QVariant ZNSceneCharacterOption::valueForUndefinedKey(const QString& key) const
{
    qCWarning(lcModels) << "ZNSceneCharacterOption: Unidentified Key" << key;
    return {};
}

} // namespace zn
