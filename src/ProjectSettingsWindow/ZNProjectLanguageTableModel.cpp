/*
 * Shows the project's languages as an editable table and filters its rows by a search text. Row
 * numbers index m_languages, which reload rebuilds from the context. Attribute edits pass through
 * setData to applyEdit within an undo step and are then announced. Choosing the default language
 * and dropping onto a row change nothing here: they are signalled with the row number for a
 * listener to carry out. Those are rows of this model, so code that works with rows of the filter
 * has to map them first.
 */
#include "ProjectSettingsWindow/ZNProjectLanguageTableModel.h"

#include "Models/ZNLanguage.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "ProjectSettingsWindow/ZNObjectDrag.h"

#include <QMimeData>

namespace zn {

namespace {

// One edit of a language's attribute; false when the value is refused or nothing is edited.
bool applyEdit(ZNLanguage* language, int column, const QVariant& value, int role, ObjectContext* context)
{
    using M = ZNProjectLanguageTableModel;
    // Each case checks the role and the value before it calls a setter, so a refused edit leaves
    // the language untouched.
    switch (column) {
    case M::NameColumn: {
        // Blanks at the ends are cut before the test, so a name made only of blanks is refused
        // too.
        const QString name = value.toString().trimmed();
        if (role != Qt::EditRole || name.isEmpty())
            return false;
        language->setName(name);
        return true;
    }
    case M::CodeColumn: {
        // Codes name the languages: an empty or a taken code is refused.
        const QString code = value.toString().trimmed();
        // Finding the edited language itself is no conflict, so confirming an unchanged code
        // succeeds. The lookup is skipped for an empty code, which is refused below in any case.
        ZNLanguage* other = code.isEmpty() ? nullptr : ZNLanguage::exitingLanguageWithCode(code, context);
        if (role != Qt::EditRole || code.isEmpty() || (other && other != language))
            return false;
        language->setCode(code);
        return true;
    }
    case M::UseDelimiterColumn:
        if (role != Qt::CheckStateRole)
            return false;
        language->setUseDelimeterBetweenWords(value.toInt() == Qt::Checked);
        return true;
    case M::DelimiterColumn:
        if (role != Qt::EditRole)
            return false;
        // Not trimmed, unlike the name and the code, because a single space is a valid delimiter.
        language->setDelimiter(value.toString());
        return true;
    default:
        return false;
    }
}

} // namespace

ZNProjectLanguageTableModel::ZNProjectLanguageTableModel(ObjectContext* context, QObject* parent)
    : QAbstractTableModel(parent), m_context(context)
{
    reload();
}

void ZNProjectLanguageTableModel::reload()
{
    beginResetModel();
    m_languages = ZNLanguage::allProjectLanguagesInContext(m_context);
    // Languages marked deleted get no row. The list holds plain pointers and does not follow later
    // changes, so reload has to run after a language is added or deleted.
    std::erase_if(m_languages, [](const ZNLanguage* language) { return language->isDeleted(); });
    endResetModel();
}

ZNLanguage* ZNProjectLanguageTableModel::languageAt(int row) const
{
    // Null for a row out of range; the methods below test for it instead of checking the row
    // themselves.
    return row >= 0 && row < int(m_languages.size()) ? m_languages[size_t(row)] : nullptr;
}

int ZNProjectLanguageTableModel::rowOf(const ZNLanguage* language) const
{
    // Compares pointers, not codes or names. The result is -1 for null and for a language added
    // since the last reload.
    const auto it = std::find(m_languages.begin(), m_languages.end(), language);
    return it == m_languages.end() ? -1 : int(it - m_languages.begin());
}

int ZNProjectLanguageTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_languages.size());
}

int ZNProjectLanguageTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNProjectLanguageTableModel::data(const QModelIndex& index, int role) const
{
    const ZNLanguage* language = languageAt(index.row());
    if (!language)
        return {};
    switch (index.column()) {
    case DefaultColumn:
        if (role == Qt::CheckStateRole)
            return language->isDefault().value_or(false) ? Qt::Checked : Qt::Unchecked;
        // Two flags share this column: the check box shows the default, and the text beside it
        // marks a secondary language.
        if (role == Qt::DisplayRole && language->isSecondary().value_or(false))
            return tr("Secondary");
        return {};
    case NameColumn:
        // The edit role returns the same text as the display role, so an editor opens with the
        // current name instead of an empty field.
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(language->name().value_or(QString()))
                                                               : QVariant();
    case CodeColumn:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(language->code().value_or(QString()))
                                                               : QVariant();
    case UseDelimiterColumn:
        if (role == Qt::CheckStateRole)
            return language->useDelimeterBetweenWords().value_or(false) ? Qt::Checked : Qt::Unchecked;
        return {};
    case DelimiterColumn:
        // The edit role returns the real delimiter. With the placeholder text, opening and
        // confirming the editor would store "(space)" as the delimiter.
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const QString delimiter = language->delimiter().value_or(QString());
            // A blank delimiter would show as nothing.
            return role == Qt::DisplayRole && delimiter == QLatin1String(" ") ? tr("(space)") : delimiter;
        }
        return {};
    default:
        return {};
    }
}

