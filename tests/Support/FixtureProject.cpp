/*
 * Builds one small, fixed project in an object context, and writes a context's objects out as text
 * so that two graphs can be compared as strings. The languages and characters are made first, then
 * the scenes and lines that point to them, and each spoken line's text is split into words. Uuids
 * and dates are constants, so each build holds the same ones. The dump does not depend on the
 * fixture: it follows the context's own model.
 */
#include "Support/FixtureProject.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>
#include <sstream>

namespace zn::test {

namespace {

// Fixed to UTC, so that calendar fields read from the date do not follow the machine's time zone.
QDateTime at(qint64 secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC);
}

template <typename T> std::optional<T> some(T v)
{
    return std::optional<T>(std::move(v));
}

// Returns the new line so that a caller can chain a further setter, as is done for one note and
// one done flag below. Text without a word gives a line with no ZNWord.
ZNSpokenLine* spoken(ObjectContext& c, ZNProject* project, ZNFilmedLine* line, ZNLanguage* language,
                     const QString& text, double offset, double duration, const QString& uuid)
{
    auto* s = c.insert<ZNSpokenLine>();
    s->setProject(project);
    s->setParent(line);
    s->setLanguage(language);
    s->setName(text);
    s->setStartOffset(offset);
    s->setDuration(duration);
    s->setUuid(uuid);
    s->setCreatedAt(at(1714550400));
    s->setDone(false);
    // As loading repairs them: a line at its filmed line's start is anchored there.
    s->setAnchorStartTime(offset == 0.0);
    s->setAnchorDuration(true);
    // One word per blank-separated piece, evenly spread.
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    qint64 location = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The search begins where the last piece ended, so that a word occurring twice is found at
        // its own place. In "Hello there" the pieces get location 0, length 5 and location 6,
        // length 5. Both count QString's UTF-16 units, not UTF-8 bytes.
        location = text.indexOf(pieces[i], location);
        auto* w = c.insert<ZNWord>();
        w->setSpokenLine(s);
        w->setName(pieces[i]);
        w->setLocation(location);
        w->setLength(pieces[i].size());
        // Fractions of the whole line, not seconds, and regardless of word length: two words start
        // at 0 and 0.5 and last 0.5 each.
        w->setNormalStart(double(i) / double(pieces.size()));
        w->setNormalDuration(1.0 / double(pieces.size()));
        location += pieces[i].size();
    }
    return s;
}

} // namespace

