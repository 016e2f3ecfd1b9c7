/*
 * Turns a composition plan into a tree of ZNAAFObject nodes and has that tree written as one
 * structured-storage file. Each planned take becomes a source mob that describes its WAVE file and
 * a master mob that points at the source mob. The clips of the composition mob point at the master
 * mobs by ids recorded on the way, so the takes have to be handled before the tracks. Embedded
 * audio is not loaded into the tree: it is read while the file is being written.
 */
#include "DialogueRecording/AAFExport/ZNAAFCompositionWriter.h"

#include "DialogueRecording/AAFExport/ZNAAFStructuredStorage.h"
#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"
#include "DialogueRecording/RecordingLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace zn {

namespace {

// Class identifiers of the AAF object model: {0d010101-0101-XX00-060e-2b3402060101}.
QUuid classId(std::uint8_t x)
{
    return QUuid(0x0d010101, 0x0101, std::uint16_t(x << 8), 0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01);
}
const QUuid kSequence = classId(0x0f);
const QUuid kFiller = classId(0x09);
const QUuid kSourceClip = classId(0x11);
const QUuid kContentStorage = classId(0x18);
const QUuid kDataDefinition = classId(0x1b);
const QUuid kContainerDefinition = classId(0x20);
const QUuid kDictionary = classId(0x22);
const QUuid kEssenceData = classId(0x23);
const QUuid kWAVEDescriptor = classId(0x2c);
const QUuid kHeader = classId(0x2f);
const QUuid kIdentification = classId(0x30);
const QUuid kNetworkLocator = classId(0x32);
const QUuid kCompositionMob = classId(0x35);
const QUuid kMasterMob = classId(0x36);
const QUuid kSourceMob = classId(0x37);
const QUuid kTimelineMobSlot = classId(0x3b);
const QUuid kMetaDictionary(0x0d010101, 0x0225, 0x0000, 0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01);

const QUuid kDataDefSound(0x01030202, 0x0200, 0x0000, 0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01);
const QUuid kContainerAAF(0x4313b571, 0xd8ba, 0x11d2, 0x80, 0x9b, 0x00, 0x60, 0x08, 0x14, 0x3e, 0x6f);
const QUuid kContainerExternal(0x4313b572, 0xd8ba, 0x11d2, 0x80, 0x9b, 0x00, 0x60, 0x08, 0x14, 0x3e, 0x6f);

// Property ids.
enum Pid : std::uint16_t {
    ClassDefinitions = 0x0003,
    TypeDefinitions = 0x0004,
    MetaDefinitionIdentification = 0x0005,
    ComponentDataDefinition = 0x0201,
    ComponentLength = 0x0202,
    SequenceComponents = 0x1001,
    SourceID = 0x1101,
    SourceMobSlotID = 0x1102,
    StartTime = 0x1201,
    Mobs = 0x1901,
    EssenceDataSet = 0x1902,
    DefinitionIdentification = 0x1b01,
    DefinitionName = 0x1b02,
    DataDefinitions = 0x2605,
    ContainerDefinitions = 0x2608,
    EssenceDataMobID = 0x2701,
    EssenceDataData = 0x2702,
    Locators = 0x2f01,
    SampleRate = 0x3001,
    FileLength = 0x3002,
    ContainerFormat = 0x3004,
    Summary = 0x3801,
    ByteOrder = 0x3b01,
    LastModified = 0x3b02,
    Content = 0x3b03,
    DictionaryPid = 0x3b04,
    Version = 0x3b05,
    IdentificationList = 0x3b06,
    ObjectModelVersion = 0x3b07,
    CompanyName = 0x3c01,
    ProductName = 0x3c02,
    ProductVersion = 0x3c03,
    ProductVersionString = 0x3c04,
    ProductID = 0x3c05,
    Date = 0x3c06,
    GenerationAUID = 0x3c09,
    URLString = 0x4001,
    MobID = 0x4401,
    MobName = 0x4402,
    Slots = 0x4403,
    MobLastModified = 0x4404,
    CreationTime = 0x4405,
    EssenceDescription = 0x4701,
    SlotID = 0x4801,
    SlotName = 0x4802,
    Segment = 0x4803,
    EditRate = 0x4b01,
    Origin = 0x4b02,
};

// Tags into the file's referenced-properties table.
constexpr std::uint16_t kDataDefinitionsTag = 0;
// Both tags are positions in the list of paths that write() hands to writeAAFStructuredStorage, so
// tags and list must change together.
constexpr std::uint16_t kContainerDefinitionsTag = 1;

// Packs a time into 8 bytes: the year in 16 bits with the low byte first, then month, day, hour,
// minute, second and hundredths. The year 2024 (0x07e8) begins with e8 07, and 987 ms becomes 98.
// No zone conversion takes place.
QByteArray timeStamp(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return QByteArray(1, char(d.year() & 0xff)) + char(d.year() >> 8) + char(d.month()) + char(d.day()) +
           char(h.hour()) + char(h.minute()) + char(h.second()) + char(h.msec() / 10);
}

// A SMPTE UMID whose material number is a UUID.
QByteArray umid(const QUuid& material)
{
    static const char prefix[] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05,
                                  0x01, 0x01, 0x0f, 0x20, 0x13, 0,    0,    0};
    // The 16 fixed bytes and the 16 of the UUID make the 32-byte id that the mobs carry.
    return QByteArray(prefix, sizeof prefix) + aafAUID(material);
}

