#pragma once

#include <QString>

#include <optional>

namespace zn {

class ZNProject;
class ZNTaskCommon;

inline constexpr int kZNReportNoProjectErrorCode = 20001;
inline constexpr int kZNReportContentErrorCode = 20002;

// What the document needs of a queued HTML report: the parts it is built from and where it goes.
// The content builders run on the task's worker, on the objects of its child context.
class ZNReportGeneratingTask {
public:
    virtual ~ZNReportGeneratingTask() = default;

    virtual std::optional<QString> innerHeadStringForProject(ZNProject* project) = 0;
    virtual std::optional<QString> innerBodyStringForProject(ZNProject* project) = 0;
    virtual void updateBodyNodeGenerationProgressWithIndex(quint64 index, quint64 count) = 0;
    // The report file; in per-character mode the folder that receives one file per character.
    virtual QString fileURL() const = 0;
    virtual void setFileURL(const QString& path) = 0;
    virtual QString reportTitle() const = 0;
    virtual QString embeddedStyleString() const = 0;
    // The task that runs the report: set its document and completion, then start it.
    virtual ZNTaskCommon& reportTask() = 0;
};

} // namespace zn
