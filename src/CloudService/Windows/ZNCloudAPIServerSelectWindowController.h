#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace zn {

class UserDefaults;

// Which of the two services the client talks to from the next start: the choice is stored in
// zn_cloud_dev_api_root (absent: production).
class ZNCloudAPIServerSelectWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNCloudAPIServerSelectWindowController(UserDefaults& defaults, QWidget* parent = nullptr);

    // Index 0 the production root, 1 the development root.
    QStringList apiServerURLs() const;
    QStringList apiServers() const;
    // -1 when the stored address is neither.
    int indexOfSelectedAPIServer() const;
    void syncAPIServers();
    void selectedAPIServerDidChange(int index);
    QComboBox* serverPopUp() const { return m_servers; }

private:
    UserDefaults& m_defaults;
    QComboBox* m_servers = nullptr;
    bool m_syncing = false;
};

} // namespace zn