// The id stored here must equal the key under which write() adds the definition to its set,
// because weak references find definitions by that key.
std::unique_ptr<ZNAAFObject> definition(const QUuid& cls, const QUuid& id, const QString& name)
{
    auto d = std::make_unique<ZNAAFObject>(cls);
    d->setData(DefinitionIdentification, aafAUID(id));
    d->setData(DefinitionName, aafString(name));
    return d;
}

// Sets what sequences, fillers and source clips have in common. The length counts edit units of
// the slot holding the component: samples in a file source mob, project edit units elsewhere.
void component(ZNAAFObject& c, std::int64_t length)
{
    c.setWeak(ComponentDataDefinition, kDataDefinitionsTag, DefinitionIdentification, aafAUID(kDataDefSound));
    c.setData(ComponentLength, aafInt64(length));
}

// The clip starts at 0 in the slot it refers to, so a clip shorter than its take drops the take's
// end and not its beginning.
std::unique_ptr<ZNAAFObject> sourceClip(std::int64_t length, const QByteArray& sourceID, std::uint32_t slot)
{
    auto clip = std::make_unique<ZNAAFObject>(kSourceClip);
    component(*clip, length);
    clip->setData(SourceID, sourceID);
    clip->setData(SourceMobSlotID, aafUInt32(slot));
    clip->setData(StartTime, aafInt64(0));
    return clip;
}

// Takes over the segment and gives it its time scale: one unit of length lasts den/num seconds. An
// empty name leaves the property out instead of storing an empty string.
std::unique_ptr<ZNAAFObject> timelineSlot(std::uint32_t id, const QString& name, std::int32_t num, std::int32_t den,
                                          std::unique_ptr<ZNAAFObject> segment)
{
    auto slot = std::make_unique<ZNAAFObject>(kTimelineMobSlot);
    slot->setData(SlotID, aafUInt32(id));
    if (!name.isEmpty())
        slot->setData(SlotName, aafString(name));
    slot->setStrong(Segment, QStringLiteral("Segment"), std::move(segment));
    slot->setData(EditRate, aafRational(num, den));
    slot->setData(Origin, aafInt64(0));
    return slot;
}

// The id becomes the MobID property, and the set that holds the mob must get the same bytes as its
// key.
std::unique_ptr<ZNAAFObject> mob(const QUuid& cls, const QByteArray& id, const QString& name, const QByteArray& now)
{
    auto m = std::make_unique<ZNAAFObject>(cls);
    m->setData(MobID, id);
    if (!name.isEmpty())
        m->setData(MobName, aafString(name));
    m->setData(MobLastModified, now);
    m->setData(CreationTime, now);
    return m;
}

