#pragma once

// A panel that acts when clicked: a caption centred on a coloured face. Space and Enter click
// it from the keyboard; it shows its focus with a dotted border.

#include <QLabel>

class TmqClickPanel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqClickPanel)

public:
    explicit TmqClickPanel(QWidget* parent = nullptr);
    ~TmqClickPanel() override;

signals:
    void OnClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
