#pragma once

#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNTimeCodeOption;

// The rows of a change list: start and end (a dropped point in brackets), identifier, text and
// the tool's result word, separated by tabs. Only the first two columns hold timecodes: a text
// quoting one is text.
constexpr qsizetype kConformColumnCount = 5;

// One row read once for the validator and the loader alike: its first five trimmed columns as
// views of the row's text (which must outlive it), how many columns it has, its two times (read
// without the frame limit, as the review shows them) and, when it fails validation, why.
struct ZNConformRow {
    std::array<QStringView, kConformColumnCount> columns;
    qsizetype columnCount = 0;
    std::array<std::optional<double>, 2> times;
    QString problem;
};
ZNConformRow znConformRow(const QString& row, const ZNTimeCodeOption& option);
// The row's views would outlive a text made for the call.
ZNConformRow znConformRow(QString&& row, const ZNTimeCodeOption& option) = delete;

// The rows of one change list, read on first use: the validator and the loader of one review
// share them.
class ZNConformRows {
public:
    ZNConformRows(QStringList lines, std::shared_ptr<const ZNTimeCodeOption> option);

    const QStringList& lines() const { return m_lines; }
    const std::shared_ptr<const ZNTimeCodeOption>& option() const { return m_option; }
    const std::vector<ZNConformRow>& rows() const;

private:
    QStringList m_lines;
    std::shared_ptr<const ZNTimeCodeOption> m_option;
    mutable std::once_flag m_read;
    mutable std::vector<ZNConformRow> m_rows;
};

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
    explicit ZNConformDataValidatorForConformaliser(std::shared_ptr<const ZNConformRows> rows);

    bool validate() override;
    QStringList lines() const override { return m_rows->lines(); }
    void setLines(QStringList lines) override;
    QString validationResultMessage() const override { return m_validationResultMessage; }
    std::shared_ptr<const ZNTimeCodeOption> timecodeOption() const { return m_rows->option(); }

private:
    std::shared_ptr<const ZNConformRows> m_rows;
    QString m_validationResultMessage;
};

class ZNConformDataLoaderForConformaliser final : public ZNConformDataLoader {
public:
    ZNConformDataLoaderForConformaliser(QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption);
    explicit ZNConformDataLoaderForConformaliser(std::shared_ptr<const ZNConformRows> rows);

    std::vector<ZNConformResultItem> conformResultItemsInContext(ObjectContext& context) override;
    QStringList lines() const override { return m_rows->lines(); }
    void setLines(QStringList lines) override;

    // The row's item before it is looked up in the project; none for a row the review cannot
    // show (logged).
    static std::optional<ZNConformResultItem> itemFromRow(const ZNConformRow& row, const QString& line);

private:
    std::shared_ptr<const ZNConformRows> m_rows;
};

} // namespace zn
