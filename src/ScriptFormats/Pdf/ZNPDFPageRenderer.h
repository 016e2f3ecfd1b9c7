#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zn {

// Draws pages of a PDF on a thread of its own, which opens its own copy of the document, and
// hands each picture to the main thread. Nothing is delivered once the renderer is destroyed.
class ZNPDFPageRenderer {
public:
    // Main thread: the page (from 0), the width asked for, the picture (null when the page
    // cannot be drawn).
    using Delivery = std::function<void(int page, int width, const QImage& image)>;

    ZNPDFPageRenderer(const QString& path, Delivery delivery);
    ~ZNPDFPageRenderer();
    ZNPDFPageRenderer(const ZNPDFPageRenderer&) = delete;
    ZNPDFPageRenderer& operator=(const ZNPDFPageRenderer&) = delete;

    // Queues a picture of the page the given number of pixels wide; urgent ones go first.
    void request(int page, int width, bool urgent = false);

private:
    void run();

    QString m_path;
    Delivery m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<int, int>> m_queue;
    bool m_stop = false;
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
    std::thread m_thread;
};

} // namespace zn
