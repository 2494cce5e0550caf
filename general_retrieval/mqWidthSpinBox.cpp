#include "mqWidthSpinBox.h"

#include <algorithm>

namespace {

// The most a typed width may have: any number of four digits is kept as typed.
constexpr int kTypedMost = 9999;

} // namespace

TmqWidthSpinBox::TmqWidthSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, kTypedMost);
    setValue(kLower);
    // Leaving the box with no digits keeps the last number rather than a silent one.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

TmqWidthSpinBox::~TmqWidthSpinBox() = default;

void TmqWidthSpinBox::stepBy(int steps)
{
    // A step from a value out of bounds lands on the nearer bound.
    setValue(std::clamp(value() + steps, kLower, kUpper));
    selectAll();
}

QAbstractSpinBox::StepEnabled TmqWidthSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (value() < kUpper)
        enabled |= StepUpEnabled;
    if (value() > kLower)
        enabled |= StepDownEnabled;
    return enabled;
}
