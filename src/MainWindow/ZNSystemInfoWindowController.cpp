/*
 * Collects facts about the machine, the application and the open project as named items, and shows
 * them in a table where each row has a tick for copying to the clipboard. reloadSystemInfo()
 * gathers the system part on a pool thread, since it reads files and waits for tools, then adds
 * the project part on the main thread, where the document is read. m_items holds the result:
 * showItems() draws it, ticks write back into it, and copying builds its text from it. Ticks reach
 * the user defaults after a successful copy. The constructor leaves the table empty until a reload
 * is asked for.
 */
#include "MainWindow/ZNSystemInfoWindowController.h"

#include "Document/Document.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNBundleInfo.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

using namespace ZNSystemProfileNames;

// Absolute system paths are read below sources.root, so another root directory can stand in for
// the real one. A file that can't be opened reads as empty text, which the callers take as "not
// known".
QString readText(const ZNSystemInfoSources& sources, const QString& path)
{
    // The leading slash is cut because QDir::filePath() returns an absolute path unchanged, which
    // would ignore the root.
    QFile file(QDir(sources.root).filePath(path.mid(1)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is read; anything after that is ignored.
    return QString::fromUtf8(file.read(1 << 20));
}

// The value of the first "key: value" or "KEY=value" line of a text.
QString fieldOf(const QString& text, const QString& key, QChar separator)
{
    // The first match wins, so a file that repeats a key, as /proc/cpuinfo does for each
    // processor, gives the value of its first block.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The line is split at its first separator, so later ones stay in the value: NAME="A=B"
        // gives A=B. A line that begins with the separator has no key and is skipped.
        const qsizetype at = line.indexOf(separator);
        if (at > 0 && line.left(at).trimmed() == key) {
            // Trimming both sides copes with padded forms such as "model name : X". One pair of
            // surrounding double quotes is then removed; the size check keeps a value that is a
            // single quote character from counting as a pair.
            QString value = line.mid(at + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// Joins NAME with VERSION, or with VERSION_ID when VERSION is missing or empty. Without a NAME the
// answer is "Unknown", whatever version is given.
QString operatingSystem(const ZNSystemInfoSources& sources)
{
    const QString release = readText(sources, QStringLiteral("/etc/os-release"));
    const QString name = fieldOf(release, QStringLiteral("NAME"), QLatin1Char('='));
    if (name.isEmpty())
        return QStringLiteral("Unknown");
    QString version = fieldOf(release, QStringLiteral("VERSION"), QLatin1Char('='));
    if (version.isEmpty())
        version = fieldOf(release, QStringLiteral("VERSION_ID"), QLatin1Char('='));
    // With neither version field present the pattern leaves a space after the name, which
    // trimmed() removes.
    return QStringLiteral("%1 %2").arg(name, version).trimmed();
}

QString memory(const ZNSystemInfoSources& sources)
{
    const QString total =
        fieldOf(readText(sources, QStringLiteral("/proc/meminfo")), QStringLiteral("MemTotal"), QLatin1Char(':'));
    const double kib = total.section(QLatin1Char(' '), 0, 0).toDouble();
    return QString::asprintf("%.1f GB", kib * 1024.0 / double(1ull << 30));
}

// A missing runner, a missing tool and a failed run all become an empty string, so callers need
// just one test for "nothing to report".
QString toolOutput(const ZNSystemInfoSources& sources, const QString& program, const QStringList& args = {})
{
    if (!sources.run)
        return {};
    return sources.run(program, args).value_or(QString()).trimmed();
}

// A rate of 29.97 with drop frames reads "29.970 DL"; a rate of 24 counted in feet and frames
// reads "Feet+Frame 24.000".
QString frameRateText(const ZNProject& project)
{
    const QString rate = QString::asprintf("%.3f", double(project.masterFrameRate()));
    const QString dropFrame = project.masterDropFrames() ? QStringLiteral(" DL") : QString();
    return project.masterAsFeetAndFrames() ? QStringLiteral("Feet+Frame %1%2").arg(rate, dropFrame) : rate + dropFrame;
}

// The text starts with a line break so that the block begins below the item's name. A missing
// duration is written as 0.000s, while a missing codec or an empty track list leaves its line out.
QString mediaDescription(const ZNMediaFile& media)
{
    const QSizeF size = media.naturalSize();
    QString text = QStringLiteral("\nVideo: %1 * %2, %3\n")
                       .arg(qint64(size.width()))
                       .arg(qint64(size.height()))
                       .arg(media.framerateInfo());
    text += QString::asprintf("Duration: %.3fs\n", media.duration().value_or(0.0));
    if (const auto codec = media.subTypeDesc(); codec && !codec->isEmpty())
        text += QStringLiteral("Codec: %1\n").arg(*codec);
    const auto waves = media.sortedWaveData();
    if (!waves.empty())
        text += QStringLiteral("Audio tracks:\n");
    int number = 0;
    // Tracks are numbered from 1 in the order of sortedWaveData(). The language is the linked
    // project language's name if it has one, otherwise the name Qt gives for the track's own code,
    // otherwise "N/A".
    for (const ZNWaveFormData* wave : waves) {
        QString language = QStringLiteral("N/A");
        if (const ZNLanguage* linked = wave->language(); linked && linked->name())
            language = *linked->name();
        else if (const auto code = wave->languageCode(); code && !code->isEmpty())
            language = QLocale::languageToString(QLocale::codeToLanguage(*code));
        text += QStringLiteral("  %1: %2 %3 channels(%4) %5Hz\n")
                    .arg(++number)
                    .arg(language)
                    .arg(wave->numberOfChannels().value_or(0))
                    .arg(wave->channelLayoutName().value_or(QString()))
                    .arg(qint64(wave->samplingRate().value_or(0.0)));
    }
    return text;
}

} // namespace

// Used when no MIDI provider is registered. It fills in the three times and leaves the protocol
// and port names empty, so their rows show the fallback texts.
ZNSystemInfoMIDIFacts ZNSystemInfoWindowController::midiFactsFromDefaults(UserDefaults& defaults)
{
    ZNSystemInfoMIDIFacts facts;
    facts.prerollMs = defaults.integerForKey(QStringLiteral("midi_preroll"));
    facts.postrollMs = defaults.integerForKey(QStringLiteral("midi_postroll"));
    // The stored compensation is a thousand times the reported figure: 12500 becomes 12.5, which
    // llround() turns into 13 ms.
    const double latency = defaults.doubleForKey(QStringLiteral("midi_seek_compensate")) / 1000.0;
    // llround() has no defined result for NaN or for values beyond its range, so anything not
    // finite, or of 1.0e9 and more in size, is reported as 0.
    facts.latencyMs = std::isfinite(latency) && std::abs(latency) < 1.0e9 ? std::llround(latency) : 0;
    return facts;
}

// Builds the sources for the running machine. Screens and audio devices are listed here and now,
// while tools are run later through the stored function, so a reload that uses the same sources
// repeats the tools but not these lists.
ZNSystemInfoSources ZNSystemInfoWindowController::systemSources()
{
    ZNSystemInfoSources sources;
    // Blocks its caller until the tool ends, so reloadSystemInfo() has it called from a pool
    // thread. It captures nothing, and its QProcess is made and destroyed within the call on that
    // same thread.
    sources.run = [](const QString& program, const QStringList& args) -> std::optional<QString> {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return std::nullopt;
        QProcess process;
        // Error output is merged into the normal output so that the log line for a failed run
        // includes the tool's own message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path, args);
        // waitForFinished() returns false for a tool that didn't start as well as for one still
        // running after 10 seconds. A crash or a nonzero exit code counts as failure too, so
        // partial output is never returned as a result.
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qCInfo(lcMainWindow).noquote() << program << process.readAll();
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAll());
    };
    for (const QScreen* screen : QGuiApplication::screens()) {
        sources.screens << QStringLiteral("%1: %2 x %3, %4 Hz")
                               .arg(screen->name())
                               .arg(screen->size().width())
                               .arg(screen->size().height())
                               .arg(screen->refreshRate(), 0, 'f', 0);
    }
    // As the sound server last told them: a held server does not hold this window.
    for (const AudioOutputDevice& device : AudioOutput::availableDevices())
        sources.audioDevices << QStringLiteral("Output: %1").arg(device.description);
    for (const AudioInputDevice& device : AudioInput::availableDevices())
        sources.audioDevices << QStringLiteral("Input: %1").arg(device.description);
    return sources;
}

// Runs on a pool thread when called from reloadSystemInfo(), so it must not touch widgets or the
// document. What it needs from the GUI side, such as the screens, comes ready-made in sources.
std::vector<ZNSystemProfileItem> ZNSystemInfoWindowController::systemItems(const ZNSystemInfoSources& sources,
                                                                           UserDefaults& defaults)
{
    std::vector<ZNSystemProfileItem> items;
    auto add = [&](const QString& name, const QString& value) { items.emplace_back(name, value, defaults); };
    // Rows added this way disappear when their value is blank; rows added with add() stay and
    // carry a fallback text or an empty value.
    auto addIfKnown = [&](const QString& name, const QString& value) {
        if (!value.trimmed().isEmpty())
            add(name, value);
    };
    addIfKnown(kZarnelVersion, ZNBundleInfo::shortVersionString());
    const QString vendor = readText(sources, QStringLiteral("/sys/class/dmi/id/sys_vendor")).trimmed();
    const QString product = readText(sources, QStringLiteral("/sys/class/dmi/id/product_name")).trimmed();
    // The vendor alone doesn't make a row: without a product name the whole value is empty and the
    // row is left out.
    addIfKnown(kModel, product.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(vendor, product).trimmed());
    addIfKnown(kCPU, fieldOf(readText(sources, QStringLiteral("/proc/cpuinfo")), QStringLiteral("model name"),
                             QLatin1Char(':')));
    add(kOS, operatingSystem(sources));
    add(kMemory, memory(sources));

    // The output is kept because it is used twice, filtered for the display row and in full for
    // the peripherals, with the tool run once.
    const QString pci = toolOutput(sources, QStringLiteral("lspci"));
    QStringList graphics;
    for (const QString& line : pci.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("VGA")) || line.contains(QLatin1String("3D controller")) ||
            line.contains(QLatin1String("Display controller")))
            graphics << line.trimmed();
    }
    graphics << sources.screens;
    if (!graphics.isEmpty())
        add(kDisplay, QLatin1Char('\n') + graphics.join(QLatin1Char('\n')));
    if (!sources.audioDevices.isEmpty())
        add(kAudio, QLatin1Char('\n') + sources.audioDevices.join(QLatin1Char('\n')));

    // A registered provider replaces the stored preferences entirely; the two are not mixed.
    ZNSystemInfoMIDIFacts midi;
    if (const auto provider = part(kZNSystemInfoMIDIFactsProvider))
        midi = provider();
    else
        midi = midiFactsFromDefaults(defaults);
    add(kCommunicationProtocol,
        midi.communicationProtocol.isEmpty() ? QStringLiteral("Unknow (Error)") : midi.communicationProtocol);
    add(kMIDI, midi.portName.isEmpty() ? QStringLiteral("Not Found") : midi.portName);
    add(kMIDIPreroll, QStringLiteral("%1ms").arg(midi.prerollMs));
    add(kMIDIPostroll, QStringLiteral("%1ms").arg(midi.postrollMs));
    add(kMIDILatency, QStringLiteral("%1ms").arg(midi.latencyMs));
    const auto videoOutputs = part(kZNSystemInfoVideoOutputProvider);
    const QString video = videoOutputs ? videoOutputs() : QString();
    add(kVideoOutputDevices, video.isEmpty() ? QStringLiteral("None") : video);

    QString peripherals;
    for (const QString& report : {pci, toolOutput(sources, QStringLiteral("lsusb"))}) {
        if (!report.isEmpty())
            peripherals += report + QLatin1Char('\n');
    }
    add(kPeripherals, QLatin1Char('\n') + peripherals);
    return items;
}

// Reads the document's objects directly, so reloadSystemInfo() calls it from the main queue and
// not from the pool. A document without a project or context gives an empty list, and the window
// then shows the system rows alone.
std::vector<ZNSystemProfileItem> ZNSystemInfoWindowController::projectItems(const Document& document,
                                                                            UserDefaults& defaults)
{
    std::vector<ZNSystemProfileItem> items;
    const ZNProject* project = document.project();
    ObjectContext* context = document.managedObjectContext();
    if (!project || !context)
        return items;
    auto add = [&](const QString& name, const QString& value) { items.emplace_back(name, value, defaults); };
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
    QStringList languageNames;
    for (const ZNLanguage* language : languages)
        languageNames << language->name().value_or(language->code().value_or(QString()));
    add(kNumOfLanguages, QString::number(languages.size()));
    add(kLanguageNames, languageNames.join(QStringLiteral(", ")));
    add(kNumOfChars, QString::number(ZNCharacter::allCharacterNamesInContext(context).size()));
    const std::vector<ZNScene*> scenes = project->allScenes();
    add(kNumOfScenes, QString::number(scenes.size()));
    // Lines are counted scene by scene, so the total covers the lines the scenes list.
    size_t lines = 0;
    for (const ZNScene* scene : scenes)
        lines += scene->sortedFilmedLine().size();
    add(kNumOfLines, QString::number(lines));
    add(kProjectStart, project->masterStartOffsetTimecode());
    const ZNMediaFile* media = project->currentMediaFile();
    // Where the timeline ends: the media runs past the scenes, and a project without scenes
    // would otherwise report its 10-second placeholder, even one before its own start.
    const double mediaEnd = project->masterStartOffsetTime() + (media ? media->duration().value_or(0.0) : 0.0);
    // The later of the two ends is used, both measured with the start offset included. With a
    // start of 3600 s and 120 s of media, mediaEnd is 3720 s, which wins over a projectEnd() of 10
    // s; without media it is 3600 s, so the end never falls before the start.
    add(kProjectEnd,
        project->timeCodeOption()->timeCodeStringFromTimeInterval(std::max(project->projectEnd(), mediaEnd)));
    add(kFramerate, frameRateText(*project));
    // The switch the user sets on the document, not the project's flag, which is never set.
    add(kLiveFeed, document.isUsingLiveFeed() ? QStringLiteral("true") : QStringLiteral("false"));
    if (media)
        add(kMediaFile, mediaDescription(*media));
    return items;
}

ZNSystemInfoWindowController::ZNSystemInfoWindowController(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(defaults), m_sources(systemSources())
{
    setObjectName(QStringLiteral("ZNSystemInfoWindowController"));
    setWindowTitle(tr("System Information"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    m_loadingLabel = new QLabel(tr("Loading system information..."), this);
    layout->addWidget(m_loadingLabel);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("profileItemTable"));
    m_table->setHorizontalHeaderLabels({tr("Item"), tr("Value")});
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Takes a user's tick over into m_items, where row numbers and item indexes match. Changes
    // made while showItems() fills the table are ignored through m_filling, and the row check
    // guards the index.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_filling || item->column() != 0 || item->row() >= static_cast<int>(m_items.size()))
            return;
        m_items[static_cast<size_t>(item->row())].setShouldCopyToPasteboard(item->checkState() == Qt::Checked);
    });
    layout->addWidget(m_table, 3);
    // The whole value of the chosen row: the list shows "..." for values of several lines.
    auto* detail = new QPlainTextEdit(this);
    detail->setObjectName(QStringLiteral("detailView"));
    detail->setReadOnly(true);
    layout->addWidget(detail, 1);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Follows the current cell rather than the selection, because the cells made in showItems()
    // don't carry the selectable flag. With no current row the index is -1 and the detail is
    // cleared.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this, detail](int row) {
        const bool valid = row >= 0 && row < static_cast<int>(m_items.size());
        detail->setPlainText(valid ? m_items[static_cast<size_t>(row)].profileValue().trimmed() : QString());
    });

    auto* buttons = new QHBoxLayout;
    // Returns the button so that the caller can set it up further, as is done to make Copy the
    // default.
    auto button = [&](const QString& title, const char* name, std::function<void()> action) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        return b;
    };
    button(tr("Select All"), "selectAllItems", [this] { setTicks(true); });
    button(tr("Deselect All"), "deselectAllItems", [this] { setTicks(false); });
    // This and the next button add ticks without clearing others, so pressing both ticks both
    // groups.
    button(tr("System"), "selectSystemItems", [this] { setTicks(true, systemGroup()); });
    button(tr("Project"), "selectProjectItems", [this] { setTicks(true, projectGroup()); });
    button(tr("Reload"), "forceToReloadSystemInfo", [this] { reloadSystemInfo(); });
    buttons->addStretch();
    button(tr("Close"), "closeSystemInfoWindow", [this] { close(); });
    button(tr("Copy"), "copySystemInfoToClipboard", [this] { copySystemInfoToClipboard(); })->setDefault(true);
    layout->addLayout(buttons);
}

