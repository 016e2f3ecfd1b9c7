#include "CloudService/Client/ZNCloudClientAccount.h"

#include "CloudService/Client/ZNCloudClient.h"

namespace zn {

ZNCloudClientAccount::ZNCloudClientAccount(ZNCloudClient* client) : m_client(client)
{
}

bool ZNCloudClientAccount::isLoggedIn() const
{
    return m_client && m_client->loggedIn();
}

QString ZNCloudClientAccount::userName() const
{
    return isLoggedIn() ? m_client->user() : QString();
}

const void* ZNCloudClientAccount::notificationSender() const
{
    // The address the client posts from (its notifications name it as itself).
    return m_client.data();
}

} // namespace zn
