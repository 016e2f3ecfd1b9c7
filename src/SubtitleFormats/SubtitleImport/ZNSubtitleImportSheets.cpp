#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"

#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNOptionSheetParts.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleFormats/ZNSubtitleSheetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zn {

ZNTimedTextImportOptionsSheet::ZNTimedTextImportOptionsSheet(UserDefaults& defaults, ZNTimedTextProjectState project,
                                                             const char* name, const QString& title,
                                                             QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults), m_project(std::move(project))
{
    makeOptionSheet(this, name, title);
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    m_language = makeLanguageMenu(this, m_project.defaultLanguageCode);
    m_form->addRow(tr("Language:"), m_language);
    m_character = makeSheetField(this, "characterName", QString());
    m_form->addRow(tr("Character of lines without one:"), m_character);
    layout->addLayout(m_form);
    m_adopt =
        addOptionSheetBox(this, layout, tr("Change the project's frame rate to the file's"), "adoptFramerate", true);
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNTimedTextImportOptionsSheet::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNTimedTextImportOptionsSheet::cancelImport);
}

void ZNTimedTextImportOptionsSheet::prepareCommon()
{
    m_defaults.registerDefaults(
        {{kZNSubtitleImportChangeFramerateKey, true}, {kZNSubRipCharacterNameKey, QStringLiteral("No Name")}});
    const QString code = m_metadata && !m_metadata->originalLanguageCode.isEmpty() ? m_metadata->originalLanguageCode
                                                                                   : m_project.defaultLanguageCode;
    const int index = m_language->findData(code, Qt::UserRole, Qt::MatchFixedString);
    m_language->setCurrentIndex(std::max(index, 0));
    m_character->setText(m_defaults.stringForKey(kZNSubRipCharacterNameKey));
    m_adopt->setChecked(m_defaults.boolForKey(kZNSubtitleImportChangeFramerateKey));
}

void ZNTimedTextImportOptionsSheet::setMetadataFields(std::optional<ZNSubtitleMetadata> metadata)
{
    m_metadata = std::move(metadata);
}

void ZNTimedTextImportOptionsSheet::setFramerateFields(const QString& name, bool different)
{
    m_framerateName = name;
    m_hasDifferentFramerate = different;
    m_adopt->setVisible(different);
}

QString ZNTimedTextImportOptionsSheet::selectedLanguageCode() const
{
    return m_language->currentIndex() >= 0 ? m_language->currentData().toString() : QString();
}

QString ZNTimedTextImportOptionsSheet::nameOfDefaultCharacter() const
{
    return m_character->text();
}
bool ZNTimedTextImportOptionsSheet::shouldChangeProjectFramerate() const
{
    return m_adopt->isChecked();
}

void ZNTimedTextImportOptionsSheet::confirmImport()
{
    m_defaults.setBool(kZNSubtitleImportChangeFramerateKey, shouldChangeProjectFramerate());
    m_defaults.setObject(kZNSubRipCharacterNameKey, nameOfDefaultCharacter());
    m_defaults.sync();
    done(1);
}

ZNTTMLImportOptionsWindowController::ZNTTMLImportOptionsWindowController(UserDefaults& defaults,
                                                                         ZNTimedTextProjectState project,
                                                                         QWidget* sheetOwner)
    : ZNTimedTextImportOptionsSheet(defaults, std::move(project), "ZNTTMLImportOptionsWindowController",
                                    tr("Import Timed Text"), sheetOwner)
{
    m_rate = new QLabel(this);
    m_rate->setObjectName(QStringLiteral("framerate"));
    form()->insertRow(1, tr("Frame rate of the file:"), m_rate);
    prepare();
}