ZNSystemInfoWindowController::~ZNSystemInfoWindowController() = default;

Document* ZNSystemInfoWindowController::znDocument() const
{
    return m_document;
}

// Doesn't reload by itself. The document is read when a load delivers its result, so one set while
// a load is still running is used by that load.
void ZNSystemInfoWindowController::setZnDocument(Document* document)
{
    m_document = document;
}

// Can be called again while a load is running. m_items is replaced as a whole on delivery, so
// ticks not yet saved by saveSelection() are not carried over.
void ZNSystemInfoWindowController::reloadSystemInfo()
{
    m_loading = true;
    m_loadingLabel->show();
    // Each reload takes a new number, and a result is accepted just when its number is still the
    // latest. If load 1 ends after load 2 was started, 1 != 2 drops it and the loading label stays
    // until load 2 delivers.
    const quint64 generation = ++m_generation;
    QPointer<ZNSystemInfoWindowController> self(this);
    // The pool task uses the defaults through this pointer even after the window is gone, so they
    // must outlive the task.
    UserDefaults* defaults = &m_defaults;
    // The sources are copied into the task, which therefore reads no member of the window from the
    // other thread.
    QThreadPool::globalInstance()->start([self, generation, defaults, sources = m_sources] {
        std::vector<ZNSystemProfileItem> items = systemItems(sources, *defaults);
        // Back on the main thread, where the window may be checked and used. The null test must
        // come before the generation test, which reads a member.
        mainQueue().post([self, generation, items = std::move(items)]() mutable {
            if (!self || generation != self->m_generation)
                return;
            if (self->m_document) {
                // Project items are added after the system items, so they form the lower rows of
                // the table.
                for (ZNSystemProfileItem& item : projectItems(*self->m_document, self->m_defaults))
                    items.push_back(std::move(item));
            }
            self->m_items = std::move(items);
            self->showItems();
            self->m_loadingLabel->hide();
            self->m_loading = false;
        });
    });
}