// Streams a file in blocks.
ZNAAFObject::StreamWriter fileStream(const QString& path)
{
    // The closure keeps only the path. The file is opened when the storage writer reaches the
    // stream, so the source has to stay in place until then, and memory use stays at one block of
    // 1 MiB per stream.
    return [path](const std::function<bool(const char*, qint64)>& write) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
            if (!write(block.constData(), got))
                return false;
        // read() gives 0 at the end of the file and -1 on an error, and both end the loop; only
        // the file's error state tells a complete pass from a broken one.
        return file.error() == QFileDevice::NoError;
    };
}

bool copyThrough(const QString& from, const QString& to, QString* why)
{
    const QString partial = QFileInfo(to).dir().filePath(QStringLiteral(".%1.partial").arg(QFileInfo(to).fileName()));
    QFile::remove(partial);
    // QFile::copy does not overwrite, so a leftover partial file is removed first, and an existing
    // target is left to the rename to replace. Both names share a folder, which keeps the rename
    // within one file system.
    if (!QFile::copy(from, partial) ||
        std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(partial);
        *why = QStringLiteral("%1 cannot be written.").arg(to);
        return false;
    }
    return true;
}

} // namespace

bool ZNAAFCompositionWriter::write(const QString& path, const ZNAAFCompositionPlan& plan, const Options& options,
                                   ZNError* error)
{
    const auto refuse = [&](const QString& why) {
        qCWarning(lcRecording) << why;
        return fail(error, ZNError(QString::fromLatin1(kZNErrorDomain), 99903, why));
    };
    const QByteArray now = timeStamp(options.now());
    // The rate's 64-bit parts must fit the 32 bits of an AAF rational; 24000/1001 passes through
    // unreduced.
    const auto num = std::int32_t(options.editRate.numerator);
    const auto den = std::int32_t(options.editRate.denominator);

    auto dictionary = std::make_unique<ZNAAFObject>(kDictionary);
    dictionary->addToSet(DataDefinitions, QStringLiteral("DataDefinitions"), DefinitionIdentification,
                         aafAUID(kDataDefSound), definition(kDataDefinition, kDataDefSound, QStringLiteral("Sound")));
    for (const auto& [id, name] :
         {std::pair{kContainerAAF, QStringLiteral("AAF")}, std::pair{kContainerExternal, QStringLiteral("External")}})
        dictionary->addToSet(ContainerDefinitions, QStringLiteral("ContainerDefinitions"), DefinitionIdentification,
                             aafAUID(id), definition(kContainerDefinition, id, name));

    auto content = std::make_unique<ZNAAFObject>(kContentStorage);
    // The key is passed beside the mob and must repeat its MobID property. Source, master and
    // composition mobs share this one set.
    const auto addMob = [&](std::unique_ptr<ZNAAFObject> m, const QByteArray& id) {
        content->addToSet(Mobs, QStringLiteral("Mobs"), MobID, id, std::move(m));
    };

    // Master mobs over file source mobs.
    std::vector<QByteArray> masterIds;
    // Runs in plan order and leaves no take out, so that masterIds[i] belongs to
    // plan.masterMobs[i]; the track loop relies on that pairing. A take that cannot be used
    // therefore ends the export instead of being skipped.
    for (const ZNAAFCompositionPlan::MasterMob& master : plan.masterMobs) {
        const QString source = master.take->fullSourceAudioFilePath;
        ZNError why;
        const std::optional<ZNWaveEssence> essence = waveEssenceOfFile(source, &why);
        if (!essence)
            return refuse(why.message);
        QFile header(source);
        if (!header.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("%1 cannot be read.").arg(source));
        // Keeps the bytes ahead of the samples as the descriptor's summary. The cap of 0xff00
        // (65280) stays below the 65535 bytes that a property value can hold; a 44-byte header
        // passes whole.
        const QByteArray summary = header.read(std::min<qint64>(essence->header.dataOffset, 0xff00));
        // The generator is called for the source mob and then the master mob of each take, then
        // for the composition, then for the generation id. An injected generator gives repeatable
        // files only while this order stays.
        const QByteArray fileId = umid(options.makeUuid());
        const QByteArray masterId = umid(options.makeUuid());
        masterIds.push_back(masterId);

        auto descriptor = std::make_unique<ZNAAFObject>(kWAVEDescriptor);
        descriptor->setData(SampleRate, aafRational(essence->header.sampleRate, 1));
        descriptor->setData(FileLength, aafInt64(essence->frames));
        descriptor->setWeak(ContainerFormat, kContainerDefinitionsTag, DefinitionIdentification,
                            aafAUID(options.embedAudioFiles ? kContainerAAF : kContainerExternal));
        descriptor->setData(Summary, summary);
        if (!options.embedAudioFiles) {
            const QString name = master.take->recommendedOutputFilename();
            QString copyWhy;
            // The copy is not tried when the folder cannot be made, so an empty copyWhy means that
            // the folder was the problem.
            if (!QDir().mkpath(options.mediaFolder) ||
                !copyThrough(source, QDir(options.mediaFolder).filePath(name), &copyWhy))
                return refuse(copyWhy.isEmpty() ? QStringLiteral("%1 cannot be made.").arg(options.mediaFolder)
                                                : copyWhy);
            auto locator = std::make_unique<ZNAAFObject>(kNetworkLocator);
            locator->setData(URLString, aafString(name));
            descriptor->appendToVector(Locators, QStringLiteral("Locator"), std::move(locator));
        }
        auto fileMob = mob(kSourceMob, fileId, QString(), now);
        // This slot runs at the sample rate, so its length is simply the frame count. Its clip
        // names a zero mob id and slot 0, since the chain of references ends at the file.
        fileMob->appendToVector(Slots, QStringLiteral("Slots"),
                                timelineSlot(1, QString(), essence->header.sampleRate, 1,
                                             sourceClip(essence->frames, QByteArray(32, '\0'), 0)));
        fileMob->setStrong(EssenceDescription, QStringLiteral("EssenceDescription"), std::move(descriptor));
        addMob(std::move(fileMob), fileId);
        if (options.embedAudioFiles) {
            // Tied to its source mob by the shared id. The stream receives the whole WAVE file,
            // header included, not only the samples.
            auto data = std::make_unique<ZNAAFObject>(kEssenceData);
            data->setData(EssenceDataMobID, fileId);
            // The samples keep the byte order their WAVE header gives; the stream itself has none.
            data->setStream(EssenceDataData, QStringLiteral("Data"), ZNAAFObject::StreamByteOrder::Unspecified,
                            fileStream(source));
            content->addToSet(EssenceDataSet, QStringLiteral("EssenceData"), EssenceDataMobID, fileId, std::move(data));
        }

        // The master mob's slot runs at the project's rate, so the frames are converted: 96000
        // frames at 48000 Hz and 25000/1000 give 50 units. Its clip refers to slot 1, the id given
        // to the source mob's slot above.
        const std::int64_t length = editUnitsOfSamples(essence->frames, essence->header.sampleRate, options.editRate);
        auto masterMob = mob(kMasterMob, masterId, master.name, now);
        masterMob->appendToVector(Slots, QStringLiteral("Slots"),
                                  timelineSlot(master.slotID, QString(), num, den, sourceClip(length, fileId, 1)));
        addMob(std::move(masterMob), masterId);
    }

    // The composition: a slot per track, fillers and clips in a sequence.
    const QByteArray compositionId = umid(options.makeUuid());
    auto composition = mob(kCompositionMob, compositionId, QStringLiteral("Main composition"), now);
    for (const ZNAAFCompositionPlan::Track& track : plan.tracks) {
        auto sequence = std::make_unique<ZNAAFObject>(kSequence);
        component(*sequence, track.length());
        // Declared up front so that a track without components still gets this property, with an
        // empty index.
        sequence->declareVector(SequenceComponents, QStringLiteral("Components"));
        // A component carries no start time; its place follows from the lengths before it, which
        // is why gaps need fillers. A filler of 50 and a clip of 30 put the next component at 80.
        for (const ZNAAFCompositionPlan::Component& c : track.components) {
            if (c.filler) {
                auto filler = std::make_unique<ZNAAFObject>(kFiller);
                component(*filler, c.length);
                sequence->appendToVector(SequenceComponents, QStringLiteral("Components"), std::move(filler));
            } else {
                // A clip must hold a valid index: the default of -1 would become a huge size_t.
                // The length comes from the plan and not from the master mob, because the plan may
                // cut a take short.
                const auto& master = plan.masterMobs[std::size_t(c.masterMob)];
                sequence->appendToVector(SequenceComponents, QStringLiteral("Components"),
                                         sourceClip(c.length, masterIds[std::size_t(c.masterMob)], master.slotID));
            }
        }
        composition->appendToVector(Slots, QStringLiteral("Slots"),
                                    timelineSlot(track.slotID, track.name, num, den, std::move(sequence)));
    }
    addMob(std::move(composition), compositionId);

    auto identification = std::make_unique<ZNAAFObject>(kIdentification);
    identification->setData(CompanyName, aafString(options.identification.companyName));
    identification->setData(ProductName, aafString(options.identification.productName));
    // Four 16-bit numbers and one byte, 9 bytes in all. The string below states the same version
    // and has to change with it.
    identification->setData(ProductVersion, aafUInt16(1) + aafUInt16(0) + aafUInt16(0) + aafUInt16(0) + aafUInt8(0));
    identification->setData(ProductVersionString, aafString(QStringLiteral("1.0.0.0")));
    identification->setData(ProductID, QByteArray(16, '\0'));
    identification->setData(Date, now);
    identification->setData(GenerationAUID, aafAUID(options.makeUuid()));

    auto header = std::make_unique<ZNAAFObject>(kHeader);
    header->setData(ByteOrder, aafUInt16(0x4949));
    header->setData(LastModified, now);
    // The moves hand both subtrees to the header, so the mobs and definitions must be complete by
    // now.
    header->setStrong(Content, QStringLiteral("Content"), std::move(content));
    header->setStrong(DictionaryPid, QStringLiteral("Dictionary"), std::move(dictionary));
    header->setData(Version, aafUInt8(1) + aafUInt8(1));
    header->appendToVector(IdentificationList, QStringLiteral("IdentificationList"), std::move(identification));
    header->setData(ObjectModelVersion, aafUInt32(1));

    // Readers look up the file's own classes and types in these sets; the file uses only the
    // baseline ones, which every reader knows, so both stay empty.
    auto metaDictionary = std::make_unique<ZNAAFObject>(kMetaDictionary);
    // The key size is given by hand because no element is added that could supply it.
    metaDictionary->declareSet(ClassDefinitions, QStringLiteral("ClassDefinitions"), MetaDefinitionIdentification, 16);
    metaDictionary->declareSet(TypeDefinitions, QStringLiteral("TypeDefinitions"), MetaDefinitionIdentification, 16);

    const QFileInfo target(path);
    const QString partial = target.dir().filePath(QStringLiteral(".%1.partial").arg(target.fileName()));
    QFile::remove(partial);
    QString why;
    // The paths lead from the root through the header and the dictionary to the two definition
    // sets. Their order gives the tags: 0 for DataDefinitions, 1 for ContainerDefinitions.
    // Swapping them would send the weak references to the wrong set. Embedded takes are read
    // during this call, so a source that has since disappeared fails here.
    if (!writeAAFStructuredStorage(
            partial, std::move(metaDictionary), std::move(header),
            {{0x0002, DictionaryPid, DataDefinitions}, {0x0002, DictionaryPid, ContainerDefinitions}}, &why)) {
        QFile::remove(partial);
        return refuse(why);
    }
    // Only a completely written file gets the target name; until this line an earlier export at
    // that path stays as it was.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partial);
        return refuse(QStringLiteral("%1 cannot be replaced.").arg(path));
    }
    return true;
}

} // namespace zn
