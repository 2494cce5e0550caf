#pragma once

// When the first certificate of a PEM file stops being valid, for whmr-server status.

#include <string>

// Seconds since the epoch of the certificate's notAfter; false with a reason.
bool CertificateExpiry(const std::string& path, long long* notAfter, std::string* err);
