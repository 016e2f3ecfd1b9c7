/*
 * Links a waveform to its media file, language, detection options and speech blocks, and answers
 * timeline questions from them. Its start is the project's master offset, reached through the
 * media file, and its end follows from the stored duration. Detected blocks come in through
 * storeAudioBlocks, are sorted by start and cached as descriptions, and the nextBlock methods
 * search that cache. The language list is cached too and addressed by an index whose 0 means none.
 * Both caches are filled on first use and hold pointers to other objects, so they have to be
 * dropped when those objects change.
 */
#include "Models/ZNWaveFormData.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormAudioBlock.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Platform/NotificationCenter.h"

#include <QLocale>

#include <algorithm>

namespace zn {

namespace {

const QString kAudioBlocksKey = QStringLiteral("audioBlocks");

} // namespace

ZNMediaFile* ZNWaveFormData::mediaFile() const
{
    return get(MediaFile);
}

void ZNWaveFormData::setMediaFile(ZNMediaFile* file)
{
    set(MediaFile, file);
}

ZNLanguage* ZNWaveFormData::language() const
{
    return get(Language);
}

void ZNWaveFormData::setLanguage(ZNLanguage* language)
{
    set(Language, language);
}

ZNWaveFormDetectOption* ZNWaveFormData::detectOption() const
{
    return get(DetectOption);
}

void ZNWaveFormData::setDetectOption(ZNWaveFormDetectOption* option)
{
    set(DetectOption, option);
}

std::vector<ZNWaveFormAudioBlock*> ZNWaveFormData::audioBlocks() const
{
    return get(AudioBlocks);
}

void ZNWaveFormData::addAudioBlocks(ZNWaveFormAudioBlock* block)
{
    add(AudioBlocks, block);
}

void ZNWaveFormData::removeAudioBlocks(ZNWaveFormAudioBlock* block)
{
    remove(AudioBlocks, block);
}

// ------------------------------------------------------------------------------- timeline

double ZNWaveFormData::start() const
{
    const ZNMediaFile* media = mediaFile();
    const ZNProject* project = media ? media->project() : nullptr;
    return project ? project->masterStartOffsetTime() : 0.0;
}

// Writes the project's offset, not a value of this waveform, so the start of each waveform in the
// same project moves with it. Without a media file or project nothing is set.
void ZNWaveFormData::setStart(double start)
{
    ZNMediaFile* media = mediaFile();
    ZNProject* project = media ? media->project() : nullptr;
    if (!project)
        return;
    const QString key = QStringLiteral("masterStartOffsetTimecode");
    project->willChangeValue(key);
    project->setMasterStartOffsetTime(start);
    project->didChangeValue(key);
}

double ZNWaveFormData::end() const
{
    return start() + duration().value_or(0.0);
}

// Stored as a length from the current start: with start 10, an end of 25 stores a duration of 15.
// A later setStart(12) leaves that 15 alone, so the end becomes 27.
void ZNWaveFormData::setEnd(double end)
{
    setDuration(end - start());
}

bool ZNWaveFormData::isValid() const
{
    const ZNMediaFile* media = mediaFile();
    return media && media->fileExists();
}

// ------------------------------------------------------------------------------- language link

const std::vector<ZNLanguage*>& ZNWaveFormData::possibleLanguages() const
{
    // Fetched once and kept until reloadPossibleLanauges or willTurnIntoFault drops it. The
    // returned reference is good only until then.
    if (!m_possibleLanguages) {
        m_possibleLanguages.emplace();
        if (context())
            *m_possibleLanguages = context()->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Name)});
    }
    return *m_possibleLanguages;
}

QStringList ZNWaveFormData::possibleLanguageNames() const
{
    // "None" takes row 0, so row n names the language at n - 1 in possibleLanguages; the two index
    // methods rely on this shift.
    QStringList names{QStringLiteral("None")};
    for (const ZNLanguage* language : possibleLanguages())
        names.append(language->name().value_or(QString()));
    return names;
}

qint64 ZNWaveFormData::selectedLanguageIndex() const
{
    const ZNLanguage* linked = language();
    if (!linked)
        return 0;
    const auto& languages = possibleLanguages();
    const auto it = std::find(languages.begin(), languages.end(), linked);
    // A language added since the list was made is not in it: shown as none until reloaded.
    return it == languages.end() ? 0 : qint64(it - languages.begin()) + 1;
}

