/*
 * Offers the production and development roots in a combo box and writes the pick to the user
 * defaults. The list is rebuilt from the defaults on each sync, and a change in the box goes
 * straight back into them, so they hold the only lasting state. A flag keeps a rebuild from being
 * taken for a user's pick.
 */
#include "CloudService/Windows/ZNCloudAPIServerSelectWindowController.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/CloudServiceLog.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "Platform/UserDefaults.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace zn {

ZNCloudAPIServerSelectWindowController::ZNCloudAPIServerSelectWindowController(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNCloudAPIServerSelectWindowController"));
    setWindowTitle(tr("Cloud Server"));
    auto* layout = new QFormLayout(this);
    m_servers = new QComboBox(this);
    layout->addRow(tr("Server:"), m_servers);
    layout->addRow(new QLabel(tr("The choice takes effect at the next start."), this));
    connect(m_servers, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_syncing)
            selectedAPIServerDidChange(index);
    });
    syncAPIServers();
}

QStringList ZNCloudAPIServerSelectWindowController::apiServerURLs() const
{
    // The order is a contract: labels, combo rows and the stored choice all go by these two
    // positions.
    return {m_defaults.stringForKey(QString::fromLatin1(kZNCloudProductionRootKey)),
            m_defaults.stringForKey(QString::fromLatin1(kZNCloudDevelopmentRootKey))};
}

QStringList ZNCloudAPIServerSelectWindowController::apiServers() const
{
    const QStringList roots = apiServerURLs();
    return {tr("Production (%1)").arg(roots.at(0)), tr("Development (%1)").arg(roots.at(1))};
}

int ZNCloudAPIServerSelectWindowController::indexOfSelectedAPIServer() const
{
    const QString stored = m_defaults.stringForKey(QString::fromLatin1(kZNCloudDevApiRootKey));
    // No stored choice reads as production, row 0; an address matching neither root gives -1,
    // which leaves the box without a selection.
    return stored.isEmpty() ? 0 : int(apiServerURLs().indexOf(stored));
}

void ZNCloudAPIServerSelectWindowController::syncAPIServers()
{
    // clear() and addItems() emit currentIndexChanged too. Without the flag, clear() would report
    // -1 and so erase the stored choice before it is read below.
    m_syncing = true;
    m_servers->clear();
    m_servers->addItems(apiServers());
    m_servers->setCurrentIndex(indexOfSelectedAPIServer());
    m_syncing = false;
}

void ZNCloudAPIServerSelectWindowController::selectedAPIServerDidChange(int index)
{
    const QStringList roots = apiServerURLs();
    // Picking production stores its root as well; only an index outside the list removes the key.
    if (index >= 0 && index < roots.size()) {
        m_defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), roots.at(index));
        qCInfo(lcCloudService, "API Server changed to '%s'", qPrintable(roots.at(index)));
    } else {
        m_defaults.removeObject(QString::fromLatin1(kZNCloudDevApiRootKey));
    }
}

} // namespace zn
