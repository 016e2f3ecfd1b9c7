#pragma once

#include <QValidator>

#include <limits>

namespace zn {

// Limits a text field to maximumLength UTF-16 units: a longer entry is cut to its first
// maximumLength units. No limit until one is set.
class NNMaxlengthLimitFormatter : public QValidator {
    Q_OBJECT
public:
    explicit NNMaxlengthLimitFormatter(QObject* parent = nullptr);

    quint64 maximumLength() const { return m_maximumLength; }
    void setMaximumLength(quint64 length) { m_maximumLength = length; }

    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;

private:
    quint64 m_maximumLength = std::numeric_limits<quint64>::max();
};

} // namespace zn
