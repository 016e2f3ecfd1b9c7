/*
 * Lets the user give each character of the document a voice, one language at a time. Selecting a
 * language takes its voices from a cache or fetches them through the service, then rebuilds the
 * voice list and the character table. A choice or removal changes a row of m_characterVoices, is
 * written into m_configurations and saved, and the table is then rebuilt from those
 * configurations. m_voiceReady gates these edits, and m_fetches tells the wanted answer from
 * outdated ones. Thumbnails follow separately, a few per turn of the main queue, and update single
 * rows.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoiceManagementWindowController.h"

#include "Document/Document.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {
namespace {

constexpr int kPictureSide = 40;

// Every row's icon the same size, so that the rows' uniform size holds: a picture larger than
// the room shrunk into it, a smaller one centred, none (not come yet) blank.
QIcon pictureIcon(const QImage& picture)
{
    QPixmap room(kPictureSide, kPictureSide);
    room.fill(Qt::transparent);
    if (!picture.isNull()) {
        // The aspect ratio is kept: an 80x60 picture becomes 40x30 and is drawn at (0, 5), while a
        // 20x20 one keeps its size and is drawn at (10, 10).
        const QImage fitted =
            picture.width() > kPictureSide || picture.height() > kPictureSide
                ? picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : picture;
        QPainter painter(&room);
        painter.drawImage((kPictureSide - fitted.width()) / 2, (kPictureSide - fitted.height()) / 2, fitted);
    }
    return QIcon(room);
}

} // namespace

// Builds the widgets first, then fills the languages and loads the configurations, and selects a
// language last. That last step already reads the codes, the configurations, both lists and the
// buttons, so it has to stay at the end.
ZNVeritoneVoiceManagementWindowController::ZNVeritoneVoiceManagementWindowController(
    std::shared_ptr<ZNVeritoneTTSService> service, Document& document, UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner, sheetOwner ? Qt::Sheet : Qt::Dialog), m_service(std::move(service)), m_document(&document),
      m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNVeritoneVoiceManagementWindowController"));
    setWindowTitle(tr("Voices"));
    setWindowModality(sheetOwner ? Qt::WindowModal : Qt::ApplicationModal);
    resize(720, 460);

    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    m_languages = new QListWidget(this);
    m_languages->setObjectName(QStringLiteral("projectLanguages"));
    m_languages->setMaximumWidth(200);
    m_characterTable = new QTableWidget(0, 4, this);
    m_characterTable->setObjectName(QStringLiteral("characterVoiceTableView"));
    m_characterTable->setHorizontalHeaderLabels({tr("Character"), tr("Voice"), QString(), QString()});
    m_characterTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_characterTable->verticalHeader()->hide();
    m_characterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lists->addWidget(m_languages);
    lists->addWidget(m_characterTable, 1);
    layout->addLayout(lists, 1);

    auto* status = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the length of a fetch is unknown.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(120);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("progressMessage"));
    m_message->setWordWrap(true);
    status->addWidget(m_progress);
    status->addWidget(m_message, 1);
    layout->addLayout(status);

    auto* buttons = new QDialogButtonBox(this);
    m_refresh = buttons->addButton(tr("Refresh Voices"), QDialogButtonBox::ActionRole);
    m_refresh->setObjectName(QStringLiteral("forceRefreshVoices"));
    connect(m_refresh, &QPushButton::clicked, this, &ZNVeritoneVoiceManagementWindowController::forceRefreshVoices);
    QPushButton* doneButton = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName(QStringLiteral("doneDidClick"));
    connect(doneButton, &QPushButton::clicked, this, &ZNVeritoneVoiceManagementWindowController::doneDidClick);
    layout->addWidget(buttons);

    // The voice list: a searchable pop-up beside the row's button.
    m_popover = new QWidget(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("voiceSelectionPopover"));
    m_popover->resize(360, 420);
    auto* popoverLayout = new QVBoxLayout(m_popover);
    m_search = new QLineEdit(m_popover);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_voiceList = new QListWidget(m_popover);
    m_voiceList->setObjectName(QStringLiteral("voiceSelectionTableView"));
    m_voiceList->setIconSize(QSize(kPictureSide, kPictureSide));
    // Every row as high as a picture from the start: a picture coming in then changes no row's
    // size, and the list is not laid out again (each row's text measured) for each of hundreds.
    m_voiceList->setUniformItemSizes(true);
    // Shared by the rows still waiting for a picture, so the blank icon is drawn once and not for
    // each voice.
    m_noPicture = pictureIcon(QImage());
    popoverLayout->addWidget(m_search);
    popoverLayout->addWidget(m_voiceList);
    // Every change of the text rebuilds the list, including the clear() in chooseVoice().
    connect(m_search, &QLineEdit::textChanged, this, &ZNVeritoneVoiceManagementWindowController::refreshVoiceList);
    connect(m_voiceList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseVoice(m_voiceList->row(item)); });

    // Languages by name, the default one selected first.
    std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(document.managedObjectContext());
    int selected = -1;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const QString code = languages[i]->code().value_or(QString());
        // Appended even when empty, so that a row of m_languages and an index of m_languageCodes
        // mean the same language.
        m_languageCodes << code;
        m_languages->addItem(languages[i]->name().value_or(code));
        // The first language marked as default wins: with marks at 2 and 4, selected stays 2.
        if (selected < 0 && languages[i]->isDefault().value_or(false))
            selected = int(i);
    }
    // Loaded before the first selection, since the character rows take their voices from it.
    m_configurations = ZNVeritoneProject::loadVeritoneConfigurationFileFor(document, m_defaults);
    connect(m_languages, &QListWidget::currentRowChanged, this,
            &ZNVeritoneVoiceManagementWindowController::selectLanguage);
    hideProgress();
    // Without a default the first language is taken, as max(-1, 0) is 0. Without any language -1
    // is passed, which gives an empty code: no fetch is made and the row buttons stay disabled.
    selectLanguage(languages.empty() ? -1 : std::max(selected, 0));
}

ZNVeritoneVoiceManagementWindowController::~ZNVeritoneVoiceManagementWindowController() = default;

// Empty when nothing is selected; callers take an empty code as "no language" and neither fetch
// nor save for it.
QString ZNVeritoneVoiceManagementWindowController::selectedLanguageCode() const
{
    return m_selectedLanguage >= 0 && m_selectedLanguage < m_languageCodes.size()
               ? m_languageCodes.at(m_selectedLanguage)
               : QString();
}

// Reached both from the list's signal and by direct call. After a click the list already stands on
// index while m_selectedLanguage does not, so both are compared before returning early.
void ZNVeritoneVoiceManagementWindowController::selectLanguage(int index)
{
    if (index == m_selectedLanguage && m_languages->currentRow() == index)
        return;
    m_selectedLanguage = index;
    if (m_languages->currentRow() != index) {
        // Without the blocker, moving the row would emit currentRowChanged and enter this method
        // again, refreshing twice.
        const QSignalBlocker block(m_languages);
        m_languages->setCurrentRow(index);
    }
    refreshVoices();
}

void ZNVeritoneVoiceManagementWindowController::showProgressWithMessage(const QString& message)
{
    m_progress->setVisible(true);
    m_message->setText(message);
}

void ZNVeritoneVoiceManagementWindowController::hideProgress()
{
    m_progress->setVisible(false);
    // The label falls back to the reason for missing voices, or to nothing. m_whyNoVoices must
    // therefore be set or cleared before this is called.
    m_message->setText(m_whyNoVoices);
}

// Shows the selected language's voices, from the cache when it has them and otherwise by a fetch.
// Whatever the path, m_voiceReady is settled before the character table is reloaded, because that
// reload ends by enabling or disabling the buttons from it.
void ZNVeritoneVoiceManagementWindowController::refreshVoices()
{
    const QString code = selectedLanguageCode();
    // An empty list is cached like any other, so a language for which the service has no voices is
    // not asked for again until a forced refresh.
    if (code.isEmpty() || m_languageVoices.contains(code)) {
        ++m_fetches; // an answer still to come for another language is not wanted
        m_loadingVoices = false;
        m_voiceReady = !code.isEmpty();
        m_whyNoVoices.clear();
        hideProgress();
        reloadVoices();
        reloadCharacterVoice();
        return;
    }
    // Edits are shut off until the answer comes: the rows still on screen belong to the earlier
    // state, while selectedLanguageCode() already names the new language.
    m_voiceReady = false;
    m_loadingVoices = true;
    refreshControls();
    showProgressWithMessage(tr("Loading voices..."));
    const int fetch = ++m_fetches;
    // The window may be gone when the answer arrives; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<ZNVeritoneVoiceManagementWindowController> self(this);
    m_service->fetchVoicesIn(
        code,
        [self, code, fetch](bool success, std::vector<std::shared_ptr<ZNVeritoneVoice>> voices, const ZNError& error) {
            // Selecting A makes fetch 1 and selecting B makes fetch 2. A's answer then carries 1
            // against a counter of 2 and is dropped without being cached, so going back to A asks
            // again.
            if (!self || fetch != self->m_fetches)
                return;
            if (success) {
                self->m_languageVoices.insert(code, voices);
                self->m_whyNoVoices.clear();
                for (const std::shared_ptr<ZNVeritoneVoice>& voice : voices)
                    self->m_picturesToAsk.push_back(voice);
                // Posted, so the picture requests begin after the lists below have been rebuilt.
                mainQueue().post([self] {
                    if (self)
                        self->askForSomePictures();
                });
            } else {
                // Without the voices every row would read as voiceless, and one removal would write
                // that back for the whole language: nothing may change until they came.
                self->m_whyNoVoices = tr("The voices could not be loaded (%1). Choose Refresh Voices to try again.")
                                          .arg(error.message.isEmpty() ? tr("no answer") : error.message);
            }
            self->m_voiceReady = success;
            self->m_loadingVoices = false;
            self->hideProgress();
            self->reloadVoices();
            self->reloadCharacterVoice();
        });
}

// Dropping the cached entry is what makes refreshVoices() take its fetching path. The lists on
// screen stay as they are until the answer comes.
void ZNVeritoneVoiceManagementWindowController::forceRefreshVoices()
{
    m_languageVoices.remove(selectedLanguageCode());
    refreshVoices();
}

void ZNVeritoneVoiceManagementWindowController::reloadVoices()
{
    m_voicesInSelectedLanguage = m_languageVoices.value(selectedLanguageCode());
    refreshVoiceList();
}

// Rebuilds m_arrangedVoices and the list widget together, in the same order. chooseVoice() and
// showPictureOf() turn a row into a voice and back by that shared index, so neither may change
// without the other.
void ZNVeritoneVoiceManagementWindowController::refreshVoiceList()
{
    const QString filter = m_search->text().trimmed();
    m_arrangedVoices.clear();
    for (const std::shared_ptr<ZNVeritoneVoice>& voice : m_voicesInSelectedLanguage)
        if (filter.isEmpty() || voice->displayTitle().contains(filter, Qt::CaseInsensitive) ||
            voice->voiceDesc.contains(filter, Qt::CaseInsensitive))
            m_arrangedVoices.push_back(voice);
    const QSignalBlocker block(m_voiceList);
    m_voiceList->clear();
    for (const std::shared_ptr<ZNVeritoneVoice>& voice : m_arrangedVoices) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1\n%2").arg(voice->displayTitle(), voice->voiceDesc), m_voiceList);
        item->setIcon(voice->thumbnailImage().isNull() ? m_noPicture : pictureIcon(voice->thumbnailImage()));
    }
    // Marks the voice of the character being edited. The comparison is by pointer, which works
    // because the rows take their voices from the same cached objects as this list. A row without
    // a voice, or one whose voice is filtered out, finds nothing and the list goes to its top.
    const bool editing = m_editingRow >= 0 && std::size_t(m_editingRow) < m_characterVoices.size();
    const auto current = editing ? std::find(m_arrangedVoices.begin(), m_arrangedVoices.end(),
                                             m_characterVoices[std::size_t(m_editingRow)].voice)
                                 : m_arrangedVoices.end();
    if (current != m_arrangedVoices.end()) {
        m_voiceList->setCurrentRow(int(current - m_arrangedVoices.begin()));
        m_voiceList->scrollToItem(m_voiceList->currentItem());
    } else if (m_voiceList->count() > 0) {
        m_voiceList->scrollToItem(m_voiceList->item(0));
    }
}

void ZNVeritoneVoiceManagementWindowController::askForSomePictures()
{
    // A few a turn: a request costs the main thread little when made but more when the network
    // starts it on the next turn, and hundreds made in one turn held up the window for a frame
    // or more there. (Work posted while posted work runs waits for the next turn.)
    constexpr int kPicturesATurn = 8;
    QPointer<ZNVeritoneVoiceManagementWindowController> self(this);
    // The loop counts requests, not queue entries: voices that are gone, already have a picture or
    // are loading are skipped for free. With 20 voices to load, three turns ask for 8, 8 and 4.
    for (int asked = 0; asked < kPicturesATurn && !m_picturesToAsk.empty();) {
        // The queue holds voices weakly, so those replaced by a forced refresh are not kept alive
        // just to load their pictures.
        const std::shared_ptr<ZNVeritoneVoice> voice = m_picturesToAsk.front().lock();
        m_picturesToAsk.pop_front();
        if (!voice || !voice->thumbnailImage().isNull() || voice->isImageLoading())
            continue;
        // Captured weakly: a strong pointer in the callback would keep the voice alive for as long
        // as its request runs.
        std::weak_ptr<ZNVeritoneVoice> weak = voice;
        voice->loadImage([self, weak] {
            if (self && !weak.expired())
                self->showPictureOf(weak.lock());
        });
        ++asked;
    }
    if (!m_picturesToAsk.empty())
        mainQueue().post([self] {
            if (self)
                self->askForSomePictures();
        });
}

// A voice that is filtered out or belongs to another language has no row and is passed over. Its
// picture stays in the voice, and refreshVoiceList() uses it when the voice is next listed.
void ZNVeritoneVoiceManagementWindowController::showPictureOf(const std::shared_ptr<ZNVeritoneVoice>& voice)
{
    // One row changes: rebuilding the list for each of hundreds of pictures would hold up the window.
    const auto found = std::find(m_arrangedVoices.begin(), m_arrangedVoices.end(), voice);
    if (found == m_arrangedVoices.end() || voice->thumbnailImage().isNull())
        return;
    if (QListWidgetItem* item = m_voiceList->item(int(found - m_arrangedVoices.begin())))
        item->setIcon(pictureIcon(voice->thumbnailImage()));
}

// Configurations are nested by language code and then by character name. The stored voice name is
// looked up among the loaded voices of the language; null means either that nothing is stored or
// that no loaded voice bears that name.
std::shared_ptr<ZNVeritoneVoice> ZNVeritoneVoiceManagementWindowController::voiceForCharacter(const QString& name) const
{
    const QJsonObject entry = m_configurations.value(selectedLanguageCode()).toObject().value(name).toObject();
    const QString voiceName = entry.value(QLatin1String("name")).toString();
    if (voiceName.isEmpty())
        return nullptr;
    for (const std::shared_ptr<ZNVeritoneVoice>& voice : m_languageVoices.value(selectedLanguageCode()))
        if (voice->name == voiceName)
            return voice;
    return nullptr;
}

// Rebuilds the rows from the document's characters and m_configurations, so a voice set only in
// m_characterVoices is lost here. Callers that change one must run syncLanguageCharacterVoices()
// first.
void ZNVeritoneVoiceManagementWindowController::reloadCharacterVoice()
{
    m_characterVoices.clear();
    if (m_document) {
        std::vector<ZNCharacter*> characters = m_document->managedObjectContext()->fetch<ZNCharacter>();
        for (ZNCharacter* character : characters) {
            const QString name = character->name().value_or(QString());
            m_characterVoices.push_back({character->objectId(), name, voiceForCharacter(name)});
        }
    }
    // Sorted before the table is filled, since a table row and an index of m_characterVoices must
    // mean the same character. Characters of equal name keep the order in which they were fetched.
    std::stable_sort(
        m_characterVoices.begin(), m_characterVoices.end(),
        [](const ZNVeritoneCharacterVoice& a, const ZNVeritoneCharacterVoice& b) { return a.name < b.name; });
    m_characterTable->setRowCount(int(m_characterVoices.size()));
    for (int row = 0; row < int(m_characterVoices.size()); ++row) {
        const ZNVeritoneCharacterVoice& row_ = m_characterVoices[std::size_t(row)];
        m_characterTable->setItem(row, 0, new QTableWidgetItem(row_.name));
        m_characterTable->setItem(row, 1, new QTableWidgetItem(row_.voice ? row_.voice->displayTitle() : QString()));
        auto* choose = new QPushButton(tr("Choose…"), m_characterTable);
        choose->setObjectName(QStringLiteral("selectVoice"));
        auto* remove = new QPushButton(tr("Remove"), m_characterTable);
        remove->setObjectName(QStringLiteral("removeVoice"));
        // The row is looked up at the click instead of being stored in the button. A button no
        // longer in the table gives -1, which selectVoice() and removeVoice() refuse.
        const auto rowOf = [this](QWidget* button) {
            for (int r = 0; r < m_characterTable->rowCount(); ++r)
                if (m_characterTable->cellWidget(r, 2) == button || m_characterTable->cellWidget(r, 3) == button)
                    return r;
            return -1;
        };
        connect(choose, &QPushButton::clicked, this, [this, choose, rowOf] { selectVoice(rowOf(choose)); });
        connect(remove, &QPushButton::clicked, this, [this, remove, rowOf] { removeVoice(rowOf(remove)); });
        m_characterTable->setCellWidget(row, 2, choose);
        m_characterTable->setCellWidget(row, 3, remove);
    }
    // The buttons just made are enabled by default and have to be brought in line with
    // m_voiceReady.
    refreshControls();
}

void ZNVeritoneVoiceManagementWindowController::refreshControls()
{
    for (int row = 0; row < m_characterTable->rowCount(); ++row)
        for (int column : {2, 3})
            if (QWidget* button = m_characterTable->cellWidget(row, column))
                button->setEnabled(m_voiceReady);
    // After a failed fetch the voices are not ready, but the reason is set; this keeps the button
    // usable for another try. With no language selected both are unset and it is disabled.
    m_refresh->setEnabled(m_voiceReady || !m_whyNoVoices.isEmpty());
}

void ZNVeritoneVoiceManagementWindowController::selectVoice(int row)
{
    if (!m_voiceReady || row < 0 || std::size_t(row) >= m_characterVoices.size())
        return;
    // Set before the list is rebuilt, because refreshVoiceList() uses it to mark the character's
    // present voice.
    m_editingRow = row;
    refreshVoiceList();
    QWidget* anchor = m_characterTable->cellWidget(row, 2);
    // The top right corner of the row's button in screen coordinates, as a pop-up is a window of
    // its own. Without a button the middle of the dialog's top edge serves.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width(), 0)) : mapToGlobal(QPoint(width() / 2, 0));
    m_popover->move(at);
    m_popover->show();
    m_search->setFocus();
}

// Takes a row of the filtered list and gives its voice to the character in m_editingRow. Both
// indexes are checked again, as the rows may have been rebuilt since the pop-up opened; if either
// no longer fits, nothing is saved and the pop-up just closes.
void ZNVeritoneVoiceManagementWindowController::chooseVoice(int voiceRow)
{
    if (m_voiceReady && voiceRow >= 0 && std::size_t(voiceRow) < m_arrangedVoices.size() && m_editingRow >= 0 &&
        std::size_t(m_editingRow) < m_characterVoices.size()) {
        std::shared_ptr<ZNVeritoneVoice> voice = m_arrangedVoices[std::size_t(voiceRow)];
        m_characterVoices[std::size_t(m_editingRow)].voice = voice;
        qCInfo(lcLanguageServices).noquote() << QStringLiteral("Voice '%1' selected.").arg(voice->name);
        syncLanguageCharacterVoices();
    }
    // Cleared only after the voice was taken: clearing rebuilds the list unfiltered, and voiceRow
    // would then mean another voice. Row 1 of three matches, for instance, would become row 1 of
    // all voices.
    m_search->clear();
    m_popover->hide();
    reloadCharacterVoice();
}

void ZNVeritoneVoiceManagementWindowController::removeVoice(int row)
{
    if (!m_voiceReady || row < 0 || std::size_t(row) >= m_characterVoices.size())
        return;
    m_editingRow = row;
    // An empty voice is how the sync below knows that the character's entry has to go.
    m_characterVoices[std::size_t(row)].voice.reset();
    syncLanguageCharacterVoices();
    reloadCharacterVoice();
}

// Writes the rows into the selected language's part of m_configurations and saves the whole
// object. It starts from the stored part, so entries for names that have no row are kept, as are
// the other languages. A row with a voice gets a completely new entry, and one without loses its
// entry.
void ZNVeritoneVoiceManagementWindowController::syncLanguageCharacterVoices()
{
    const QString code = selectedLanguageCode();
    if (code.isEmpty() || !m_document)
        return;
    QJsonObject member = m_configurations.value(code).toObject();
    for (const ZNVeritoneCharacterVoice& row : m_characterVoices) {
        if (!row.voice || row.voice->name.isEmpty()) {
            member.remove(row.name);
            continue;
        }
        // The entry's language is written with hyphens, "en_US" becoming "en-US", while the outer
        // key keeps the code unchanged because lookups use it. QString(code) makes the copy that
        // replace() alters in place.
        QJsonObject entry{{QStringLiteral("name"), row.voice->name},
                          {QStringLiteral("title"), row.voice->title},
                          {QStringLiteral("id"), row.voice->uid},
                          {QStringLiteral("language"), QString(code).replace(QLatin1Char('_'), QLatin1Char('-'))}};
        // Optional values are left out rather than stored as null or as an empty object.
        if (!row.voice->preferredVersion.isUndefined() && !row.voice->preferredVersion.isNull())
            entry.insert(QStringLiteral("version"), row.voice->preferredVersion);
        if (!row.voice->supportedSSMLFeatures.isEmpty())
            entry.insert(QStringLiteral("features"), row.voice->supportedSSMLFeatures);
        member.insert(row.name, entry);
    }
    // member is a copy, so the changes take effect only once it is put back.
    m_configurations.insert(code, member);
    ZNError error;
    // A failed save is logged and not shown. The change remains in m_configurations, so the table
    // shows it and the next save passes it along again.
    if (!ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(m_configurations, *m_document, m_defaults, &error))
        qCWarning(lcLanguageServices).noquote() << error.message;
}

} // namespace zn
