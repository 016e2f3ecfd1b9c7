#pragma once

#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNTimeCodeOption;

// The rows of a change list: start and end (a dropped point in brackets), identifier, text and
// the tool's result word, separated by tabs. Only the first two columns hold timecodes: a text
// quoting one is text.
QStringList znConformColumns(const QString& row);

// Checks the rows of a change list before the review shows them.
class ZNConformDataValidator {
public:
    virtual ~ZNConformDataValidator() = default;
    // False at the first bad row; validationResultMessage says which and why.
    virtual bool validate() = 0;
    virtual QStringList lines() const = 0;
    virtual void setLines(QStringList lines) = 0;
    virtual QString validationResultMessage() const = 0;
};

// Makes the review's items from the rows of a change list.
class ZNConformDataLoader {
public:
    virtual ~ZNConformDataLoader() = default;
    // In row order; a row that makes no item is left out. On the context's thread.
    virtual std::vector<ZNConformResultItem> conformResultItemsInContext(ObjectContext& context) = 0;
    virtual QStringList lines() const = 0;
    virtual void setLines(QStringList lines) = 0;
};

class ZNConformDataValidatorForConformaliser final : public ZNConformDataValidator {
public:
    ZNConformDataValidatorForConformaliser(QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption);

    bool validate() override;
    QStringList lines() const override { return m_lines; }
    void setLines(QStringList lines) override { m_lines = std::move(lines); }
    QString validationResultMessage() const override { return m_validationResultMessage; }
    std::shared_ptr<const ZNTimeCodeOption> timecodeOption() const { return m_timecodeOption; }
    void setTimecodeOption(std::shared_ptr<const ZNTimeCodeOption> option) { m_timecodeOption = std::move(option); }

    // One row's trimmed columns; sets validationResultMessage when they fail.
    bool validateLine(const QStringList& columns);

private:
    QStringList m_lines;
    std::shared_ptr<const ZNTimeCodeOption> m_timecodeOption;
    QString m_validationResultMessage;
};

class ZNConformDataLoaderForConformaliser final : public ZNConformDataLoader {
public:
    ZNConformDataLoaderForConformaliser(QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption);

    std::vector<ZNConformResultItem> conformResultItemsInContext(ObjectContext& context) override;
    QStringList lines() const override { return m_lines; }
    void setLines(QStringList lines) override { m_lines = std::move(lines); }

    // The row's item before it is looked up in the project; none for a row the review cannot
    // show (logged).
    std::optional<ZNConformResultItem> itemFromLine(const QString& row) const;

private:
    QStringList m_lines;
    std::shared_ptr<const ZNTimeCodeOption> m_timecodeOption;
};

} // namespace zn
