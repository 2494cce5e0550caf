#pragma once

// Disclosures of patient data: every answer that carries the patient file (2), the procedure
// file (9002086.1) or a report's result writes one audit event "disclosure" with the user,
// the address, the procedure, the report type or file, the criteria, the rows returned and
// the patients listed, e.g.
//   {"event":"disclosure","id":"5f0c…","user":"CLERK","duz":3,"from":"tcp:…",
//    "rpc":"ZEMOWHRP GETRPT","type":"5","criteria":[["BWB","1"]],"rows":120,"patients":41}
// The patients a run or page listed or counted are kept in the disclosure store beside the
// audit file: DIRECTORY-OF-AUDIT/disclosed/ID, one line each: "N" a patient, "A-B" every
// patient from A to B (so a counting report of most of the register is a few lines), "=TEXT"
// a patient that is not a number. The M code writes it through DISCLOSE^ZEMOWHRU into the
// file WHMR_DISCLOSE names for the call. `whmr-server audit` reads both to answer who saw
// which patients.
//
// A report a secondary made (ReplicaRouter.h) is recorded by the primary as its own: the
// secondary's job keeps its store in a file of its own, then sends it with its rows after the
// completion (kDisclosedMark and a JSON object {"rows":N,"store":TEXT}); the primary's job
// checks it and writes the same event and store as for a report made here, with "replica".

#include <nlohmann/json.hpp>

#include <string>

// The variable that names the store file of the call in progress to the M code.
inline constexpr const char* kDiscloseVariable = "WHMR_DISCLOSE";

// True when procedure rpc with the given file parameter (SRCLIST's first) returns patient data.
bool DisclosesPatients(const std::string& rpc, const std::string& file);

// A new event id (32 hex digits, random) and the store file of it beside the audit at
// auditPath (its folder made 0700 when missing); empty when the folder cannot be made.
std::string NewDisclosureId();
std::string DisclosureStoreFile(const std::string& auditPath, const std::string& id);
std::string MakeDisclosureStore(const std::string& auditPath, const std::string& id);

// The number of patients in a store file; -1 when there is none (nothing was recorded).
long CountStoredPatients(const std::string& path);

// True when the store file at path lists patient number patient.
bool StoreListsPatient(const std::string& path, unsigned long long patient);

// True when text is a store's text: lines as above, each ended by a newline.
bool IsStoreText(const std::string& text);

// Sets kDiscloseVariable to path for as long as it lives.
class TDiscloseScope final
{
public:
    explicit TDiscloseScope(const std::string& path);
    ~TDiscloseScope();
    TDiscloseScope(const TDiscloseScope&) = delete;
    TDiscloseScope& operator=(const TDiscloseScope&) = delete;
};

// Writes the event: fields, with the rows and, when the store file holds any, the patients.
void AuditDisclosure(nlohmann::json fields, const std::string& storePath, long rows);

// On a secondary: a new private file for the store of a report made for a primary, in the
// database's folder dir; empty when it cannot be made.
std::string MakeRelayStore(const std::string& dir);

// On a secondary: the line that follows the report's completion for the primary, with rows
// and the store at path (which is removed).
std::string RelayedDisclosureLine(const std::string& path, long rows);

// On the primary: writes the event of a report a secondary made, with the rows and store of
// line (RelayedDisclosureLine's, or empty when none came) into storePath.
void AuditRelayedDisclosure(nlohmann::json fields, const std::string& storePath,
                            const std::string& line);
