/*
 * Decides whether a project dictionary from the cloud may be taken, answering the first problem
 * found as a translated text, or nothing. The shape check is built from nested functions: a
 * scene's checker holds the one for its lines, which holds the one for spoken lines, and so on
 * down to words, while the path to the current item travels along for the message. Two further
 * checks weigh the number of local items against the diff lists and against lists absent from the
 * answer. Tables of keys drive the walk, and no result is kept between calls.
 */
#include "CloudService/ZNCloudProjectCheck.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zn {

// The pattern asks for at least one character, so an empty text is refused, and for 128 at most,
// so 129 letters are refused too. It is compiled on the first call and shared by later ones.
bool isCloudIdentifier(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

namespace ZNCloudProjectCheck {

namespace {

// Looks the text up in the "ZNCloudService" context. Texts that are marked elsewhere with
// QT_TRANSLATE_NOOP and passed in through a variable must name this same context, or their
// translation is not found.
QString checkText(const char* text)
{
    return QCoreApplication::translate("ZNCloudService", text);
}

enum class Kind { Text, Number, Flag, List };

// The name is a bare pointer that the checkers keep for later calls, so it must point to something
// that lives on, as a string literal does.
struct Key {
    const char* name;
    Kind kind;
    bool required;
};

// Whole and floating numbers count alike, since the same JSON number may be held as either. A
// number written as text is refused.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool hasKind(const QVariant& value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.typeId() == QMetaType::QString;
    case Kind::Number:
        return isNumber(value);
    // A flag may come as a boolean or as a number such as 0 or 1; the number's value is not looked
    // at.
    case Kind::Flag:
        return value.typeId() == QMetaType::Bool || isNumber(value);
    case Kind::List:
        return value.typeId() == QMetaType::QVariantList;
    }
    // The switch names each kind and has no default, so a compiler can warn when a new kind is
    // left out. This line serves a value outside the enumeration.
    return false;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return checkText("a text");
    case Kind::Number:
        return checkText("a number");
    case Kind::Flag:
        return checkText("a flag");
    case Kind::List:
        return checkText("a list");
    }
    return {};
}

// Tests the keys in the order given and stops at the first fault. Keys of the item that the table
// does not name are passed over, so the service may add new ones without being refused.
std::optional<QString> problemOfItem(const QVariantMap& item, std::initializer_list<Key> keys, const QString& where)
{
    for (const Key& key : keys) {
        const QString name = QString::fromLatin1(key.name);
        const auto found = item.constFind(name);
        // A null value is treated as an absent one: a fault for a required key, and accepted for
        // an optional one whatever its kind.
        if (found == item.constEnd() || found->isNull()) {
            if (key.required)
                return checkText("%1 has no \"%2\".").arg(where, name);
            continue;
        }
        // Past this point the value is present, so an optional key of the wrong type is refused
        // just as a required one is.
        if (!hasKind(*found, key.kind))
            return checkText("%1: \"%2\" is not %3.").arg(where, name, kindName(key.kind));
    }
    return std::nullopt;
}

using ItemCheck = std::function<std::optional<QString>(const QVariantMap& item, const QString& where)>;

// A list, when present, of dictionaries each passing the check; where names the item by place.
std::optional<QString> problemOfList(const QVariant& value, const QString& listName, const QString& owner,
                                     const ItemCheck& check)
{
    // Absence is no fault here, because this check knows nothing of the local project.
    // problemOfMissingLists judges it with the local counts at hand.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // The path grows by one step at each level. The words of the first line in the second scene's
    // first filmed line are reached as "scenes", item 2, "children", item 1, "children", item 1,
    // "words".
    const QString where =
        owner.isEmpty() ? QStringLiteral("\"%1\"").arg(listName) : QStringLiteral("%1, \"%2\"").arg(owner, listName);
    if (value.typeId() != QMetaType::QVariantList)
        return checkText("%1 is not a list.").arg(where);
    const QVariantList list = value.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Items are counted from 1 in the message, so index 0 reads as item 1.
        const QString item = checkText("%1, item %2").arg(where).arg(i + 1);
        // A null entry inside a list fails here, unlike a null value under an optional key.
        if (list.at(i).typeId() != QMetaType::QVariantMap)
            return checkText("%1 is not a dictionary.").arg(item);
        if (std::optional<QString> problem = check(list.at(i).toMap(), item))
            return problem;
    }
    return std::nullopt;
}

