/*
 * Lets the user retype one column of the import table. The caller sets column and
 * defaultLanguageCode and then calls prepare, which copies the column's state into the menus and
 * the language list. Until confirmSelect nothing is written to the column; then the type goes in
 * first, followed by the language and time format that suit it, and didConfirm gets the new header
 * title. Menu positions tie the parts together: the type list and the time format table must keep
 * the order of their menus.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportTypeSelectPopoverViewController.h"

#include "Common/Language/ZNLanguageTemplate.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

namespace {

using K = ZNImportColumnType;
using F = ZNTimeFormatType;

// Menu positions 2 and 3 are swapped against the kinds.
constexpr F kTimeFormatByPosition[] = {F::Timecode, F::HHMMSS, F::HHMM,  F::MMSS, F::VariableLengthHHMMSS,
                                       F::SRT,      F::Mixed,  F::MMSSFF};

} // namespace

// A position in this list is also the index in the type menu: the constructor fills the menu from
// it, and prepare, changeType and confirmSelect turn one into the other. Ignore at 0 is what
// prepare falls back to for a type not listed.
const std::vector<ZNImportColumnType>& ZNCSVScriptImportTypeSelectPopoverViewController::possibleTypes()
{
    static const std::vector<K> types = {K::Ignore,  K::Character, K::Scene,    K::TimecodeIn,   K::TimecodeOut,
                                         K::Script,  K::Done,      K::Comments, K::OnScreenNote, K::CueNumber,
                                         K::SceneID, K::LineID,    K::Duration};
    return types;
}

// The titles stand in the order of kTimeFormatByPosition, so a new format needs an entry at the
// same place in both.
const QStringList& ZNCSVScriptImportTypeSelectPopoverViewController::possibleTimeFormat()
{
    static const QStringList titles = {tr("hh:mm:ss:ff or feet+frames"),
                                       tr("hh:mm:ss"),
                                       tr("hh:mm"),
                                       tr("mm:ss"),
                                       tr("hhmmss"),
                                       tr("hh:mm:ss,sss or hh:mm:ss.sss (for SRT)"),
                                       tr("Mixed (hh:mm:ss or mm:ss)"),
                                       tr("mm:ss:ff (no hours)")};
    return titles;
}

int ZNCSVScriptImportTypeSelectPopoverViewController::menuPositionOfTimeFormat(ZNTimeFormatType kind)
{
    // Position 0 needs no test, since it is also the answer for a kind not in the table: HHMM
    // gives 2, while Timecode runs through the loop and gives 0.
    for (int i = 1; i < int(std::size(kTimeFormatByPosition)); ++i)
        if (kTimeFormatByPosition[i] == kind)
            return i;
    return 0;
}

ZNTimeFormatType ZNCSVScriptImportTypeSelectPopoverViewController::timeFormatOfMenuPosition(int position)
{
    // A combo box without a selection reports -1, which becomes Timecode here, as does a position
    // past the end.
    return position >= 0 && position < int(std::size(kTimeFormatByPosition)) ? kTimeFormatByPosition[position]
                                                                             : F::Timecode;
}

// As a Qt::Popup the widget also closes on a click outside it; neither slot runs then and the
// column stays as it was.
ZNCSVScriptImportTypeSelectPopoverViewController::ZNCSVScriptImportTypeSelectPopoverViewController(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("ZNCSVScriptImportTypeSelectPopoverViewController"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("typeMenu"));
    for (K type : possibleTypes())
        m_types->addItem(ZNScriptImportDataColumnType::titleOfType(std::uint64_t(type)));
    form->addRow(tr("Type:"), m_types);
    m_timeFormats = new QComboBox(this);
    m_timeFormats->setObjectName(QStringLiteral("timeFormatMenu"));
    m_timeFormats->addItems(possibleTimeFormat());
    form->addRow(tr("Time format:"), m_timeFormats);
    layout->addLayout(form);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("languageSearch"));
    m_search->setPlaceholderText(tr("Search languages"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_languages = new QListWidget(this);
    m_languages->setObjectName(QStringLiteral("languageList"));
    m_languages->setMinimumHeight(160);
    layout->addWidget(m_languages);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    auto* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this,
            &ZNCSVScriptImportTypeSelectPopoverViewController::confirmSelect);
    connect(buttons, &QDialogButtonBox::rejected, this,
            &ZNCSVScriptImportTypeSelectPopoverViewController::cancelSelect);
    // Connected after the menu was filled, so adding the types does not call changeType; the
    // enabled states are first set by prepare.
    connect(m_types, &QComboBox::currentIndexChanged, this,
            &ZNCSVScriptImportTypeSelectPopoverViewController::changeType);
    connect(m_search, &QLineEdit::textChanged, this,
            &ZNCSVScriptImportTypeSelectPopoverViewController::setLanguageFilter);
    fillLanguages();
    resize(360, 360);
}

void ZNCSVScriptImportTypeSelectPopoverViewController::fillLanguages()
{
    m_languages->clear();
    for (const ZNLanguageTemplate& language : ZNLanguageTemplate::possibleLanguageTemplates()) {
        auto* item = new QListWidgetItem(language.description(), m_languages);
        // The list shows and searches the description, while selection and result go by the code
        // kept here.
        item->setData(Qt::UserRole, language.code());
    }
}

void ZNCSVScriptImportTypeSelectPopoverViewController::prepare()
{
    if (!column || !column->type)
        return;
    int index = 0;
    const auto& types = possibleTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == column->type->type())
            index = int(i);
    // currentIndexChanged stays silent when the index is the one already set, so changeType is
    // also called directly to bring the enabled states in line.
    m_types->setCurrentIndex(index);
    changeType(index);
    m_timeFormats->setCurrentIndex(menuPositionOfTimeFormat(column->type->timeFormatType()));
    // Clearing the search shows the hidden languages again through textChanged. It has to come
    // before the selection is made, which passes over hidden entries.
    m_search->clear();
    updateLanguageSelection();
}

// Sets what can be edited for a type without touching the column. The time format opens for time
// columns, the language list for language columns; an index outside the list counts as Ignore.
void ZNCSVScriptImportTypeSelectPopoverViewController::changeType(int index)
{
    const K type = index >= 0 && index < int(possibleTypes().size()) ? possibleTypes()[size_t(index)] : K::Ignore;
    m_isTimeType = isTimeColumnType(type);
    m_isScriptType = type == K::Script;
    m_isLanguageSpecificType = isLanguageColumnType(type);
    m_timeFormats->setEnabled(m_isTimeType);
    m_search->setEnabled(m_isLanguageSpecificType);
    m_languages->setEnabled(m_isLanguageSpecificType);
}

int ZNCSVScriptImportTypeSelectPopoverViewController::selectedTypeIndex() const
{
    return m_types->currentIndex();
}
void ZNCSVScriptImportTypeSelectPopoverViewController::setSelectedTypeIndex(int index)
{
    m_types->setCurrentIndex(index);
}
int ZNCSVScriptImportTypeSelectPopoverViewController::selectedTimeFormatIndex() const
{
    return m_timeFormats->currentIndex();
}
void ZNCSVScriptImportTypeSelectPopoverViewController::setSelectedTimeFormatIndex(int index)
{
    m_timeFormats->setCurrentIndex(index);
}

void ZNCSVScriptImportTypeSelectPopoverViewController::setLanguageFilter(const QString& text)
{
    if (m_search->text() != text)
        m_search->setText(text); // comes back here through textChanged
    const QString needle = text.trimmed();
    int first = -1;
    for (int i = 0; i < m_languages->count(); ++i) {
        QListWidgetItem* item = m_languages->item(i);
        const bool shown = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && first < 0)
            first = i;
    }
    // The first match becomes the selection, so typing and confirming is enough. Without a match
    // first is still -1 and the list has no current entry, so confirmSelect falls back to the
    // default language.
    m_languages->setCurrentRow(first);
}

std::optional<QString> ZNCSVScriptImportTypeSelectPopoverViewController::selectedLanguageCode() const
{
    QListWidgetItem* item = m_languages->currentItem();
    // Current and selected are separate states in a Qt list: an entry can stay current after being
    // deselected or filtered out, and then it does not count as chosen.
    if (!item || item->isHidden() || !item->isSelected())
        return std::nullopt;
    return item->data(Qt::UserRole).toString();
}

void ZNCSVScriptImportTypeSelectPopoverViewController::updateLanguageSelection()
{
    QString code = column && column->type && column->type->languageCode() ? *column->type->languageCode() : QString();
    // "und" is the standard code for an undetermined language; like an empty code it gives way to
    // the default language.
    if (code.isEmpty() || code == QLatin1String("und"))
        code = defaultLanguageCode;
    int row = -1;
    int firstShown = -1;
    for (int i = 0; i < m_languages->count(); ++i) {
        QListWidgetItem* item = m_languages->item(i);
        if (item->isHidden())
            continue;
        if (firstShown < 0)
            firstShown = i;
        if (row < 0 && !code.isEmpty() && item->data(Qt::UserRole).toString() == code)
            row = i;
    }
    // Without an entry for the code the first one shown is taken; with no entry shown at all this
    // sets -1 and clears the selection.
    m_languages->setCurrentRow(row >= 0 ? row : firstShown);
    if (QListWidgetItem* item = m_languages->currentItem())
        m_languages->scrollToItem(item);
}

// Needs a column with a type, which confirmSelect has checked, and reads the type just stored
// there; a column that holds no times keeps its format and converter.
void ZNCSVScriptImportTypeSelectPopoverViewController::applySelectedTimeFormatIndexIfRequired()
{
    if (!isTimeColumnType(column->type->type()))
        return;
    const ZNTimeFormatType kind = timeFormatOfMenuPosition(m_timeFormats->currentIndex());
    column->type->setTimeFormatType(kind);
    // The two formats with a frame part work without a converter, so one left from an earlier
    // choice is dropped. The other formats get a converter built for their kind.
    if (kind == F::Timecode || kind == F::MMSSFF)
        column->timeConverter.reset();
    else
        column->timeConverter = ZNTimeStringConverter(kind);
}

QString ZNCSVScriptImportTypeSelectPopoverViewController::headerTitle(const ZNScriptImportDataColumn& column,
                                                                      const QString& defaultLanguageCode)
{
    if (!column.type)
        return ZNScriptImportDataColumnType::titleOfType(0);
    QString title = column.type->name();
    if (title.isEmpty())
        title = ZNScriptImportDataColumnType::titleOfType(0);
    if (isLanguageColumnType(column.type->type())) {
        // The column's own code goes before the default: a language column named Script without a
        // code reads "Script (en)" when the default is en, and "Script (de)" once its code is de.
        const QString code = column.type->languageCode() ? *column.type->languageCode() : defaultLanguageCode;
        return QStringLiteral("%1 (%2)").arg(title, code);
    }
    return title;
}

void ZNCSVScriptImportTypeSelectPopoverViewController::confirmSelect()
{
    if (column && column->type) {
        const int index = m_types->currentIndex();
        const K type = index >= 0 && index < int(possibleTypes().size()) ? possibleTypes()[size_t(index)] : K::Ignore;
        // The type has to be stored first, since applySelectedTimeFormatIndexIfRequired decides by
        // the column's type and not by the menu.
        column->type->setType(type);
        // For other types the language code is left alone, so it is still there if the column
        // becomes a language column again.
        if (isLanguageColumnType(type))
            column->type->setLanguageCode(selectedLanguageCode().value_or(defaultLanguageCode));
        applySelectedTimeFormatIndexIfRequired();
        if (didConfirm)
            didConfirm(headerTitle(*column, defaultLanguageCode));
    }
    close();
}

void ZNCSVScriptImportTypeSelectPopoverViewController::cancelSelect()
{
    close();
}

} // namespace zn
