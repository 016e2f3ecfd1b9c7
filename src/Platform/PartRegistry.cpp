#include "Platform/PartRegistry.h"

#include <map>
#include <mutex>
#include <string>

namespace zn::PartRegistry {

namespace {

// Both live until the process ends, never destroyed: a provider that is itself a function-local
// static may withdraw itself from its destructor, after a destroyed table would be gone.
std::mutex& partsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::any>& parts()
{
    static auto* table = new std::map<std::string, std::any>;
    return *table;
}

} // namespace

void provideAny(const char* name, std::any value)
{
    std::any replaced; // let go of outside the lock: its destructor may provide or read parts
    std::lock_guard lock(partsMutex());
    auto it = parts().find(name);
    if (it != parts().end()) {
        replaced = std::move(it->second);
        parts().erase(it);
    }
    if (value.has_value())
        parts().emplace(name, std::move(value));
}

std::any findAny(const char* name)
{
    std::lock_guard lock(partsMutex());
    const auto it = parts().find(name);
    return it == parts().end() ? std::any() : it->second;
}

bool has(const char* name)
{
    std::lock_guard lock(partsMutex());
    return parts().count(name) > 0;
}

QStringList names()
{
    QStringList list;
    std::lock_guard lock(partsMutex());
    for (const auto& [name, value] : parts())
        list.append(QString::fromStdString(name));
    return list;
}

} // namespace zn::PartRegistry
