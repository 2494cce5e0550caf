/*
 * Keeps one set of raw host pointers, null until the host fills them, and reads it afresh on each
 * call, so a replaced object is seen at once; nothing here owns or deletes the objects.
 */
#include "mqHost.h"

#include "mqMessages.h"

THostObjects& mqHost()
{
    static THostObjects objects;
    return objects;
}

TmqSessionNotice& mqSessionNotice()
{
    static TmqSessionNotice notice;
    return notice;
}

IHostSession* mqSession()
{
    return mqHost().Session;
}

int mqUser()
{
    const IHostUser* user = mqHost().User;
    return user ? user->Number() : 0;
}

bool mqUserHoldsKey(const QString& key)
{
    const IHostUser* user = mqHost().User;
    // With no user set, every key counts as held, though mqUser() then gives 0.
    if (!user)
        return true;
    const std::optional<QStringList> keys = user->Keys();
    // No list grants every key; an empty list grants none.
    return !keys || keys->contains(key);
}

const TParamLimits* mqParamLimits()
{
    IHostSession* session = mqHost().Session;
    return session ? session->ParamLimits() : nullptr;
}

IHostPatient* mqPatient()
{
    return mqHost().Patient;
}
IHostPrintService* mqPrintService()
{
    return mqHost().PrintService;
}
IHostSpreadsheet* mqSpreadsheet()
{
    return mqHost().Spreadsheet;
}

void ShowInfo(const QString& text)
{
    // Without a message object the text is dropped.
    if (IHostMessages* m = mqHost().Messages)
        m->ShowInfo(text);
}

void ShowError(const QString& text)
{
    if (IHostMessages* m = mqHost().Messages)
        m->ShowError(text);
}

bool ConfirmYesNo(const QString& text)
{
    IHostMessages* m = mqHost().Messages;
    // With no message object to ask, the result is false, the same as a refusal.
    return m && m->ConfirmYesNo(text);
}

bool ConfirmOKCancel(const QString& text)
{
    IHostMessages* m = mqHost().Messages;
    return m && m->ConfirmOKCancel(text);
}

bool WarnOKCancel(const QString& text)
{
    IHostMessages* m = mqHost().Messages;
    return m && m->WarnOKCancel(text);
}
