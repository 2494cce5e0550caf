// TBrokerConnection: signing on over TCP, with the sign-on guard's delays and lockouts and the
// pool of signed-on connections.
#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "BrokerAuth.h"

#include <cstdio>
#include <chrono>
#include <thread>

bool TBrokerConnection::TakeSignedOnSlot()
{
    if (!FPeer.SignedOn)
        return true;
    // Set first, then count: of two sign-ons racing for the last slot neither gets more.
    FPeer.SignedOn->store(1);
    std::size_t signedOn = 0;
    for (std::size_t i = 0; i < FPeer.Slots; ++i)
        signedOn += FPeer.AllSignedOn[i].load() ? 1 : 0;
    if (signedOn <= FOptions.MaxConnections)
        return true;
    FPeer.SignedOn->store(0);
    return false;
}

wire::TLoginResult TBrokerConnection::LoginResult(std::int64_t duz, const std::string& name)
{
    wire::TLoginResult result{duz, name, {}, true};
    std::string err;
    // Without its keys the reply means every key to the client; the server still refuses
    // each call for which a key is missing.
    if (!FEngine || !FEngine->UserKeys(duz, &result.Keys, &err)) {
        std::fprintf(stderr, "whmr-server: the keys of user %lld: %s\n",
                     static_cast<long long>(duz), err.c_str());
        result.Keys.clear();
        result.HasKeys = false;
    }
    return result;
}

void TBrokerConnection::Login(const wire::json& id, const wire::json& params)
{
    wire::TLoginParams login;
    std::string why;
    if (!wire::DecodeLogin(params, login, why))
        return SendError(id, wire::TErrorCode::InvalidParams, why);
    if (FLocalUid >= 0 && login.User.empty() && login.Access.empty() && login.Verify.empty())
        return Send(wire::MakeResult(id, wire::EncodeLoginResult(LoginResult(FDuz, FUserName))));
    if (!OpenEngine())
        return CloseClient(false);

    // The name as typed, cut for the log (it is not a code, but need not be long).
    const std::string who = login.User.substr(0, 64);
    TSignOnGuard* guard = FPeer.Guard;
    const TSignOnPolicy policy = guard ? guard->Policy() : TSignOnPolicy{};
    if (guard) {
        const TSignOnGuard::TCheck check = guard->Check(login.User, FPeer.Host);
        if (check.Locked) {
            // The same answer, after the same wait, for every name: a lock tells nothing of
            // whether the account exists.
            Audit("signon-locked", {{"user", who},
                                    {"from", FPeer.Address},
                                    {"lock", check.AccountLocked ? "account" : "address"},
                                    {"seconds_left", check.SecondsLeft}});
            std::this_thread::sleep_for(std::chrono::milliseconds(policy.BaseDelayMs));
            return SendError(id, wire::TErrorCode::NotLoggedIn,
                             "too many failed sign-ons; try again in " +
                                 std::to_string((check.SecondsLeft + 59) / 60) + " minutes");
        }
    }

    std::int64_t duz = 0;
    std::string name, hash, err;
    bool ok = false;
    {
        THashSlot slot(BrokerRunDir(FOptions.Dir), FOptions.HashSlots, 30000);
        if (!slot.Held())
            return SendError(id, wire::TErrorCode::LimitExceeded,
                             "too many logins at once; try again");
        if (!FEngine->FindUser(login.User, &duz, &name, &hash, &err)) {
            // GT.M's text is for the server's diagnostics, not for a peer signing on.
            std::fprintf(stderr, "whmr-server: sign-on: %s\n", err.c_str());
            return SendError(id, wire::TErrorCode::MError,
                             "The server could not complete the request.");
        }
        // Unknown users are checked against a dummy hash: the time taken is the same.
        ok = VerifyCodes(duz > 0 ? hash : std::string(), login.Access, login.Verify) && duz > 0;
    }
    if (!ok) {
        ++FFailedLogins;
        TSignOnGuard::TFailure failure;
        failure.DelayMs = policy.BaseDelayMs;
        if (guard)
            failure = guard->Failed(login.User, FPeer.Host);
        Audit("signon-failed", {{"user", who},
                                {"from", FPeer.Address},
                                {"account_failures", failure.AccountCount},
                                {"address_failures", failure.AddressCount}});
        if (failure.AccountLockedNow)
            Audit("lockout", {{"lock", "account"},
                              {"user", who},
                              {"from", FPeer.Address},
                              {"seconds", policy.LockoutSec}});
        if (failure.AddressLockedNow)
            Audit("lockout",
                  {{"lock", "address"}, {"from", FPeer.Address}, {"seconds", policy.LockoutSec}});
        std::this_thread::sleep_for(std::chrono::milliseconds(failure.DelayMs));
        SendError(id, wire::TErrorCode::NotLoggedIn, "wrong user name or codes");
        if (FFailedLogins >= FOptions.MaxFailedLogins)
            CloseClient(false);
        // The next try gets the whole sign-on time again (the tries on one connection are
        // few, so a peer still cannot hold its place for long).
        FConnectedAt = TClock::now();
        return;
    }
    if (guard)
        guard->Succeeded(login.User, FPeer.Host);
    if (!TakeSignedOnSlot()) {
        Audit("refused", {{"from", FPeer.Address}, {"user", who}, {"reason", "signed-on pool full"}});
        SendError(id, wire::TErrorCode::LimitExceeded, "too many connections");
        return CloseClient(false);
    }
    FLoggedIn = true;
    FDuz = duz;
    FUserName = name;
    FFramer.SetLimit(FOptions.LineLimit);
    Audit("signon", {{"user", name}, {"duz", duz}, {"from", FPeer.Address},
                     {"tls", FStream.IsTls()}});
    Send(wire::MakeResult(id, wire::EncodeLoginResult(LoginResult(duz, name))));
    EnsureSpare();
}
