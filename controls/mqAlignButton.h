/*
 * Declares a final push button that adds nothing to QPushButton's own behaviour.
 */
#pragma once

// The framework push button.

#include <QPushButton>

class TmqAlignButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqAlignButton)

public:
    explicit TmqAlignButton(QWidget* parent = nullptr);
    ~TmqAlignButton() override;
};
