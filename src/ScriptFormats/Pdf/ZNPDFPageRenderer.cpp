/*
 * Works through a queue of page requests on one worker thread and posts each picture to the main
 * queue. The mutex guards the queue and the stop flag, while the shared m_alive flag tells
 * deliveries already posted whether the renderer still exists. The document is opened and used
 * only inside run, so it never crosses threads.
 */
#include "ScriptFormats/Pdf/ZNPDFPageRenderer.h"

#include "Platform/MainQueue.h"

#include <poppler-qt6.h>

namespace zn {

// The thread is the last member declared, so everything run uses is constructed before it starts.
ZNPDFPageRenderer::ZNPDFPageRenderer(const QString& path, Delivery delivery)
    : m_path(path), m_delivery(std::move(delivery)), m_thread([this] { run(); })
{
}

ZNPDFPageRenderer::~ZNPDFPageRenderer()
{
    m_alive->store(false);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    // Waits for a page being drawn to finish; requests still queued were dropped above.
    m_thread.join();
}

void ZNPDFPageRenderer::request(int page, int width, bool urgent)
{
    {
        std::lock_guard lock(m_mutex);
        if (urgent)
            m_queue.emplace_front(page, width);
        else
            m_queue.emplace_back(page, width);
    }
    m_wake.notify_one();
}

void ZNPDFPageRenderer::run()
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(m_path);
    if (document && document->isLocked())
        document.reset();
    if (document) {
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
    }
    for (;;) {
        std::pair<int, int> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            job = m_queue.front();
            m_queue.pop_front();
        }
        const int index = job.first;
        const int width = job.second;
        QImage image;
        std::unique_ptr<Poppler::Page> page(
            document && index >= 0 && index < document->numPages() ? document->page(index) : nullptr);
        if (page && page->pageSizeF().width() > 0) {
            // A PDF point is 1/72 inch: a page 612 points wide asked for at 110 pixels is drawn at
            // about 12.9 dpi.
            const double dpi = 72.0 * double(width) / page->pageSizeF().width();
            image = page->renderToImage(dpi, dpi);
        }
        // Captures copies instead of this, because the posted call can outlive the renderer.
        mainQueue().post([alive = m_alive, delivery = m_delivery, index, width, image] {
            if (alive->load())
                delivery(index, width, image);
        });
    }
}

} // namespace zn