void ZNWaveFormData::setSelectedLanguageIndex(qint64 index)
{
    const auto& languages = possibleLanguages();
    // With three languages, index 3 picks the last one, while 0, 4 or a negative index removes the
    // link.
    if (index <= 0 || index > qint64(languages.size())) {
        setLanguage(nullptr);
        return;
    }
    ZNLanguage* chosen = languages[std::size_t(index - 1)];
    // The cached list can still hold a language deleted since the fetch. The present link is then
    // left as it was.
    if (chosen->isDeleted()) {
        qCWarning(lcModels, "The chosen language was deleted; reload the language list");
        return;
    }
    setLanguage(chosen);
}

void ZNWaveFormData::reloadPossibleLanauges()
{
    const QString key = QStringLiteral("possibleLanguages");
    willChangeValue(key);
    m_possibleLanguages.reset();
    didChangeValue(key);
    // Names and index are both derived from the list, so their observers have to be told as well.
    announce(QStringLiteral("possibleLanguageNames"));
    announce(QStringLiteral("selectedLanguageIndex"));
}

QString ZNWaveFormData::languageDisplayName() const
{
    const QString code = languageCode().value_or(QString());
    if (code.isEmpty())
        return QStringLiteral("Not Specified");
    const QLocale locale(code);
    // QLocale falls back to the C locale for a code it doesn't know; the raw code then says more
    // than the locale's name would.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return code;
    QString display = QLocale::languageToString(locale.language());
    // "en" names a language only; "en_GB" or "en-GB" a territory too.
    if (code.contains(u'_') || code.contains(u'-'))
        display += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return display;
}

// For example "AAC 2ch:Stereo (48000.0Hz) ", with the trailing space. Absent texts leave their
// place empty and absent numbers print as 0.
QString ZNWaveFormData::info() const
{
    return QString::asprintf("%s %sch:%s (%.1fHz) ", qUtf8Printable(subTypeDesc().value_or(QString())),
                             qUtf8Printable(QString::number(numberOfChannels().value_or(0))),
                             qUtf8Printable(channelLayoutName().value_or(QString())), samplingRate().value_or(0.0));
}

// ------------------------------------------------------------------------------- speech blocks

ZNWaveFormDetectOption* ZNWaveFormData::waveFormDetectOption()
{
    // The options are created on the first call and linked, so later calls return the same object.
    // Without a context none can be inserted, and the result is null.
    if (ZNWaveFormDetectOption* option = detectOption())
        return option;
    if (!context())
        return nullptr;
    // Reading the options must not leave an undo step behind.
    ZNUndoRegistrationPause pause(context());
    auto* option = context()->insert<ZNWaveFormDetectOption>(); // peak 5 and tolerance 3
    setDetectOption(option);
    return option;
}

// A block without a start sorts as 0, and blocks with equal starts keep their relationship order.
// nextBlockForTime needs this order, because it takes the first match as the nearest.
std::vector<ZNWaveFormAudioBlock*> ZNWaveFormData::waveFormAudioBlocks() const
{
    std::vector<ZNWaveFormAudioBlock*> blocks = audioBlocks();
    std::stable_sort(blocks.begin(), blocks.end(), [](const ZNWaveFormAudioBlock* a, const ZNWaveFormAudioBlock* b) {
        return a->start().value_or(0.0) < b->start().value_or(0.0);
    });
    return blocks;
}

const std::vector<ZNWaveFormAudioBlockDescription>& ZNWaveFormData::audioBlockDescriptions() const
{
    if (!m_audioBlockDescriptions) {
        std::vector<ZNWaveFormAudioBlockDescription> list;
        for (ZNWaveFormAudioBlock* block : waveFormAudioBlocks()) {
            ZNWaveFormAudioBlockDescription d;
            d.start = block->start().value_or(0.0);
            d.end = block->end().value_or(0.0);
            d.peak = block->peak();
            d.audioBlock = block;
            list.push_back(std::move(d));
        }
        m_audioBlockDescriptions = std::move(list);
    }
    return *m_audioBlockDescriptions;
}

// Makes the next audioBlockDescriptions call read the blocks again. A change to a block's own
// times needs this, since didChangeValue here reacts only to the audioBlocks key.
void ZNWaveFormData::clearAudioBlockDescriptions() const
{
    m_audioBlockDescriptions.reset();
}

void ZNWaveFormData::clearWaveFormAudioBlocks()
{
    if (ObjectContext* c = context()) {
        // audioBlocks returns a vector of its own, so deleting blocks doesn't disturb the loop. A
        // failed deletion is logged and the rest still go.
        for (ZNWaveFormAudioBlock* block : audioBlocks()) {
            ZNError error;
            if (!c->deleteObject(block, &error))
                qCWarning(lcModels) << "Could not delete a speech block:" << error.message;
        }
    }
    clearAudioBlockDescriptions();
}