ZNProject* buildFixtureProject(ObjectContext& c)
{
    auto* project = c.insert<ZNProject>();
    project->setName(QStringLiteral("Spot 12"));
    project->setMasterFrameRate(24.0f);
    project->setMasterDropFrames(false);
    // The starts of scenes, filmed lines, the marker and the symbol below include this offset: a
    // line at 3601.0 is one second in.
    project->setMasterStartOffsetTime(3600.0);
    project->setPullUp(false);
    project->setPullDown(false);
    project->setLocalVersion(3);
    project->setModifiedAfterSync(true);

    auto* en = c.insert<ZNLanguage>();
    en->setCode(QStringLiteral("en_US"));
    en->setName(QStringLiteral("English (United States)")); // the language template's name
    en->setIsDefault(true);
    en->setIsSecondary(false);
    en->setDelimiter(QStringLiteral(" "));
    en->setUseDelimeterBetweenWords(true);
    auto* fr = c.insert<ZNLanguage>();
    fr->setCode(QStringLiteral("fr"));
    fr->setName(QStringLiteral("French"));
    fr->setIsDefault(false);
    fr->setIsSecondary(true);
    fr->setDelimiter(QStringLiteral(" "));
    fr->setUseDelimeterBetweenWords(true);

    auto* bob = c.insert<ZNCharacter>();
    bob->setName(QStringLiteral("BOB"));
    // Order runs against insertion: BOB is inserted first but sorts after ALICE, whose order is
    // 0.0. In the first scene's options it is the other way round, BOB 0.0 and ALICE 1.0.
    bob->setOrder(1.0);
    bob->setColorHex(QStringLiteral("#FF0000"));
    bob->setUuid(QStringLiteral("C-BOB"));
    bob->setCreatedAt(at(1714550400));
    bob->setActive(true);
    bob->setShow(true);
    bob->setShouldBeReported(true);
    bob->setGender(2);
    bob->setActorName(QStringLiteral("Robert Actor"));
    bob->setCompletionDate(at(1717200000));
    auto* alice = c.insert<ZNCharacter>();
    alice->setName(QStringLiteral("ALICE"));
    alice->setOrder(0.0);
    alice->setColorHex(QStringLiteral("#00FF00"));
    alice->setUuid(QStringLiteral("C-ALICE"));
    alice->setCreatedAt(at(1714550400));
    alice->setActive(true);
    alice->setShow(true);
    alice->setShouldBeReported(false);
    alice->setGender(1);
    // ALICE has a character type but no actor name or completion date, and BOB the reverse, so the
    // fixture has these attributes both set and unset.
    alice->setCharacterType(1);

    auto* scene1 = c.insert<ZNScene>();
    scene1->setProject(project);
    scene1->setName(QStringLiteral("Opening"));
    scene1->setStart(3600.0);
    scene1->setUuid(QStringLiteral("S-1"));
    scene1->setCreatedAt(at(1714550400));
    scene1->setColourTagHex(QStringLiteral("#123456"));
    auto* option = c.insert<ZNSceneCharacterOption>();
    option->setScene(scene1);
    option->setCharacter(bob);
    option->setAltitude(2.4);
    option->setOrder(0.0);
    auto* aliceOption = c.insert<ZNSceneCharacterOption>();
    aliceOption->setScene(scene1);
    aliceOption->setCharacter(alice);
    aliceOption->setAltitude(0.0);
    aliceOption->setOrder(1.0);
    auto* scene2 = c.insert<ZNScene>();
    scene2->setProject(project);
    scene2->setName(QStringLiteral("Ending"));
    scene2->setStart(3660.0);
    scene2->setUuid(QStringLiteral("S-2"));
    scene2->setCreatedAt(at(1714550401));

    // The text goes into the spoken lines, one per language; the filmed line's own name stays
    // empty.
    auto line = [&](ZNScene* scene, ZNCharacter* who, double start, const QString& uuid) {
        auto* f = c.insert<ZNFilmedLine>();
        f->setProject(project);
        f->setParent(scene);
        f->setCharacter(who);
        f->setStart(start);
        f->setUuid(uuid);
        f->setName(QString());
        f->setCreatedAt(at(1714550400));
        return f;
    };
    ZNFilmedLine* l1 = line(scene1, bob, 3601.0, QStringLiteral("F-1"));
    l1->setCueNumber(QStringLiteral("101"));
    spoken(c, project, l1, en, QStringLiteral("Hello there"), 0.0, 2.0, QStringLiteral("P-1en"));
    spoken(c, project, l1, fr, QStringLiteral("Bonjour"), 0.0, 2.0, QStringLiteral("P-1fr"));
    ZNFilmedLine* l2 = line(scene1, alice, 3604.5, QStringLiteral("F-2"));
    // Both languages begin at 3604.5 + 0.25 = 3604.75, so their start is left unanchored, unlike
    // the lines with offset 0.0.
    spoken(c, project, l2, en, QStringLiteral("General Kenobi"), 0.25, 1.5, QStringLiteral("P-2en"))
        ->setOnScreenNote(QStringLiteral("whisper"));
    spoken(c, project, l2, fr, QStringLiteral("Général Kenobi"), 0.25, 1.5, QStringLiteral("P-2fr"));
    ZNFilmedLine* l3 = line(scene2, nullptr, 3661.0, QStringLiteral("F-3"));
    spoken(c, project, l3, en, QStringLiteral("The end"), 0.0, 1.0, QStringLiteral("P-3en"))->setDone(true);
    spoken(c, project, l3, fr, QStringLiteral("Fin"), 0.0, 1.0, QStringLiteral("P-3fr"));

    auto* marker = c.insert<ZNTimelineMarker>();
    marker->setTime(3630.5);
    marker->setMarkingName(QStringLiteral("Reel change"));
    marker->setMarkingColourHex(QStringLiteral("#0000FF"));
    marker->setUniqueKey(QStringLiteral("M-1"));

    auto* media = c.insert<ZNMediaFile>();
    media->setProject(project);
    media->setName(QStringLiteral("spot12.mov"));
    media->setOriginalPath(QStringLiteral("~/Movies/spot12.mov"));
    media->setDuration(120.0);
    media->setTotalDuration(120.0);
    media->setFrameRate(24.0f);
    media->setCurrentFrameRate(24.0f);
    media->setNaturalSizeWidth(1920.0);
    media->setNaturalSizeHeight(1080.0);
    media->setInUse(true);
    media->setUuid(QStringLiteral("MF-1"));
    media->setCreatedAt(at(1714550400));
    media->setSubTypeDesc(QStringLiteral("avc1"));
    auto* wave = c.insert<ZNWaveFormData>();
    wave->setMediaFile(media);
    wave->setName(QStringLiteral("Audio #1"));
    wave->setDuration(120.0);
    wave->setNumberOfChannels(2);
    wave->setChannelLayoutName(QStringLiteral("Stereo"));
    wave->setSamplingRate(8000.0);
    wave->setOrder(1.0);
    wave->setIsDefault(true);
    wave->setLanguage(en);
    wave->setLanguageCode(QStringLiteral("en"));
    // The explicit length is needed because the first byte is zero: without it the array would end
    // there and be empty.
    wave->setWaveFormData(QByteArray("\x00\x10\x7F\x80\xF0", 5));

    auto* symbol = c.insert<ZNDetectionSymbol>();
    symbol->setUuid(QStringLiteral("D-1"));
    symbol->setSymbolKey(QStringLiteral("breath"));
    symbol->setStart(3602.0);
    symbol->setDuration(0.5);
    symbol->setCharacter(bob);
    symbol->setCreatedAt(at(1714550400));
    symbol->setModifiedAfterSync(false);

    // Comes after the last setter, so that the changes made above are processed before the caller
    // gets the project.
    c.processPendingChanges();
    return project;
}

