#pragma once

#include "GenericImport/IntermediateData/ZNScriptImportDataColumn.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace zn {

// The popup in which the user retypes a column of the import table: its type, the time format of
// a time column and the language of a text column. It edits the column object itself.
class ZNCSVScriptImportTypeSelectPopoverViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNCSVScriptImportTypeSelectPopoverViewController(QWidget* parent = nullptr);

    // The types offered, in menu order.
    static const std::vector<ZNImportColumnType>& possibleTypes();
    static const QStringList& possibleTimeFormat();
    static int menuPositionOfTimeFormat(ZNTimeFormatType kind);
    static ZNTimeFormatType timeFormatOfMenuPosition(int position);

    ZNScriptImportDataColumn* column = nullptr;
    QString defaultLanguageCode;
    // Called after a confirmed change, with the header title the column now has.
    std::function<void(const QString& title)> didConfirm;

    void prepare();
    void changeType(int index);
    int selectedTypeIndex() const;
    void setSelectedTypeIndex(int index);
    int selectedTimeFormatIndex() const;
    void setSelectedTimeFormatIndex(int index);
    void setLanguageFilter(const QString& text);
    // The selected entry of the filtered language list; none without a selection.
    std::optional<QString> selectedLanguageCode() const;
    bool isTimeType() const { return m_isTimeType; }
    bool isLanguageSpecificType() const { return m_isLanguageSpecificType; }

    void confirmSelect();
    void cancelSelect();

    static QString headerTitle(const ZNScriptImportDataColumn& column, const QString& defaultLanguageCode);

private:
    void updateLanguageSelection();
    void applySelectedTimeFormatIndexIfRequired();
    void fillLanguages();

    QComboBox* m_types = nullptr;
    QComboBox* m_timeFormats = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_languages = nullptr;
    bool m_isTimeType = false;
    bool m_isScriptType = false;
    bool m_isLanguageSpecificType = false;
};

} // namespace zn