void ZNTTMLImportOptionsWindowController::setMetadata(ZNSubtitleMetadata metadata)
{
    const QList<ZNFramesPerSecondOption>& options = ZNFramesPerSecondOption::possibleFpsOptions();
    const bool fileRate = metadata.framerate > 0.0f;
    // A file at the project's rate that says nothing of drop frame counts as the project does:
    // taking it as non-drop would relabel every frame of a drop-frame project.
    const qint64 projectIndex = project().frameRateIndex;
    if (fileRate && !metadata.dropFrameGiven && projectIndex >= 0 && projectIndex < options.size() &&
        options[projectIndex].frameRateCloseEnoughTo(metadata.framerate))
        metadata.dropFrame = options[projectIndex].dropFrames();
    const ZNFramesPerSecondOption option = metadata.framesPerSecondOption();
    const QString name = fileRate ? option.name() : options.value(qsizetype(project().frameRateIndex)).name();
    // A rate the file does not give is the project's own.
    setFramerateFields(name, fileRate && option.standardFPSOptionIndex() != project().frameRateIndex);
    m_rate->setText(name);
    setMetadataFields(std::move(metadata));
    prepare();
}

void ZNTTMLImportOptionsWindowController::prepare()
{
    prepareCommon();
}

std::optional<qint64> ZNTTMLImportOptionsWindowController::frameRateIndexToAdopt() const
{
    if (!hasDifferentFramerate() || !shouldChangeProjectFramerate() || !metadata())
        return std::nullopt;
    const qint64 index = metadata()->framesPerSecondOption().standardFPSOptionIndex();
    return index >= 0 ? std::optional<qint64>(index) : std::nullopt;
}

void ZNTTMLImportOptionsWindowController::configure(ZNTTMLImportTask& task) const
{
    task.setFileURL(importFileURL());
    if (metadata())
        task.setMetadata(*metadata());
    task.setDefaultCharacterName(nameOfDefaultCharacter());
    task.setDefaultLanguageCode(selectedLanguageCode());
}

ZNSTLImportOptionsWindowController::ZNSTLImportOptionsWindowController(UserDefaults& defaults,
                                                                       ZNTimedTextProjectState project,
                                                                       QWidget* sheetOwner)
    : ZNTimedTextImportOptionsSheet(defaults, std::move(project), "ZNSTLImportOptionsWindowController",
                                    tr("Import EBU STL"), sheetOwner)
{
    m_rates = new QComboBox(this);
    m_rates->setObjectName(QStringLiteral("framerate"));
    for (const ZNFramesPerSecondOption& option : ZNFramesPerSecondOption::possibleFpsOptions())
        m_rates->addItem(option.name());
    form()->insertRow(1, tr("Frame rate of the file:"), m_rates);
    connect(m_rates, &QComboBox::currentIndexChanged, this, [this] { checkFramerate(); });
    setMetadata(std::nullopt);
}

void ZNSTLImportOptionsWindowController::setMetadata(std::optional<ZNSubtitleMetadata> metadata)
{
    setMetadataFields(std::move(metadata));
    prepare();
}

void ZNSTLImportOptionsWindowController::prepare()
{
    prepareCommon();
    const qint64 index =
        metadata() ? metadata()->framesPerSecondOption().standardFPSOptionIndex() : project().frameRateIndex;
    m_rates->setCurrentIndex(int(index));
    checkFramerate();
}

qint64 ZNSTLImportOptionsWindowController::indexOfSelectedFramerate() const
{
    return m_rates->currentIndex();
}

void ZNSTLImportOptionsWindowController::checkFramerate()
{
    const qint64 chosen = std::max<qint64>(indexOfSelectedFramerate(), 0);
    setFramerateFields(m_rates->currentText(), project().frameRateIndex != chosen);
}

std::optional<qint64> ZNSTLImportOptionsWindowController::frameRateIndexToAdopt() const
{
    if (!hasDifferentFramerate() || !shouldChangeProjectFramerate() || indexOfSelectedFramerate() < 0)
        return std::nullopt;
    return indexOfSelectedFramerate();
}

void ZNSTLImportOptionsWindowController::configure(ZNSTLImportTask& task) const
{
    task.setFileURL(importFileURL());
    task.setMetadata(metadata());
    // The language the sheet shows is the one the lines go into.
    task.setDefaultLanguageCode(selectedLanguageCode());
    task.setDefaultCharacterName(nameOfDefaultCharacter());
}

} // namespace zn
