/*
 * Builds a plain QPushButton; construction only passes the parent on.
 */
#include "mqAlignButton.h"

TmqAlignButton::TmqAlignButton(QWidget* parent) : QPushButton(parent) {}

TmqAlignButton::~TmqAlignButton() = default;