// Rebuilds each row from m_items, which must be complete before the call. The table owns the cells
// and deletes the ones that setItem() replaces.
void ZNSystemInfoWindowController::showItems()
{
    // Must be set before the first change to the table and cleared after the last, or the
    // itemChanged handler would treat filling as the user's ticking.
    m_filling = true;
    m_table->setRowCount(static_cast<int>(m_items.size()));
    for (int row = 0; row < static_cast<int>(m_items.size()); ++row) {
        const ZNSystemProfileItem& item = m_items[static_cast<size_t>(row)];
        auto* name = new QTableWidgetItem(item.profileItemName());
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(item.shouldCopyToPasteboard() ? Qt::Checked : Qt::Unchecked);
        name->setToolTip(item.toolTip());
        auto* value = new QTableWidgetItem(item.displayValueString());
        value->setFlags(Qt::ItemIsEnabled);
        // The cell may show a shortened value, so the tooltip carries the full one.
        value->setToolTip(item.profileValue().trimmed());
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, value);
    }
    m_table->resizeColumnToContents(0);
    m_filling = false;
}

// An empty group means every item; otherwise items outside the group keep their ticks. The change
// goes into m_items first and the table is redrawn from it, and nothing is saved here.
void ZNSystemInfoWindowController::setTicks(bool tick, const QStringList& group)
{
    for (ZNSystemProfileItem& item : m_items) {
        if (group.isEmpty() || group.contains(item.profileItemName()))
            item.setShouldCopyToPasteboard(tick);
    }
    showItems();
}

