#pragma once

// Scripted answers to confirmations and a record of every box shown.

#include "mqMessages.h"

#include <QString>
#include <QStringList>

#include <deque>

class FakeMessages final : public IHostMessages
{
public:
    enum class TKind
    {
        Info,
        Error,
        YesNo,
        OKCancel,
        WarnOKCancel
    };

    struct TBox
    {
        TKind Kind;
        QString Text;
    };

    // Answers for the next confirmations, in order; when none is queued the default answers.
    void QueueAnswer(bool answer) { FAnswers.push_back(answer); }
    void SetDefaultAnswer(bool answer) { FDefault = answer; }

    const std::deque<TBox>& Boxes() const { return FBoxes; }
    QStringList Texts() const;
    QStringList TextsOf(TKind kind) const;
    void Clear() { FBoxes.clear(); }

    void ShowInfo(const QString& text) override { FBoxes.push_back({TKind::Info, text}); }
    void ShowError(const QString& text) override { FBoxes.push_back({TKind::Error, text}); }
    bool ConfirmYesNo(const QString& text) override;
    bool ConfirmOKCancel(const QString& text) override;
    bool WarnOKCancel(const QString& text) override;

private:
    bool Answer();

    std::deque<TBox> FBoxes;
    std::deque<bool> FAnswers;
    bool FDefault = false;
};
