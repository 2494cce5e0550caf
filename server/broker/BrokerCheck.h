#pragma once

// What serve checks before it listens, and the certificate again once a day while it serves:
// the clinical region's journal must be on (else a crash may lose acknowledged filings), and
// the TLS certificate must not have expired. A certificate not valid yet (the clock may not be
// set yet) or expiring within kCertificateWarnDays is served with a warning (standard error
// and the audit trail).

#include "BrokerOptions.h"

#include <string>

inline constexpr int kCertificateWarnDays = 30;
inline constexpr int kCertificateCheckSec = 86400;

// False with what to do when the journal of the clinical region is off or unreadable.
bool CheckJournalAtStart(const std::string& dir, std::string* err);

// False with a reason when the certificate of options cannot be read or has expired; true
// without a TLS certificate. A warning (if any) has been written and audited.
bool CheckCertificate(const TBrokerOptions& options, std::string* err);
