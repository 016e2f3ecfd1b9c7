/*
 * Loads a project graph through the reader for one store format, reads what came in by name, and
 * checks that saving it is repeatable. The rewrite check settles lazy values first, then writes a
 * file, loads that file with readStore and writes the loaded graph to a second file. A broken
 * expectation ends in violated(), which aborts the process. The scratch names are fixed, so each
 * check overwrites the files of the one before.
 */
#include "GraphFuzzing.h"

#include "FuzzSupport.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QFile>

namespace zn::fuzz {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        violated("cannot read back a scratch file");
    return file.readAll();
}

} // namespace

std::unique_ptr<ObjectContext> readStore(const QString& path, StoreFormat format)
{
    auto context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
    detail::GraphBuilder builder(*context, path);
    ZNError error;
    bool ok = false;
    switch (format) {
    case StoreFormat::SQLite:
        ok = detail::readSqliteStore(builder, &error);
        break;
    case StoreFormat::Binary:
        ok = detail::readBinaryStore(builder, &error);
        break;
    case StoreFormat::XML:
        ok = detail::readXmlStore(builder, &error);
        break;
    }
    // finish() runs only after the reader succeeded. If either step fails, the context is
    // destroyed here, so a caller gets null and not a half-built graph.
    if (!ok || !builder.finish(&error))
        return nullptr;
    return context;
}

void touchEveryObject(ObjectContext& context)
{
    for (const EntityDescription* entity : context.model().entities()) {
        if (entity->isAbstract())
            continue;
        FetchRequest request;
        request.entityName = entity->name();
        // The outer loop reaches each concrete entity itself. With subentities included, an object
        // would be visited again under every concrete parent.
        request.includesSubentities = false;
        for (ManagedObject* object : context.fetch(request)) {
            for (const AttributeDescription& a : entity->attributes())
                object->value(a.name);
            for (const RelationshipDescription& r : entity->relationships())
                object->value(r.name);
            if (const auto* exportable = dynamic_cast<const ZNIntermediateDataExportable*>(object))
                exportable->intermediateDataInDictionary();
        }
    }
}

void checkRewriteIsStable(ObjectContext& context)
{
    ZNError error;
    // A value the file claims but no longer holds is an error at save time, not a broken promise.
    if (!detail::materializeLazyValues(context, &error))
        return;
    for (const StoreFormat format : {StoreFormat::Binary, StoreFormat::XML}) {
        const bool binary = format == StoreFormat::Binary;
        const auto write = binary ? detail::writeBinaryStore : detail::writeXmlStore;
        const QString first = scratchPath(binary ? QStringLiteral("first.znprojb") : QStringLiteral("first.xml"));
        const QString second = scratchPath(binary ? QStringLiteral("second.znprojb") : QStringLiteral("second.xml"));
        QString cause;
        ZN_FUZZ_CHECK(write(context, first, &cause));
        const std::unique_ptr<ObjectContext> reread = readStore(first, format);
        ZN_FUZZ_CHECK(reread != nullptr);
        ZN_FUZZ_CHECK(write(*reread, second, &cause));
        // The two outputs are compared with each other, not with the input file. The second comes
        // from a graph read out of the first, so a difference means the round trip changed
        // something.
        ZN_FUZZ_CHECK(readAll(first) == readAll(second));
    }
}

} // namespace zn::fuzz
