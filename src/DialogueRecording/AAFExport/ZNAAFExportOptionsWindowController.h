#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace zn {

class UserDefaults;

// The AAF export's options, shown as a sheet on the local recording window: the product name
// written into the file, and the company name, embedding and relative-time choices kept in the
// user defaults (zn_aaf_*).
class ZNAAFExportOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    ZNAAFExportOptionsWindowController(UserDefaults& defaults, QWidget* sheetOwner);

    QWidget* sheetOwner() const { return parentWidget(); }
    QString productName() const;
    void setProductName(const QString& name);
    // Reads the choices from the user defaults again.
    void prepare();

    // Keeps the choices and ends the sheet with 1; cancelling ends it with 0.
    void confirmExport();
    void cancelExport();

private:
    UserDefaults& m_defaults;
    QLineEdit* m_productName = nullptr;
    QLineEdit* m_companyName = nullptr;
    QCheckBox* m_embed = nullptr;
    QCheckBox* m_relativeTime = nullptr;
};

} // namespace zn
