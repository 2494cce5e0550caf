/*
 * Checks made on the journal and the TLS certificate, where false carries a reason in err.
 * CheckCertificate also lets some certificates pass with a warning, which goes both to standard
 * error and to the audit trail.
 */
#include "BrokerCheck.h"

#include "BrokerAudit.h"
#include "DbJournal.h"
#include "TlsCert.h"

#include <fstream>
#include <sstream>

bool CheckJournalAtStart(const std::string& dir, std::string* err)
{
    const TJournalState state = ClinicalJournalState(dir, err);
    if (state == TJournalState::On)
        return true;
    // Any state other than On and Off keeps the reason that ClinicalJournalState was given err
    // for.
    if (state == TJournalState::Off)
        *err = "journaling of the clinical data in " + dir +
               " is off, so a crash could lose filings that were confirmed; turn it on with "
               "whmr-server journal " + dir + " --on and serve again";
    return false;
}

bool CheckCertificate(const TBrokerOptions& options, std::string* err)
{
    // Without a certificate configured there is nothing to check.
    if (options.TlsCert.empty())
        return true;
    std::ifstream in(options.TlsCert);
    std::stringstream text;
    text << in.rdbuf();
    long long starts = 0, ends = 0;
    if (!in || !CertificateValidity(text.str(), &starts, &ends, err)) {
        *err = "cannot read the certificate " + options.TlsCert + ": " + *err;
        return false;
    }
    // Both figures are seconds from now, so an end at or below zero has passed: -172800 is
    // reported as 2 days ago.
    if (ends <= 0) {
        Audit("certificate", {{"file", options.TlsCert}, {"state", "expired"},
                              {"days", ends / 86400}});
        *err = "the certificate " + options.TlsCert + " has expired (" +
               std::to_string(-ends / 86400) +
               " days ago): make a new one (whmr-server cert) and give it to the users";
        return false;
    }
    std::string warning;
    // A certificate that is not valid yet gets this warning alone, even if it also ends soon.
    // Divisions round down: 5400 seconds are told as 1 hour.
    if (starts > 0)
        warning = "the certificate " + options.TlsCert + " is not valid yet (for another " +
                  std::to_string(starts / 3600) +
                  " hours): clients refuse it until then; is the clock of this machine right?";
    else if (ends < static_cast<long long>(kCertificateWarnDays) * 86400)
        warning = "the certificate " + options.TlsCert + " expires in " +
                  std::to_string(ends / 86400) +
                  " days: make a new one (whmr-server cert) and give it to the users";
    if (!warning.empty()) {
        Diagnose("warning: " + warning);
        Audit("certificate", {{"file", options.TlsCert},
                              {"state", starts > 0 ? "not-yet-valid" : "expires-soon"},
                              {"startsInSec", starts},
                              {"endsInSec", ends}});
    }
    return true;
}