// The keys of an item, then each item of the list it holds under listKey (when given).
ItemCheck itemCheck(std::initializer_list<Key> keys, const char* listKey = nullptr, ItemCheck inner = {})
{
    // The array behind an initializer_list does not outlive the expression that made it, while the
    // returned checker runs later. The keys are copied into a vector, which the checker then owns
    // together with its inner checker.
    const std::vector<Key> kept(keys);
    return [kept, listKey, inner](const QVariantMap& item, const QString& where) -> std::optional<QString> {
        for (const Key& key : kept)
            if (auto problem = problemOfItem(item, {key}, where))
                return problem;
        // The item's own keys have passed by now, so a missing uuid is reported ahead of a fault
        // deeper in the item's list.
        if (!listKey)
            return std::nullopt;
        const QString name = QString::fromLatin1(listKey);
        return problemOfList(item.value(name), name, where, inner);
    };
}

} // namespace

// Goes from the outside in: the "project" entry and its identifier first, then each list with all
// its levels. The values read after problemOfItem rely on it having proved their presence and
// type.
std::optional<QString> problemOfRemoteProject(const QVariantMap& remote, const QString& expectedCloudId)
{
    const QVariant entryValue = remote.value(QStringLiteral("project"));
    if (entryValue.typeId() != QMetaType::QVariantMap)
        return checkText("The answer holds no \"project\" dictionary.");
    const QVariantMap entry = entryValue.toMap();
    const QString project = QStringLiteral("\"project\"");
    if (auto problem = problemOfItem(entry,
                                     {{"cloudUuid", Kind::Text, true},
                                      {"remoteVersion", Kind::Number, true},
                                      {"remoteVersionUpdatedBy", Kind::Text, false},
                                      {"exportedTime", Kind::Number, false}},
                                     project))
        return problem;
    const QString id = entry.value(QStringLiteral("cloudUuid")).toString();
    // At most 64 characters of a refused identifier go into the message, so a long wrong value
    // cannot swell it.
    if (!isCloudIdentifier(id))
        return checkText("The project's cloud identifier \"%1\" is not valid.").arg(id.left(64));
    // An empty expectation accepts whichever valid identifier came. Otherwise the two must agree,
    // letter case aside.
    if (!expectedCloudId.isEmpty() && id.compare(expectedCloudId, Qt::CaseInsensitive) != 0)
        return checkText("The answer is for the project \"%1\", not \"%2\".").arg(id, expectedCloudId);
    // Version 0 passes. Reading as a double covers each number type that the kind check lets
    // through.
    if (entry.value(QStringLiteral("remoteVersion")).toDouble() < 0)
        return checkText("The project's version is negative.");

    // The checkers are made innermost first, because each one takes a copy of the checker for the
    // level below it.
    const ItemCheck word =
        itemCheck({{"location", Kind::Number, true}, {"length", Kind::Number, true}, {"text", Kind::Text, false}});
    const ItemCheck spokenLine = itemCheck({{"uuid", Kind::Text, true},
                                            {"language", Kind::Text, true},
                                            {"text", Kind::Text, false},
                                            {"duration", Kind::Number, false},
                                            {"createdAt", Kind::Number, false},
                                            {"modifiedAfterSync", Kind::Flag, false}},
                                           "words", word);
    const ItemCheck filmedLine = itemCheck({{"uuid", Kind::Text, true},
                                            {"start", Kind::Number, true},
                                            {"createdAt", Kind::Number, false},
                                            {"scriptText", Kind::Text, false},
                                            {"character", Kind::Text, false},
                                            {"modifiedAfterSync", Kind::Flag, false}},
                                           "children", spokenLine);
    // The order of this table is the order of checking, so a fault in "languages" hides one in
    // "scenes" until it is gone.
    const std::pair<const char*, ItemCheck> lists[] = {
        {"languages", itemCheck({{"code", Kind::Text, true},
                                 {"name", Kind::Text, false},
                                 {"isDefault", Kind::Flag, false},
                                 {"modifiedAfterSync", Kind::Flag, false}})},
        {"characters", itemCheck({{"uuid", Kind::Text, true},
                                  {"name", Kind::Text, true},
                                  {"order", Kind::Number, false},
                                  {"createdAt", Kind::Number, false},
                                  {"actorName", Kind::Text, false},
                                  {"color", Kind::Text, false},
                                  {"modifiedAfterSync", Kind::Flag, false}})},
        {"scenes", itemCheck({{"uuid", Kind::Text, true},
                              {"name", Kind::Text, false},
                              {"start", Kind::Number, false},
                              {"createdAt", Kind::Number, false}},
                             "children", filmedLine)},
        {"markers", itemCheck({{"id", Kind::Text, true},
                               {"name", Kind::Text, false},
                               {"time", Kind::Number, false},
                               {"modifiedAfterSync", Kind::Flag, false}})},
        {"detectionSymbols", itemCheck({{"uuid", Kind::Text, true},
                                        {"symbolKey", Kind::Text, false},
                                        {"start", Kind::Number, false},
                                        {"duration", Kind::Number, false},
                                        {"character", Kind::Text, false}})},
    };
    for (const auto& [name, check] : lists) {
        // These lists hang directly on the answer, so the owner is empty and the path starts with
        // the list's own name.
        const QString key = QString::fromLatin1(name);
        if (std::optional<QString> problem = problemOfList(remote.value(key), key, QString(), check))
            return problem;
    }
    return std::nullopt;
}

