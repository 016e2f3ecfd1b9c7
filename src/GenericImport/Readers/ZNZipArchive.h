#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zn {

// Reads entries of a zip package (an .xlsx or .docx file). Entries are inflated whole; one larger
// than the cap is refused rather than read, so a crafted package cannot exhaust memory.
class ZNZipArchive {
public:
    static constexpr qint64 kMaxEntryBytes = qint64(256) << 20;

    explicit ZNZipArchive(const QString& path);
    ~ZNZipArchive();
    ZNZipArchive(const ZNZipArchive&) = delete;
    ZNZipArchive& operator=(const ZNZipArchive&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    bool contains(const QString& name) const;
    // The entry's bytes; none with the reason in error when it is missing, too large or damaged.
    std::optional<QByteArray> read(const QString& name, ZNError* error = nullptr) const;

private:
    void* m_handle = nullptr;
};

} // namespace zn
