// Writes the seeds that come from the model rather than from hand: a project holding objects of
// every entity, every attribute set, in each store format, and a profile of every preference.
// Run it again when the model or the preference table grows (each run gives the projects a new
// store id, so commit only the files that changed for a reason):
//   FuzzSeeds tests/fuzz/corpus

#include "Support/FakeProjectDocument.h"
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/Defaults/ZNPreferenceProfile.h"
#include "FuzzSupport.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <utility>
#include <vector>

using namespace zn;

namespace {

// Two different values of each kind, so both objects of an entity differ everywhere.
QVariant sampleValue(const AttributeDescription& a, int which)
{
    // The switch has no default; a type that matches no case gets the invalid QVariant at the end.
    switch (a.type) {
    case AttributeType::Boolean:
        return which == 0;
    case AttributeType::Integer16:
        return QVariant::fromValue(qint16(which ? -7 : 300));
    case AttributeType::Integer32:
        return QVariant::fromValue(qint32(which ? 123456 : 2));
    case AttributeType::Integer64:
        // The first value, 2 to the power of 40, does not fit in 32 bits, so it shows whether a
        // store keeps the full width.
        return QVariant::fromValue(qint64(which ? -1 : qint64(1) << 40));
    case AttributeType::Float:
        return QVariant::fromValue(which ? 0.25f : 29.97f);
    case AttributeType::Double:
        return which ? -3.75 : 3601.04;
    // For an attribute called code, the first object gets "code 0"; the second gets a text with a
    // non-ASCII letter, a tab and a line break.
    case AttributeType::String:
        return which ? QStringLiteral("Line with ü, a tab\tand\nbreak")
                     : QStringLiteral("%1 %2").arg(a.name).arg(which);
    case AttributeType::Date:
        return QDateTime(QDate(2023, 5, which + 1), QTime(12, 30), Qt::UTC);
    case AttributeType::Binary:
        // An attribute named note needs a real archived note, not arbitrary bytes.
        if (a.name == QLatin1String("note"))
            return ZNNoteArchive::archive(ZNStyledText(QStringLiteral("A note")));
        // The length is given because the data starts with a zero byte, which would otherwise end
        // it at once: five bytes and the eight of " samples" make 13.
        return QByteArray("\x00\x01\x7F\x80\xFF samples", 13);
    case AttributeType::Dictionary:
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}, {QStringLiteral("count"), which + 3}};
    }
    return {};
}

// Works in two passes: first two objects of every concrete entity with all their attributes, then
// the links between them. Linking has to wait, since a relationship may point to an entity that
// comes later in the model.
void populate(ObjectContext& context)
{
    // In model order, so the links (and so the seeds) come out the same on every run.
    std::vector<std::pair<const EntityDescription*, std::vector<ManagedObject*>>> made;
    for (const EntityDescription* e : context.model().entities()) {
        if (e->isAbstract())
            continue;
        auto& objects = made.emplace_back(e, std::vector<ManagedObject*>()).second;
        for (int which = 0; which < 2; ++which) {
            ManagedObject* o = context.insertObject(*e);
            for (const AttributeDescription& a : e->attributes())
                o->setValue(a.name, sampleValue(a, which));
            objects.push_back(o);
        }
    }
    for (const auto& [entity, objects] : made) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            for (const RelationshipDescription& r : entity->relationships()) {
                // Only to-one relationships are set here.
                if (r.toMany)
                    continue;
                // A tree (a script node's parent) points only to entities later in the model,
                // so no object becomes its own ancestor.
                const bool tree = entity->isKindOf(*r.destination);
                for (const auto& [candidate, targets] : made) {
                    // The first entity in model order that is the destination or a kind of it
                    // wins. Object 0 links to its object 0 and object 1 to its object 1; the list
                    // is never empty, as each entity made got two objects. A tree link with no
                    // later candidate stays unset.
                    if (candidate->isKindOf(*r.destination) && (!tree || candidate->index() > entity->index())) {
                        objects[i]->setValue(r.name, QVariant::fromValue(targets[i % targets.size()]));
                        break;
                    }
                }
            }
        }
    }
}

constexpr qsizetype kBinaryHeader = 28; // "\x89ZNGRAPH", version, length, checksum

// True only if every byte was accepted. The folder has to exist already, because QFile does not
// create it.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's own page size makes a file of tens of kilobytes per table; the reader takes any.
bool shrinkPages(const QString& path)
{
    sqlite3* db = nullptr;
    // Setting the page size alone does not change a database that already has tables; the VACUUM
    // after it rebuilds the file with the new size.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA page_size = 512; VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Runs after a failed open too, since SQLite usually hands out a handle even then; closing
    // null does nothing.
    sqlite3_close(db);
    return ok;
}

