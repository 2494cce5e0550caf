#pragma once

// The framework label: its text drawn at a horizontal and a vertical offset from the top left.

#include <QLabel>

class TmqOffsetLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqOffsetLabel)
    Q_PROPERTY(int HorzOffset READ HorzOffset WRITE SetHorzOffset)
    Q_PROPERTY(int VertOffset READ VertOffset WRITE SetVertOffset)

public:
    explicit TmqOffsetLabel(QWidget* parent = nullptr);
    ~TmqOffsetLabel() override;

    int HorzOffset() const { return FHorzOffset; }
    void SetHorzOffset(int offset);
    int VertOffset() const { return FVertOffset; }
    void SetVertOffset(int offset);

private:
    void ApplyOffsets();

    int FHorzOffset = 0;
    int FVertOffset = 0;
};