// Goes through the group form with a list of one name. A name that no item has changes nothing.
void ZNSystemInfoWindowController::setTick(const QString& name, bool tick)
{
    setTicks(tick, {name});
}

// Ticked items follow the heading in table order. With nothing ticked the heading alone would
// remain, which is why copySystemInfoToClipboard() checks for that beforehand.
QString ZNSystemInfoWindowController::pasteboardText() const
{
    QString text = QStringLiteral("System Profile\n\n");
    for (const ZNSystemProfileItem& item : m_items) {
        if (item.shouldCopyToPasteboard())
            text += item.stringForPasteBoard();
    }
    return text;
}

void ZNSystemInfoWindowController::copySystemInfoToClipboard()
{
    AlertRequest request;
    request.buttons = {tr("Close")};
    // none_of() is also true for an empty list, so copying before the first load has delivered
    // ends in this alert too.
    if (std::none_of(m_items.begin(), m_items.end(), [](const auto& item) { return item.shouldCopyToPasteboard(); })) {
        request.style = AlertRequest::Style::Critical;
        request.title = tr("No Item selected");
        request.message = tr("You selected no items to be copied to the pasteboard. Please select items.");
        AlertService::instance().ask(request, this, [](AlertResponse) {});
        return;
    }
    const QString text = pasteboardText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) {
        // Cleared first so that an identical text from an earlier copy can't make the comparison
        // below succeed when the new text was not taken.
        clipboard->clear();
        clipboard->setText(text);
    }
    // setText() returns no result, so success is judged by reading the text back.
    if (!clipboard || clipboard->text() != text) {
        qCWarning(lcMainWindow) << "Failed to write system information to pasteboard.";
        request.style = AlertRequest::Style::Critical;
        request.title = tr("Failed to write system information to the pasteboard.");
        AlertService::instance().ask(request, this, [](AlertResponse) {});
        return;
    }
    request.style = AlertRequest::Style::Informational;
    request.title = tr("System information copied successfully");
    request.message = tr("System Information has been copied to the system pasteboard successfully. You can paste "
                         "it in the support request.");
    // The answer may arrive after the window was destroyed, so the callback checks a guarded
    // pointer. The selection is saved here, once the success message is answered, and not after
    // either error.
    QPointer<ZNSystemInfoWindowController> self(this);
    AlertService::instance().ask(request, this, [self](AlertResponse) {
        if (self)
            self->saveSelection();
    });
}

// Writes unticked items as well as ticked ones, so a removed tick is remembered too. Items absent
// from the current list, such as project rows when no document is set, are not written.
void ZNSystemInfoWindowController::saveSelection()
{
    for (const ZNSystemProfileItem& item : m_items)
        item.saveToUserDefaults(m_defaults);
    // Synced once after the loop rather than after each item.
    m_defaults.sync();
}

} // namespace zn