bool ZNProjectLanguageTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ZNLanguage* language = languageAt(index.row());
    if (!language)
        return false;
    // Checking the box only sends a request, and the view shows the new state once the flag itself
    // has changed. Unchecking sends nothing, so a click cannot leave the project without a
    // default.
    if (index.column() == DefaultColumn && role == Qt::CheckStateRole) {
        if (value.toInt() == Qt::Checked)
            emit defaultLanguageRequested(index.row());
        return false; // the controller changes the flags of every language
    }
    bool changed = false;
    {
        // The step lives only for the edit itself and is closed before the language and the
        // listeners are told of the change.
        ZNUndoStep step(m_context, tr("Language Change"));
        changed = applyEdit(language, index.column(), value, role, m_context);
    }
    if (changed) {
        language->languagePropertyDidChanged();
        // The whole row is announced because one edit can affect another cell: switching the word
        // delimiter on or off decides whether the delimiter cell can be edited.
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
        emit languagePropertyChanged(index.row());
    }
    return changed;
}

QVariant ZNProjectLanguageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DefaultColumn:
        return tr("Default");
    case NameColumn:
        return tr("Name");
    case CodeColumn:
        return tr("Code");
    case UseDelimiterColumn:
        return tr("Word delimiter");
    case DelimiterColumn:
        return tr("Delimiter");
    default:
        return {};
    }
}

Qt::ItemFlags ZNProjectLanguageTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    switch (index.column()) {
    case DefaultColumn:
    // Check box columns get no text editor; a click reaches setData with the check state role,
    // which is the role applyEdit expects for them.
    case UseDelimiterColumn:
        flags |= Qt::ItemIsUserCheckable;
        break;
    case NameColumn:
    case CodeColumn:
        flags |= Qt::ItemIsEditable;
        break;
    case DelimiterColumn: {
        const ZNLanguage* language = languageAt(index.row());
        // The delimiter can be edited only while the language uses one between words.
        if (language && language->useDelimeterBetweenWords().value_or(false))
            flags |= Qt::ItemIsEditable;
        break;
    }
    default:
        break;
    }
    return flags;
}

QStringList ZNProjectLanguageTableModel::mimeTypes() const
{
    // Both types are accepted as drops, though mimeData produces only the language type; the other
    // comes from the track table.
    return {QLatin1String(kDnDLanaugeType), QLatin1String(kDnDWaveFormDataType)};
}

QMimeData* ZNProjectLanguageTableModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList uris;
    for (const QModelIndex& index : indexes) {
        const ZNLanguage* language = languageAt(index.row());
        const QString uri = language ? language->objectId().uriRepresentation() : QString();
        // A fully selected row arrives as five indexes, one per column, and must give its URI
        // once.
        if (!uri.isEmpty() && !uris.contains(uri))
            uris << uri;
    }
    return mimeDataWithObjectURIs(kDnDLanaugeType, uris);
}

bool ZNProjectLanguageTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                                  const QModelIndex& parent) const
{
    // Only onto a row, never between rows.
    if (row != -1 || !parent.isValid() || !languageAt(parent.row()))
        return false;
    // One kind of object is enough. Text or files dragged from elsewhere carry neither type and
    // are refused.
    return !objectURIsInMimeData(data, kDnDWaveFormDataType).isEmpty() ||
           !objectURIsInMimeData(data, kDnDLanaugeType).isEmpty();
}

bool ZNProjectLanguageTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                               const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Tracks come first: if a drag carried both kinds, the languages in it would be ignored.
    if (const QStringList tracks = objectURIsInMimeData(data, kDnDWaveFormDataType); !tracks.isEmpty()) {
        emit tracksDropped(tracks, parent.row());
        return true;
    }
    // At least one language URI is present here, since canDropMimeData has passed and there were
    // no tracks.
    emit languagesDropped(objectURIsInMimeData(data, kDnDLanaugeType), parent.row());
    return false; // the change waits for the user's answer
}

void ZNProjectLanguageFilter::setSearchText(const QString& text)
{
    m_text = text;
    // The proxy does not watch m_text, so the rows have to be tested again explicitly.
    invalidateRowsFilter();
}

bool ZNProjectLanguageFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_text.isEmpty())
        return true;
    const QAbstractItemModel* model = sourceModel();
    // Reads the displayed text through the source model, so the source must use the column order
    // of ZNProjectLanguageTableModel. A language without a name or code gives empty text here,
    // which matches no search.
    const QString name =
        model->index(sourceRow, ZNProjectLanguageTableModel::NameColumn, sourceParent).data().toString();
    const QString code =
        model->index(sourceRow, ZNProjectLanguageTableModel::CodeColumn, sourceParent).data().toString();
    // Searching for "fr" misses the name "French" but finds the code "FR", so that language is
    // still listed; "ren" finds it by name.
    return name.contains(m_text, Qt::CaseSensitive) || code.contains(m_text, Qt::CaseInsensitive);
}

} // namespace zn
