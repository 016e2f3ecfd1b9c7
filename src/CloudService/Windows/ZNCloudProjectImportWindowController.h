#pragma once

#include "CloudService/ZNCloudProjectItem.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;

namespace zn {

class UserDefaults;
class ZNCloudProjectListClient;
class ZNCloudProjectTableModel;
class ZNCloudProjectSortModel;

inline constexpr char kZNCloudRemoteProjectSortKey[] = "zn_cloud_remote_project_sort_key";
inline constexpr char kZNCloudRemoteProjectSortOrder[] = "zn_cloud_remote_project_sort_order";

// The projects the user can reach on the cloud service, and the start of a download of one.
// Shown as a sheet on a window (sheetOwner) or as a window of its own; each showing reloads the
// list. The client and the defaults must outlive the window.
class ZNCloudProjectImportWindowController : public QDialog {
    Q_OBJECT
public:
    ZNCloudProjectImportWindowController(ZNCloudProjectListClient* client, UserDefaults* defaults,
                                         QWidget* sheetOwner = nullptr);
    ~ZNCloudProjectImportWindowController() override;

    struct SortDescriptor {
        QString key; // an item field: "projectName", "teamName", "lastModifiedAt", ...
        bool ascending = false;
    };

    void refresh();
    void startDownloadSelectedRemoteProject();
    void doubleClickToDownload(const QModelIndex& index);
    void startDownload(const std::optional<ZNCloudProjectItem>& item);
    // Stops the download under way and closes the window; Escape and the window's close too.
    void cancelImport();
    void reject() override;
    // Closes the window and lets a download under way go on.
    void forceClose();

    SortDescriptor sortDescriptorFromUserDefaults() const;
    void saveSortDescriptorToUserDefaults(const std::optional<SortDescriptor>& descriptor);

    void startLoading();
    // Main thread. Null: the fetch failed (error says why, shown in the window).
    void finishLoading(const std::optional<QVariantList>& entries, const QString& error = {});
    void updateProgress(double fraction);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    // The download the button started has ended, taken in or not.
    void downloadDidEnd();

    QWidget* sheetOwner() const { return m_sheetOwner; }
    QPushButton* downloadButton() const { return m_downloadButton; }
    QTableView* tableView() const { return m_table; }
    QProgressBar* loadingProgress() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }
    // The items in the order the table shows them.
    std::vector<ZNCloudProjectItem> arrangedItems() const;

private:
    void sortIndicatorChanged(int column, Qt::SortOrder order);
    void applySortDescriptor(const SortDescriptor& descriptor);
    // Usable with a project chosen, while the list is not loading nor a download starting.
    void validateDownloadButton();

    ZNCloudProjectListClient* m_client = nullptr;
    UserDefaults* m_defaults = nullptr;
    QPointer<QWidget> m_sheetOwner;
    ZNCloudProjectTableModel* m_items = nullptr;
    ZNCloudProjectSortModel* m_arranged = nullptr;
    QTableView* m_table = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QLabel* m_error = nullptr;
    bool m_loading = false;
    bool m_downloadStarting = false;
    quint64 m_fetch = 0; // the answer of an earlier refresh is dropped
};

} // namespace zn
