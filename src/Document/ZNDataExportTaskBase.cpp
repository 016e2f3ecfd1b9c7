/*
 * Collects a project from the task's child object context into one nested dictionary and passes it
 * to writeData, which a subclass overrides to choose the format. taskMain drives the run: collect,
 * check for cancellation, write, then optionally open the target folder. Entities supply their own
 * dictionaries, while the code here decides their order, adds a few values and leaves out empty
 * sections.
 */
#include "Document/ZNDataExportTaskBase.h"

#include "Document/DocumentLog.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace zn {

namespace {

// Entities answer their own dictionary; one that does not (yet) contributes nothing.
std::optional<QVariantMap> dictionaryOf(const ManagedObject* object)
{
    // The cast gives null both for a null object and for an entity without the export interface,
    // so either is skipped.
    if (const auto* exportable = dynamic_cast<const ZNIntermediateDataExportable*>(object))
        return exportable->intermediateDataInDictionary();
    return std::nullopt;
}

// Keeps the order of the input, but may be shorter than it, so positions in the result need not
// match those of the objects.
template <typename T> QVariantList dictionariesOf(const std::vector<T*>& objects)
{
    QVariantList out;
    out.reserve(static_cast<qsizetype>(objects.size()));
    for (const T* o : objects)
        if (auto d = dictionaryOf(o))
            out.append(*d);
    return out;
}

// Sorts its own copy of the vector. The sort is stable: objects with equal keys, such as several
// without a value, keep the order they were fetched in.
template <typename T, typename Key> std::vector<T*> sortedBy(std::vector<T*> objects, Key key)
{
    std::stable_sort(objects.begin(), objects.end(), [&key](const T* a, const T* b) { return key(a) < key(b); });
    return objects;
}

} // namespace

ZNDataExportTaskBase::ZNDataExportTaskBase(ZNTaskDocument* document) : ZNBaseReadOnlyTask(document)
{
}

ZNDataExportTaskBase::ZNDataExportTaskBase() = default;

// Answers null when there is no child context or it holds no project; callers then leave out what
// depends on the project.
ZNProject* ZNDataExportTaskBase::projectInChildContext() const
{
    ObjectContext* child = childManagedObjectContext();
    if (!child)
        return nullptr;
    const auto projects = child->fetch<ZNProject>({}, {}, 1);
    return projects.empty() ? nullptr : projects.front();
}

// An empty keep function accepts every language. A language without a code is offered to the
// filter as an empty string.
QVariantList ZNDataExportTaskBase::languageDictionaries(const std::function<bool(const QString&)>& keep)
{
    QVariantList out;
    for (const ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(childManagedObjectContext())) {
        if (keep && !keep(language->code().value_or(QString())))
            continue;
        QVariantMap d = language->intermediateDataInDictionary();
        // Without it every round trip would lose the secondary language.
        d.insert(QStringLiteral("isSecondary"), language->isSecondary().value_or(false));
        out.append(d);
    }
    return out;
}