// With one-second blocks starting at 1 and 4, t = 1.5 gives the first, t = 2 already gives the
// second because a block's end is exclusive, and t = 5 gives nothing.
std::optional<ZNWaveFormAudioBlockDescription> ZNWaveFormData::nextBlockForTime(double t) const
{
    const auto& list = audioBlockDescriptions();
    // A block that starts at t is the block at t: a play head snapped to a block's start means
    // that block, not the one after it.
    for (const auto& d : list)
        if (d.start <= t && d.start + d.duration() > t)
            return d;
    for (const auto& d : list)
        if (d.start > t)
            return d;
    return std::nullopt;
}

// Inside a block this is the block's own start, which can lie before t: for a block from 4 to 5, t
// = 4.5 gives 4. Past the last block t comes back unchanged.
double ZNWaveFormData::nextBlockStartOffsetForTime(double t) const
{
    const auto block = nextBlockForTime(t);
    return block ? block->start : t;
}

double ZNWaveFormData::nextBlockDurationForTime(double t) const
{
    const auto block = nextBlockForTime(t);
    // The fallback of 0.1 keeps the result above zero when no block is at or after t.
    return block ? block->duration() : 0.1;
}

void ZNWaveFormData::storeAudioBlocks(const std::vector<ZNWaveFormAudioBlockDescription>& blocks)
{
    ObjectContext* c = context();
    if (!c)
        return;
    {
        // Detection results are not edits of the user's: they never become undo steps.
        ZNUndoRegistrationPause pause(c);
        // The old blocks go first, so a new detection replaces the earlier result instead of
        // adding to it.
        clearWaveFormAudioBlocks();
        for (const ZNWaveFormAudioBlockDescription& d : blocks) {
            auto* block = c->insert<ZNWaveFormAudioBlock>();
            block->setStart(d.start);
            block->setEnd(d.end);
            block->setPeak(d.peak);
            block->setWaveFormData(this);
        }
        // Has to run before the pause ends, so that the deletions and insertions are processed
        // while undo registration is off.
        c->processPendingChanges();
    }
    // Posted after the pause has ended, so observers run with the new blocks in place and with the
    // pause lifted.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNWaveFormAudioBlockDidChangeNotification),
                                             static_cast<const ZNWaveFormData*>(this));
}

QString ZNWaveFormData::debugDescription() const
{
    return QStringLiteral("waveform %1 (%2)").arg(name().value_or(QString()), uuid().value_or(QString()));
}

// ------------------------------------------------------------------------------- project data

QVariantMap ZNWaveFormData::intermediateDataInDictionary() const
{
    QVariantMap d;
    d.insert(QStringLiteral("channelLayoutName"), channelLayoutName().value_or(QString()));
    d.insert(QStringLiteral("duration"), duration().value_or(0.0));
    d.insert(QStringLiteral("extendedLanguageTag"), extendedLanguageTag().value_or(QString()));
    d.insert(QStringLiteral("isDefault"), isDefault().value_or(false));
    d.insert(QStringLiteral("languageCode"), languageCode().value_or(QString()));
    d.insert(QStringLiteral("name"), name().value_or(QString()));
    d.insert(QStringLiteral("channels"), numberOfChannels().value_or(0));
    d.insert(QStringLiteral("samplingRate"), samplingRate().value_or(0.0));
    d.insert(QStringLiteral("subTypeDesc"), subTypeDesc().value_or(QString()));
    d.insert(QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false));
    // The other keys are written with a default when absent; this one exists only while a language
    // is linked.
    if (const ZNLanguage* linked = language())
        d.insert(QStringLiteral("linkedLanguageCode"), linked->code().value_or(QString()));
    return d;
}

// ------------------------------------------------------------------------------- lifecycle

void ZNWaveFormData::didChangeValue(const QString& key)
{
    // The cache is reset after the base call, so a list rebuilt while that call runs is dropped
    // too.
    ManagedObject::didChangeValue(key);
    // Blocks added or taken away (detection, undo of a delete) make the descriptions stale.
    if (key == kAudioBlocksKey)
        m_audioBlockDescriptions.reset();
}

void ZNWaveFormData::awakeFromInsert()
{
    setUuid(uuidString());
}

// Both caches hold plain pointers to other managed objects, which must not be kept once this
// object gives up its data; the next read builds them anew.
void ZNWaveFormData::willTurnIntoFault()
{
    m_possibleLanguages.reset();
    m_audioBlockDescriptions.reset();
}

} // namespace zn
