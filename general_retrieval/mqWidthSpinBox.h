#pragma once

// The column width box of the Print Fields tab. Its arrows and keys step within the bounds
// of a column width (Lower() to Upper()), while a typed number is kept as typed, in or out of
// them, so that the panel can say at Save that it is out of bounds instead of changing it.

#include <QSpinBox>

class TmqWidthSpinBox final : public QSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqWidthSpinBox)

public:
    static constexpr int kLower = 2;
    static constexpr int kUpper = 80;

    explicit TmqWidthSpinBox(QWidget* parent = nullptr);
    ~TmqWidthSpinBox() override;

    static int Lower() { return kLower; }
    static int Upper() { return kUpper; }
    // The value lies within the bounds.
    bool InBounds() const { return value() >= kLower && value() <= kUpper; }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};
