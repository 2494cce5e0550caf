// The guard of a connection's filings: a procedure that writes the clinical region runs only
// while there is room on the disk and the journal is on, and is acknowledged only when the
// journal was still on after it (GT.M closes a journal it cannot write and goes on without it).
// A journal found closed is turned on again once there is room.

#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "DbJournal.h"

#include <set>

namespace {

// The procedures that write the clinical region.
const std::set<std::string, std::less<>> kFilingProcedures = {
    "ZEMOWHR3 CREATMP", "ZEMOWHR3 DELTMP",  "ZEMOWHR3 FILETMP", "ZEMOWHR3 UPDTTMP",
    "ZEMOWHR3 DELTYPE", "ZEMOWHR3 PICKDEF", "ZEMOWHR3 SAVEPT",  "ZEMOWHR3 RESTSP",
    "ZEMOWHR3 DROPSP",  "ZEMOWHRP PREPRPT",
};

constexpr const char* kDiskFullText = "The server's disk is nearly full.";
constexpr const char* kNoJournalText =
    "The server cannot journal filings at the moment, so nothing was filed. Try again later.";
constexpr const char* kUnjournaledText =
    "The server's journal could not be written, so this filing is not confirmed. Try again "
    "later.";

} // namespace

bool IsFilingProcedure(const std::string& rpc)
{
    return kFilingProcedures.count(rpc) != 0;
}

bool TBrokerConnection::ReadyToFile(const wire::json& id, const std::string& rpc)
{
    const long long free = FreeSpace(FOptions.Dir);
    if (free >= 0 && free < FOptions.MinFreeBytes) {
        Audit("disk-low", {{"free", free},
                           {"min", FOptions.MinFreeBytes},
                           {"rpc", rpc},
                           {"user", FUserName},
                           {"from", FPeer.Address}});
        SendError(id, wire::TErrorCode::MError, kDiskFullText);
        return false;
    }
    // The check after the last filing found the journal on: one closed since is caught by the
    // check after this one, which then confirms nothing.
    if (FJournalSeenOn)
        return true;
    std::string err;
    TJournalState state = ClinicalJournalState(FOptions.Dir, &err);
    if (state == TJournalState::Off) {
        // There is room again (or the journal was closed for another reason): a new one.
        if (TurnJournalOn(FOptions.Dir, &err)) {
            state = ClinicalJournalState(FOptions.Dir, &err);
            if (state == TJournalState::On)
                Audit("journal", {{"state", "on"}, {"reason", "turned on again"}});
        } else {
            Audit("journal", {{"state", "off"}, {"reason", err.substr(0, 500)}});
        }
    }
    FJournalSeenOn = state == TJournalState::On;
    if (state != TJournalState::On) {
        if (!err.empty())
            Diagnose(err);
        SendError(id, wire::TErrorCode::MError, kNoJournalText);
        return false;
    }
    return true;
}

bool TBrokerConnection::JournaledAfterFiling(const wire::json& id, const std::string& rpc)
{
    std::string err;
    FJournalSeenOn = ClinicalJournalState(FOptions.Dir, &err) == TJournalState::On;
    if (FJournalSeenOn)
        return true;
    Audit("journal", {{"state", "off"},
                      {"reason", "closed during a filing"},
                      {"rpc", rpc},
                      {"user", FUserName},
                      {"from", FPeer.Address}});
    SendError(id, wire::TErrorCode::MError, kUnjournaledText);
    return false;
}