// Saves one populated graph in all three formats, then derives the seeds of the single readers and
// the truncated files from what was saved.
bool writeStores(const QDir& corpus)
{
    ObjectContext context(ZNProjectModel::sharedModel());
    populate(context);
    ZNError error;
    const QString sqlite = corpus.filePath(QStringLiteral("ObjectStore/project.znproj"));
    const QString binary = corpus.filePath(QStringLiteral("ObjectStore/project.znprojb"));
    const QString xml = corpus.filePath(QStringLiteral("ObjectStore/project.xml"));
    // The chain stops at the first failure. The SQLite file is shrunk before it is read back
    // below, so its truncated seed has small pages.
    if (!context.saveAs(sqlite, StoreFormat::SQLite, &error) || !shrinkPages(sqlite) ||
        !context.saveAs(binary, StoreFormat::Binary, &error) || !context.saveAs(xml, StoreFormat::XML, &error)) {
        std::fprintf(stderr, "FuzzSeeds: %s\n", qPrintable(error.message));
        return false;
    }
    const QByteArray binaryBytes = read(binary);
    const QByteArray sqliteBytes = read(sqlite);
    // The CBOR seed is the body alone, without the header. The truncated files keep 2048 bytes,
    // four pages of 512, and 300 bytes, the 28 of the header and 272 of the body.
    return write(corpus.filePath(QStringLiteral("BinaryStore/project.cbor")), binaryBytes.mid(kBinaryHeader)) &&
           write(corpus.filePath(QStringLiteral("XmlStore/project.xml")), read(xml)) &&
           write(corpus.filePath(QStringLiteral("ObjectStore/truncated.znproj")), sqliteBytes.first(2048)) &&
           write(corpus.filePath(QStringLiteral("ObjectStore/truncated.znprojb")), binaryBytes.first(300));
}

// Small bodies for the binary reader: the hand-written XML project, and the failures that
// only a well-formed body can reach.
bool writeBinaryBodies(const QDir& corpus)
{
    ZNError smallError;
    // Reads small.xml from the corpus folder; nothing in this program writes it, so it must be
    // there beforehand.
    auto small = ObjectContext::open(corpus.filePath(QStringLiteral("XmlStore/small.xml")),
                                     ZNProjectModel::sharedModel(), &smallError);
    ZNError error;
    const QString smallPath = fuzz::scratchPath(QStringLiteral("small.znprojb"));
    if (!small || !small->saveAs(smallPath, StoreFormat::Binary, &error)) {
        // Opening and saving have an error each; a null context means that opening failed, so its
        // message is the one to print.
        std::fprintf(stderr, "FuzzSeeds: %s\n", qPrintable(small ? error.message : smallError.message));
        return false;
    }
    const QString format = QStringLiteral("zarnel-object-graph");
    const QString uuid = QStringLiteral("7B1C9A2E-0000-4000-8000-000000000002");
    // Builds one entity record with a single row. The row starts with a number of its own before
    // the attribute values, so two names with the row {1, "en"} are one value short.
    auto language = [](QCborArray names, QCborArray row) {
        return QCborArray{QStringLiteral("ZNLanguage"), names, QCborArray(), QCborArray(), QCborArray{QCborValue(row)}};
    };
    // The bytes of 0xD800 in little-endian order, half of a surrogate pair. The length is needed
    // because the first byte is zero.
    const QByteArray loneSurrogate("\x00\xD8", 2);
    const std::pair<const char*, QCborArray> bodies[] = {
        {"newer-schema.cbor", {format, 999, uuid, 1, QCborArray()}},
        {"schema-as-double.cbor", {format, 5.7739e214, uuid, 1.5, QCborArray()}},
        {"store-id-not-uuid.cbor", {format, 1, QStringLiteral("7B1C9A2E/\x01\x00"), 1, QCborArray()}},
        {"row-too-short.cbor",
         {format, 1, uuid, 2,
          QCborArray{language({QStringLiteral("code"), QStringLiteral("name")}, {1, QStringLiteral("en")})}}},
        {"lone-surrogate.cbor",
         {format, 1, uuid, 2, QCborArray{language({QStringLiteral("code")}, {1, loneSurrogate})}}},
        {"wrong-kind.cbor",
         {format, 1, uuid, 2, QCborArray{language({QStringLiteral("isDefault")}, {1, QStringLiteral("yes")})}}},
    };
    for (const auto& [name, body] : bodies)
        if (!write(corpus.filePath(QStringLiteral("BinaryStore/") + QLatin1String(name)), QCborValue(body).toCbor()))
            return false;
    return write(corpus.filePath(QStringLiteral("BinaryStore/small.cbor")), read(smallPath).mid(kBinaryHeader));
}

bool writeProfile(const QDir& corpus)
{
    UserDefaults defaults(fuzz::scratchPath(QStringLiteral("seed-defaults.conf")));
    ZNPreferenceExportManager manager(defaults);
    manager.registerFactoryDefaults();
    test::FakeProjectDocument document;
    // The locator holds a reference to the local document, so it must not be called after this
    // function returns.
    manager.setCurrentDocumentLocator([&document] { return &document; });
    ZNPreferenceProfile profile(manager);
    profile.setName(QStringLiteral("Studio A"));
    profile.updateToCurrentValues();
    profile.setURL(corpus.filePath(QStringLiteral("PreferenceProfile/factory.znpref")));
    ZNError error;
    return profile.saveProfileToFile(&error);
}

} // namespace

// Exits with 2 for a wrong call, 1 when a seed could not be written and 0 when all were.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fuzz::ensureApplication();
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    // The folders come first, because the helper that writes the files does not make them.
    for (const char* folder : {"ObjectStore", "BinaryStore", "XmlStore", "PreferenceProfile"})
        corpus.mkpath(QString::fromLatin1(folder));
    // Stops at the first step that fails; seeds written before it stay in the corpus.
    return writeStores(corpus) && writeBinaryBodies(corpus) && writeProfile(corpus) ? 0 : 1;
}