// A missing key means that the section was empty or its include flag was off; no empty lists are
// stored. Progress covers 0.05 to 0.2 here, and taskMain continues at 0.8.
QVariantMap ZNDataExportTaskBase::projectDictionaryRepresentation()
{
    QVariantMap top;
    ObjectContext* child = childManagedObjectContext();
    if (const ZNProject* project = projectInChildContext())
        top.insert(QStringLiteral("project"), project->intermediateDataInDictionary());
    if (m_includeLanguages) {
        const QVariantList languages = languageDictionaries({});
        if (!languages.isEmpty())
            top.insert(QStringLiteral("languages"), languages);
    }
    updateProgress(0.05);
    const auto characters =
        sortedBy(child->fetch<ZNCharacter>(), [](const ZNCharacter* c) { return c->order().value_or(0.0); });
    QVariantList characterList;
    for (const ZNCharacter* c : characters) {
        QVariantMap d = c->intermediateDataInDictionary();
        // Replaces the stored order with the position in the sorted list: characters with orders
        // 0.5, 2 and 7 are exported as 0, 1 and 2. The size is read before the append, so
        // numbering starts at 0.
        d.insert(QStringLiteral("order"), static_cast<qint64>(characterList.size()));
        characterList.append(d);
    }
    if (!characterList.isEmpty())
        top.insert(QStringLiteral("characters"), characterList);
    if (m_includeMediaFiles) {
        const QVariantList media = dictionariesOf(child->fetch<ZNMediaFile>());
        if (!media.isEmpty())
            top.insert(QStringLiteral("mediaFiles"), media);
    }
    updateProgress(0.1);
    const QVariantList scenes = allScenesAsDictionaryRepresentation();
    if (!scenes.isEmpty())
        top.insert(QStringLiteral("scenes"), scenes);
    const QVariantList markers = allMarkersAsDictionaryRepresentation();
    if (!markers.isEmpty())
        top.insert(QStringLiteral("markers"), markers);
    const QVariantList symbols = allDetectionSymbolsAsDictionaryRepresentation();
    if (!symbols.isEmpty())
        top.insert(QStringLiteral("detectionSymbols"), symbols);
    updateProgress(0.2);
    return top;
}

// The order is the one the project gives its scenes; without a project the list is empty.
QVariantList ZNDataExportTaskBase::allScenesAsDictionaryRepresentation()
{
    const ZNProject* project = projectInChildContext();
    return project ? dictionariesOf(project->allSortedScenes()) : QVariantList();
}

// One flat list, scene by scene and sorted within each scene, with no mark of where a scene
// begins. projectDictionaryRepresentation does not include it.
QVariantList ZNDataExportTaskBase::allFilmedLinesAsDictionaryRepresentation()
{
    QVariantList out;
    if (const ZNProject* project = projectInChildContext())
        for (const ZNScene* scene : project->allSortedScenes())
            out.append(dictionariesOf(scene->sortedFilmedLine()));
    return out;
}

// Ordered by time; a marker without a time sorts as 0.0.
QVariantList ZNDataExportTaskBase::allMarkersAsDictionaryRepresentation()
{
    return dictionariesOf(sortedBy(childManagedObjectContext()->fetch<ZNTimelineMarker>(),
                                   [](const ZNTimelineMarker* m) { return m->time().value_or(0.0); }));
}

// Ordered by start, with a missing start taken as 0.0.
QVariantList ZNDataExportTaskBase::allDetectionSymbolsAsDictionaryRepresentation()
{
    return dictionariesOf(sortedBy(childManagedObjectContext()->fetch<ZNDetectionSymbol>(),
                                   [](const ZNDetectionSymbol* s) { return s->start().value_or(0.0); }));
}

// Fails whatever it is given, so a task that does not override it ends unsuccessfully in taskMain.
bool ZNDataExportTaskBase::writeData(const QVariantMap& dictionary)
{
    if (dictionary.isEmpty())
        qCWarning(lcDocument) << "Empty project data?";
    else
        qCWarning(lcDocument) << "Child class should implement writeData...";
    return false;
}

bool ZNDataExportTaskBase::taskMain()
{
    updateProgress(0.0);
    updateMessage(QStringLiteral("Collecting Project Data..."));
    const QVariantMap dictionary = projectDictionaryRepresentation();
    // The last check before output: a task cancelled while collecting returns here without calling
    // writeData.
    if (cancelled())
        return false;
    updateProgress(0.8);
    updateMessage(QStringLiteral("Writing Project Data..."));
    const bool ok = writeData(dictionary);
    // Progress reaches 1.0 only after a successful write; after a failure it stays where writeData
    // left it.
    if (ok) {
        updateProgress(1.0);
        if (m_shouldRevealInFinderAfterExport) {
            // Opening the folder is posted to the main queue, as this may run on another thread.
            // The path is worked out now and captured by value, so the posted call does not need
            // the task to be alive.
            mainQueue().post([folder = QFileInfo(m_exportFileURL).absolutePath()] {
                QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            });
        }
    }
    return ok;
}

} // namespace zn