namespace {

// Counts the nodes of the list itself; their children are not looked into.
qsizetype removedOf(const ZNDiffList& nodes)
{
    return std::count_if(nodes.cbegin(), nodes.cend(),
                         [](const ZNRemoteProjectDiffResult& node) { return node.removedFromRemote; });
}

// All of them, or most of them: one of two is tidying up, two of three is not.
bool takesTooMany(qsizetype removed, qsizetype local, bool everyIsRefused)
{
    if (removed <= 0)
        return false;
    // With 5 local items, 2 removed pass (4 > 5 fails) and 3 are refused (6 > 5). The only scene
    // of a project is refused through everyIsRefused (1 >= 1), while its only line may go, as 1 is
    // below the floor of 2.
    return (everyIsRefused && removed >= local) || (removed >= 2 && removed * 2 > local);
}

} // namespace

std::optional<QString> problemOfMerge(const LocalCounts& local, const ZNDiffList& lines, const ZNDiffList& scenes,
                                      const ZNDiffList& characters, const ZNDiffList& languages)
{
    // Languages are refused only when none would be left, so losing 3 of 4 passes. The test for
    // local languages keeps 0 removed of 0 from counting as all of them.
    const qsizetype removedLanguages = removedOf(languages);
    if (local.languages > 0 && removedLanguages >= local.languages)
        return checkText("The merge would remove every language of the project.");
    // A script may lose its last line; a project without scenes or characters is no project.
    const struct {
        qsizetype removed;
        qsizetype local;
        bool everyIsRefused;
        // Marked for translation here and looked up by checkText once a refusal needs it.
        const char* text;
    } kinds[] = {
        {removedOf(scenes), local.scenes, true,
         QT_TRANSLATE_NOOP("ZNCloudService", "The merge would remove %1 of %2 scenes.")},
        {removedOf(characters), local.characters, true,
         QT_TRANSLATE_NOOP("ZNCloudService", "The merge would remove %1 of %2 characters.")},
        {removedOf(lines), local.lines, false,
         QT_TRANSLATE_NOOP("ZNCloudService", "The merge would remove %1 of %2 lines.")},
    };
    for (const auto& kind : kinds)
        if (takesTooMany(kind.removed, kind.local, kind.everyIsRefused))
            return checkText(kind.text).arg(kind.removed).arg(kind.local);
    return std::nullopt;
}

// Must be asked beside the merge check, since a lost list and an emptied one look alike once read.
// A list that is present but empty passes here and is left to problemOfMerge.
std::optional<QString> problemOfMissingLists(const QVariantMap& remote, const LocalCounts& local)
{
    const std::pair<const char*, qsizetype> lists[] = {
        {"scenes", local.scenes}, {"characters", local.characters}, {"languages", local.languages}};
    for (const auto& [name, count] : lists) {
        const QVariant value = remote.value(QString::fromLatin1(name));
        // With no local items of the kind there is nothing to lose, so an absent list is accepted.
        if (count > 0 && (!value.isValid() || value.isNull()))
            return checkText("The cloud's copy has no \"%1\" list, and this copy has %2 of them.")
                .arg(QString::fromLatin1(name))
                .arg(count);
    }
    return std::nullopt;
}

} // namespace ZNCloudProjectCheck
} // namespace zn
