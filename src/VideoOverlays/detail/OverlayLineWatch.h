/*
 * Keeps a list of the data controller's spoken lines and observes the start offset and duration of
 * each, so that a retiming runs the caller's callback. A reload drops the old observers, takes the
 * lines afresh and registers again; stopping or destroying the watch removes the observers but
 * leaves the list as it was. Lines added or removed later are not noticed until the next reload.
 */
#pragma once

#include "Document/Document.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <functional>
#include <vector>

namespace zn::detail {

// The data window's spoken lines as a line-based element holds them, with their timing
// watched: a retimed line calls back at once.
class OverlayLineWatch {
public:
    OverlayLineWatch() = default;
    // A copy would hold the same tokens and remove them a second time.
    OverlayLineWatch(const OverlayLineWatch&) = delete;
    OverlayLineWatch& operator=(const OverlayLineWatch&) = delete;
    ~OverlayLineWatch() { stop(); }

    const std::vector<ZNSpokenLine*>& lines() const { return m_lines; }

    void reload(ZNVideoOverlayController* overlay, std::function<void()> retimed)
    {
        // Comes before m_context is replaced: the tokens must go back to the context that issued
        // them.
        stop();
        m_lines.clear();
        if (ZNVideoOverlayDataController* data = overlay ? overlay->dataController() : nullptr)
            for (ZNSpokenLine* line : data->spokenLines())
                if (line)
                    m_lines.push_back(line);
        Document* document = overlay ? overlay->znDocument() : nullptr;
        m_context = document ? document->managedObjectContext() : nullptr;
        // Without a context the lines are still listed, just not watched.
        if (!m_context)
            return;
        for (ZNSpokenLine* line : m_lines)
            for (const char* key : {"startOffset", "duration"})
                m_tokens.push_back(m_context->addObserver(line, QString::fromLatin1(key),
                                                          [retimed](ManagedObject&, const QString&, ChangePhase phase) {
                                                              if (phase == ChangePhase::Did)
                                                                  retimed();
                                                          }));
    }

    void stop()
    {
        if (m_context)
            for (quint64 token : m_tokens)
                m_context->removeObserver(token);
        m_tokens.clear();
    }

private:
    std::vector<ZNSpokenLine*> m_lines;
    ObjectContext* m_context = nullptr;
    std::vector<quint64> m_tokens;
};

} // namespace zn::detail
