#pragma once

#include "Platform/Layers/Layer.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace zn {

// Layers shown per identifier (a line's uuid) under a parent, and the ones taken out kept for
// reuse, last in first out. T has a QString `identifier`.
template <class T> class ZNLayerPool {
public:
    // The identifier's layer; a new or reused one is added on top of the parent and marked
    // for placing at once.
    std::shared_ptr<T> dequeue(Layer& parent, const QString& identifier, bool* reposition)
    {
        for (const auto& layer : m_visible)
            if (layer->identifier == identifier) {
                *reposition = false;
                return layer;
            }
        std::shared_ptr<T> layer;
        if (!m_recycled.empty()) {
            layer = m_recycled.back();
            m_recycled.pop_back();
        } else {
            layer = std::make_shared<T>();
            ++m_created;
        }
        layer->identifier = identifier;
        parent.addSublayer(layer);
        m_visible.push_back(layer);
        *reposition = true;
        return layer;
    }
    // Takes every other identifier's layer out of the tree into the pool.
    void keepOnly(const QStringList& identifiers)
    {
        for (auto it = m_visible.begin(); it != m_visible.end();) {
            if (identifiers.contains((*it)->identifier)) {
                ++it;
                continue;
            }
            (*it)->removeFromSuperlayer();
            m_recycled.push_back(*it);
            it = m_visible.erase(it);
        }
    }
    const std::vector<std::shared_ptr<T>>& visible() const { return m_visible; }
    std::size_t recycledCount() const { return m_recycled.size(); }
    int createdCount() const { return m_created; }

private:
    std::vector<std::shared_ptr<T>> m_visible;
    std::vector<std::shared_ptr<T>> m_recycled;
    int m_created = 0;
};

} // namespace zn
