// whmr-server audit: who saw what. Reads the audit files of one or more instances (each
// with its rotated files FILE.1, FILE.2, …) and prints their events in time order, chosen by
// user, time and, for disclosures, by a patient their run or page listed (the disclosure
// store beside each file, see BrokerDisclosure.h).
#include "BrokerDisclosure.h"
#include "CliCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <sys/stat.h>

namespace cli {
namespace {

struct TEvent
{
    nlohmann::json Fields;
    std::string AuditFile;
};

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The current file and its rotated ones, oldest first.
std::vector<std::string> FilesOf(const std::string& base)
{
    std::vector<std::string> files;
    for (int i = 1; Exists(base + "." + std::to_string(i)); ++i)
        files.insert(files.begin(), base + "." + std::to_string(i));
    if (Exists(base))
        files.push_back(base);
    return files;
}

bool ReadEvents(const std::string& path, std::vector<TEvent>* events, std::string* err)
{
    std::ifstream in(path);
    if (!in) {
        *err = "cannot read " + path;
        return false;
    }
    std::string line;
    long bad = 0;
    while (std::getline(in, line)) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_object() || !event.contains("time") || !event["time"].is_string()) {
            ++bad;
            continue;
        }
        events->push_back({std::move(event), path});
    }
    if (bad)
        std::cerr << "whmr-server: " << path << ": lines that are not events: " << bad << "\n";
    return true;
}

// True when the disclosure's store file lists patient.
bool ListsPatient(const TEvent& event, const std::string& patient)
{
    const nlohmann::json& f = event.Fields;
    if (f.value("event", "") != "disclosure" || !f.contains("id") || !f["id"].is_string())
        return false;
    const std::string id = f["id"].get<std::string>();
    if (!std::regex_match(id, std::regex("[0-9a-f]{1,64}")))
        return false;
    std::ifstream in(DisclosureStoreFile(event.AuditFile, id));
    std::string line;
    while (std::getline(in, line))
        if (line == patient)
            return true;
    return false;
}

std::string Text(const nlohmann::json& v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// One event readably: time, event, user, address, then the rest as name=value.
std::string Readable(const nlohmann::json& f)
{
    std::string out = Text(f["time"]) + "  " + f.value("event", "?");
    if (f.contains("user"))
        out += "  " + Text(f["user"]);
    if (f.contains("from"))
        out += "  " + Text(f["from"]);
    for (const auto& [name, value] : f.items()) {
        if (name == "time" || name == "event" || name == "user" || name == "from" ||
            name == "pid")
            continue;
        if (name == "criteria" && value.is_array()) {
            std::string c;
            for (const auto& pair : value)
                if (pair.is_array() && pair.size() == 2)
                    c += (c.empty() ? "" : " ") + Text(pair[0]) + "=" + Text(pair[1]);
            out += "  criteria: " + (c.empty() ? std::string("(none)") : c);
            continue;
        }
        out += "  " + name + "=" + Text(value);
    }
    return out;
}

} // namespace

int Audit(const TArgs& args)
{
    std::vector<std::string> bases;
    std::string user, since, patient;
    bool asJson = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            asJson = true;
        } else if ((a == "--user" || a == "--since" || a == "--patient" ||
                    a == "--audit-file") &&
                   !hasValue) {
            return Usage(a + " needs a value");
        } else if (a == "--user") {
            user = args[++i];
        } else if (a == "--since") {
            since = args[++i];
            if (!std::regex_match(since, std::regex(R"(\d{4}-\d\d-\d\d(T\d\d:\d\d(:\d\d)?)?)")))
                return Usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC)");
        } else if (a == "--patient") {
            patient = args[++i];
            if (!std::regex_match(patient, std::regex("[1-9][0-9]{0,14}")))
                return Usage("--patient takes a patient number");
        } else if (a == "--audit-file") {
            bases.push_back(args[++i]);
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option: " + a);
        } else {
            bases.push_back(a + "/audit.log");
        }
    }
    if (bases.empty())
        return Usage("audit takes DIR or --audit-file FILE");
    std::vector<TEvent> events;
    std::string err;
    for (const std::string& base : bases) {
        const std::vector<std::string> files = FilesOf(base);
        if (files.empty())
            return Failed("no audit file " + base);
        for (const std::string& file : files)
            if (!ReadEvents(file, &events, &err))
                return Failed(err);
    }
    std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) {
        return a.Fields["time"].get<std::string>() < b.Fields["time"].get<std::string>();
    });
    for (const TEvent& event : events) {
        const nlohmann::json& f = event.Fields;
        if (!user.empty() && !(f.contains("user") && f["user"].is_string() &&
                               f["user"].get<std::string>() == user))
            continue;
        if (!since.empty() && f["time"].get<std::string>() < since)
            continue;
        if (!patient.empty() && !ListsPatient(event, patient))
            continue;
        std::cout << (asJson ? f.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                             : Readable(f))
                  << '\n';
    }
    return 0;
}

} // namespace cli