// Gives one record per object, entities in the model's order and objects by id number. Relations
// are written as id numbers, so two dumps match only if the objects also have the same ids. Unset
// attributes, empty to-many and null to-one relations are left out.
std::string dumpGraph(ObjectContext& context)
{
    std::ostringstream out;
    for (const EntityDescription* e : context.model().entities()) {
        if (e->isAbstract())
            continue;
        FetchRequest request;
        request.entityName = e->name();
        // Each concrete entity has its own turn in the loop; with subentities included, an object
        // of a derived entity would be written again under its parent's name.
        request.includesSubentities = false;
        std::vector<ManagedObject*> objects = context.fetch(request);
        std::sort(objects.begin(), objects.end(), [](auto* a, auto* b) { return a->idNumber() < b->idNumber(); });
        for (ManagedObject* o : objects) {
            out << e->name().toStdString() << '#' << o->idNumber();
            for (const AttributeDescription& a : e->attributes()) {
                const QVariant v = o->value(a.name);
                if (!v.isValid())
                    continue;
                out << ' ' << a.name.toStdString() << '=';
                // Bytes are written as hex, since raw ones may hold zeros or line breaks, and
                // dates as milliseconds since 1970, which depend on neither time zone nor text
                // format.
                if (v.typeId() == QMetaType::QByteArray)
                    out << v.toByteArray().toHex().toStdString();
                else if (v.typeId() == QMetaType::QDateTime)
                    out << v.toDateTime().toMSecsSinceEpoch();
                else
                    out << v.toString().toStdString();
            }
            for (const RelationshipDescription& r : e->relationships()) {
                const QVariant v = o->value(r.name);
                if (r.toMany) {
                    std::vector<qint64> ids;
                    for (ManagedObject* m : v.value<ObjectList>())
                        ids.push_back(m->idNumber());
                    // Sorted so that the order in which the relation returns its members does not
                    // matter: ids 7 and 3 give [3,7,]. A mere reordering of a relation therefore
                    // does not show in the dump.
                    std::sort(ids.begin(), ids.end());
                    if (ids.empty())
                        continue;
                    out << ' ' << r.name.toStdString() << "=[";
                    for (qint64 id : ids)
                        out << id << ',';
                    out << ']';
                } else if (auto* target = v.value<ManagedObject*>()) {
                    out << ' ' << r.name.toStdString() << "=#" << target->idNumber();
                }
            }
            out << '\n';
        }
    }
    return out.str();
}

} // namespace zn::test
