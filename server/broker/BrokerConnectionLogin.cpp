// TBrokerConnection: signing on over TCP, with the sign-on guard's delays and lockouts, the
// pool of signed-on connections and each user's share of it.
#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "BrokerAuth.h"
#include "BrokerRefusal.h"

#include <cstdio>
#include <chrono>
#include <thread>

namespace {

constexpr const char* kWrongCodes = "Wrong user name or codes.";

// "15 minutes", "1 minute", "30 seconds": how long a lock holds, in the words of the answers.
std::string Duration(int seconds)
{
    if (seconds >= 60) {
        const int minutes = (seconds + 59) / 60;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string LockedText(int seconds)
{
    return "Too many failed sign-ons: this account is locked for " + Duration(seconds) + ".";
}

} // namespace

bool TBrokerConnection::StartSigningOn()
{
    if (!FPeer.Slot || FLoggedIn)
        return true;
    const auto state = static_cast<TSlotState>(FPeer.Slot->State.load());
    if (state != TSlotState::Silent)
        return state != TSlotState::Evicted;
    return MoveSlot(FPeer.Slot, TSlotState::Silent, TSlotState::SigningOn);
}

bool TBrokerConnection::TakeSignedOnSlot()
{
    if (!FPeer.Slot)
        return true;
    // Set first, then count: of two sign-ons racing for the last place neither gets more.
    FPeer.Slot->Duz.store(FDuz);
    FPeer.Slot->State.store(static_cast<unsigned char>(TSlotState::SignedOn));
    std::size_t signedOn = 0, ofUser = 0;
    for (std::size_t i = 0; i < FPeer.Slots; ++i) {
        const TSlot& other = FPeer.AllSlots[i];
        if (static_cast<TSlotState>(other.State.load()) != TSlotState::SignedOn)
            continue;
        ++signedOn;
        ofUser += other.Duz.load() == FDuz ? 1 : 0;
    }
    if (signedOn <= FOptions.MaxConnections && ofUser <= FOptions.MaxUserConnections)
        return true;
    FPeer.Slot->State.store(static_cast<unsigned char>(TSlotState::SigningOn));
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

void TBrokerConnection::SendLoginError(const wire::json& id, const std::string& message,
                                       const wire::json& data)
{
    Send(ErrorWithData(id, wire::TErrorCode::NotLoggedIn, message, data));
}

void TBrokerConnection::Login(const wire::json& id, const wire::json& params)
{
    wire::TLoginParams login;
    std::string why;
    if (!wire::DecodeLogin(params, login, &why))
        return SendError(id, wire::TErrorCode::InvalidParams, why);
    if (FLocalUid >= 0 && login.User.empty() && login.Access.empty() && login.Verify.empty())
        return Send(wire::MakeResult(id, wire::EncodeLoginResult(LoginResult(FDuz, FUserName))));
    if (!OpenEngine())
        return CloseClient(false);

    // The name as typed, cut for the log (it is not a code, but need not be long).
    const std::string who = login.User.substr(0, 64);
    TSignOnGuard* guard = FPeer.Guard;
    const TSignOnPolicy policy = guard ? guard->Policy() : TSignOnPolicy{};
    // The try is counted before the codes are looked at; another try of the same account
    // is waited for (one verification) rather than run beside it.
    const TSignOnGuard::TTry attempt =
        guard ? guard->Begin(login.User, FPeer.Host, FOptions.LoginTimeoutSec * 1000)
              : TSignOnGuard::TTry{true};
    if (attempt.Busy)
        return SendError(id, wire::TErrorCode::LimitExceeded,
                         "Too many sign-ons at once. Try again in a moment.");
    if (!attempt.Allowed) {
        // The same answer, after the same wait, for every name: a lock tells nothing of
        // whether the account exists.
        Audit("signon-locked", {{"user", who},
                                {"from", FPeer.Address},
                                {"lock", attempt.Everywhere ? "everywhere" : "address"},
                                {"seconds_left", attempt.LockedSeconds}});
        std::this_thread::sleep_for(std::chrono::milliseconds(policy.BaseDelayMs));
        return SendLoginError(id, LockedText(attempt.LockedSeconds),
                              {{"lockedSeconds", attempt.LockedSeconds}});
    }

    std::int64_t duz = 0;
    std::string name, hash, err;
    bool ok = false;
    {
        THashSlot slot(BrokerRunDir(FOptions.Dir), FOptions.HashSlots, 30000);
        if (!slot.Held() || !FEngine->FindUser(login.User, &duz, &name, &hash, &err)) {
            if (guard)
                guard->Abandon(login.User, FPeer.Host);
            if (!slot.Held())
                return SendError(id, wire::TErrorCode::LimitExceeded,
                                 "Too many sign-ons at once. Try again in a moment.");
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
                                {"everywhere_failures", failure.EverywhereCount},
                                {"address_failures", failure.AddressCount}});
        if (failure.LockedNow || failure.EverywhereNow)
            Audit("lockout", {{"lock", failure.EverywhereNow ? "everywhere" : "address"},
                              {"user", who},
                              {"from", FPeer.Address},
                              {"seconds", policy.LockoutSec}});
        std::this_thread::sleep_for(std::chrono::milliseconds(failure.DelayMs));
        if (failure.LockedNow || failure.EverywhereNow)
            SendLoginError(id, std::string(kWrongCodes) + " " + LockedText(policy.LockoutSec),
                           {{"lockedSeconds", policy.LockoutSec}});
        else if (guard && failure.TriesLeft == 1)
            SendLoginError(id,
                           std::string(kWrongCodes) +
                               " One more failed sign-on locks this account for " +
                               Duration(policy.LockoutSec) + ".",
                           {{"triesLeft", 1}, {"lockSeconds", policy.LockoutSec}});
        else
            SendLoginError(id, kWrongCodes, wire::json::object());
        if (FFailedLogins >= FOptions.MaxFailedLogins)
            CloseClient(false);
        // The next try gets the whole sign-on time again (the tries on one connection are
        // few, so a peer still cannot hold its place for long).
        FConnectedAt = TClock::now();
        return;
    }
    if (guard)
        guard->Succeeded(login.User, FPeer.Host);
    FDuz = duz;
    if (!TakeSignedOnSlot()) {
        FDuz = 0;
        Audit("refused",
              {{"from", FPeer.Address}, {"user", who}, {"reason", "signed-on pool full"}});
        SendError(id, wire::TErrorCode::LimitExceeded,
                  "Too many connections are signed on (at most " +
                      std::to_string(FOptions.MaxUserConnections) + " for one user and " +
                      std::to_string(FOptions.MaxConnections) +
                      " in all). Close one and try again.");
        return CloseClient(false);
    }
    FLoggedIn = true;
    FUserName = name;
    FFramer.SetLimit(FOptions.LineLimit);
    Audit("signon",
          {{"user", name}, {"duz", duz}, {"from", FPeer.Address}, {"tls", FStream.IsTls()}});
    Send(wire::MakeResult(id, wire::EncodeLoginResult(LoginResult(duz, name))));
    EnsureSpare();
}
