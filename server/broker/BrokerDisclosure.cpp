#include "BrokerDisclosure.h"

#include "BrokerAudit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

bool DisclosesPatients(const std::string& rpc, const std::string& file)
{
    if (rpc == "ZEMOWHRP GETRPT")
        return true;
    // The lister serves neither patient file; the paged lists serve the patient file.
    return rpc == "ZEMOWHRP SRCLIST" && (file == "2" || file == "9002086.1");
}

std::string NewDisclosureId()
{
    std::random_device random;
    char id[33];
    for (int i = 0; i < 4; ++i)
        std::snprintf(id + i * 8, 9, "%08x", static_cast<unsigned>(random()));
    return id;
}

std::string DisclosureStoreFile(const std::string& auditPath, const std::string& id)
{
    return FolderOf(auditPath) + "/disclosed/" + id;
}

std::string MakeDisclosureStore(const std::string& auditPath, const std::string& id)
{
    const std::string folder = FolderOf(auditPath) + "/disclosed";
    struct stat st
    {
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && (::stat(folder.c_str(), &st) != 0 ||
                                                 !S_ISDIR(st.st_mode))) {
        Diagnose("cannot make the disclosure store " + folder);
        return std::string();
    }
    return DisclosureStoreFile(auditPath, id);
}

long CountStoredPatients(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in)
        return -1;
    return static_cast<long>(std::count(std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>(), '\n'));
}

TDiscloseScope::TDiscloseScope(const std::string& path)
{
    if (!path.empty())
        ::setenv(kDiscloseVariable, path.c_str(), 1);
}

TDiscloseScope::~TDiscloseScope()
{
    ::unsetenv(kDiscloseVariable);
}

void AuditDisclosure(nlohmann::json fields, const std::string& storePath, long rows)
{
    if (rows >= 0)
        fields["rows"] = rows;
    const long patients = CountStoredPatients(storePath);
    if (patients >= 0)
        fields["patients"] = patients;
    Audit("disclosure", fields);
}
