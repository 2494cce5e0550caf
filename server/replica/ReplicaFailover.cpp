/*
 * Gathers what is needed when a replica takes over: whether a primary still shows itself, and
 * which filings a rollback took out. ListLostFilings finds the extract files and passes their text
 * to ParseLostTransactions, which groups the records by sequence number and uses SplitNode and
 * Describe to put each into words. PrimaryAnswers watches the replication link or the port itself,
 * and a check that cannot be made counts as an answer, with the reason in why. SetRejoinPort
 * changes the port in a primary's stored configuration.
 */
#include "ReplicaFailover.h"

#include "GtmEnvironment.h"
#include "ReplicaTools.h"
#include "Spawn.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The source servers' heartbeat is every 2 s and a lost connection is retried every 5 s
// (Replication.cpp's -connectparams): within these a live primary shows itself.
constexpr int kLinkSilentMs = 6000;
// Covers one full 5 s retry interval with 2 s to spare.
constexpr int kCallWaitMs = 7000;

// A file that cannot be opened gives "" here, so ListLostFilings tests the opening itself first.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether someone connects to the loopback-or-any port within ms (the receiver is not running).
bool SomeoneCalls(int port, int ms, std::string* why)
{
    // An IPv6 socket with IPV6_V6ONLY off also takes IPv4 connections, so one listener covers
    // both.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    // A port that cannot be listened on leaves the question open, so the result is true, the
    // cautious answer.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0) {
        *why = "the replication port " + std::to_string(port) + " is taken by another program (" +
               std::strerror(errno) + ")";
        if (fd >= 0)
            ::close(fd);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    // The kernel completes a connection on its own once the socket listens, so a waiting caller
    // makes the socket readable without an accept.
    const bool called = ::poll(&p, 1, ms) > 0;
    ::close(fd);
    if (called)
        *why = "a source server called at the replication port " + std::to_string(port);
    return called;
}

// The receiver runs: a connection on its port that has heard from the far end recently.
bool LinkHeard(int port, std::string* why)
{
    std::string output;
    const std::string filter = "( sport = :" + std::to_string(port) + " )";
    // With -i, ss adds the connection's internals to the output, among them the lastrcv field, the
    // milliseconds since data last arrived. The filter keeps only connections whose local port is
    // this one.
    if (RunProgram({"/bin/ss", "-H", "-t", "-n", "-i", "state", "established", filter}, "",
                   &output) != 0) {
        *why = "cannot look at the replication link: " + output;
        return true;
    }
    std::istringstream words(output);
    // One recent connection is enough. "lastrcv:1800" is below 6000 and counts as heard,
    // "lastrcv:6000" does not; the 8 skips the label.
    for (std::string w; words >> w;)
        if (w.rfind("lastrcv:", 0) == 0 && std::atol(w.c_str() + 8) < kLinkSilentMs) {
            *why = "the replication link on port " + std::to_string(port) +
                   " heard from the primary " + w.substr(8) + " ms ago";
            return true;
        }
    return false;
}

// The date and time of a $HOROLOG ("days,seconds", local time) as YYYY-MM-DD HH:MM:SS.
std::string HorologText(const std::string& h)
{
    const size_t comma = h.find(',');
    if (comma == std::string::npos)
        return h;
    // Days since 1840-12-31; 47117 of them to 1970-01-01. The clock is the file's local time.
    const long long days = std::atoll(h.c_str()) - 47117, secs = std::atoll(h.c_str() + comma + 1);
    // For "47118,3661" this is 1 * 86400 + 3661 = 90061 seconds, shown as 01:01:01 on the day
    // after the epoch. gmtime_r is used because the value is local time already, and localtime_r
    // would shift it a second time.
    const std::time_t t = static_cast<std::time_t>(days * 86400 + secs);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// A global node of an extract: ^NAME(sub,...)=value, subscripts unquoted. False when it is not.
bool SplitNode(const std::string& text, std::string* global, std::vector<std::string>* subs,
               std::string* value)
{
    // For ^ZEMO(9002086.88,12,0)="A^B" the global is ZEMO, the subscripts are 9002086.88, 12 and
    // 0, and the value is A^B. On false the outputs may be partly filled, and the caller falls
    // back to the raw text.
    if (text.empty() || text[0] != '^')
        return false;
    size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '%'))
        ++i;
    *global = text.substr(1, i - 1);
    subs->clear();
    if (i < text.size() && text[i] == '(') {
        ++i;
        for (;;) {
            std::string sub;
            if (i < text.size() && text[i] == '"') {
                for (++i; i < text.size(); ++i) {
                    // A quote inside a string is written twice. The first is added and stepped
                    // over, the loop steps over the second, so "a""b" gives a"b.
                    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                        sub += text[i++];
                    else if (text[i] == '"')
                        break;
                    else
                        sub += text[i];
                }
                // Steps past the closing quote. For a string that never closes this moves beyond
                // the end, which the size test below turns into false.
                ++i;
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != ')')
                    sub += text[i++];
            }
            subs->push_back(sub);
            if (i >= text.size())
                return false;
            if (text[i] == ')')
                break;
            if (text[i] != ',')
                return false; // a subscript made of parts ($C()): kept as the raw node
            ++i;
        }
        ++i;
    }
    // A kill record has no "=", so its value stays empty.
    value->clear();
    if (i < text.size() && text[i] == '=') {
        const std::string v = text.substr(i + 1);
        // A value that does not begin with a quote, such as 12, is taken as it stands.
        if (v.size() >= 2 && v.front() == '"') {
            for (size_t k = 1; k < v.size(); ++k) {
                if (v[k] == '"' && k + 1 < v.size() && v[k + 1] == '"')
                    *value += v[k++];
                else if (v[k] == '"')
                    break;
                else
                    *value += v[k];
            }
        } else {
            *value = v;
        }
    }
    return !global->empty();
}

// Pieces count from 1, as in M's $PIECE: piece 2 of "a^b^c" is "b", and piece 4 is "". For the
// last piece find returns npos, and substr stops at the end of the string.
std::string Piece(const std::string& s, int n)
{
    size_t from = 0;
    for (int k = 1; k < n; ++k) {
        from = s.find('^', from);
        if (from == std::string::npos)
            return "";
        ++from;
    }
    return s.substr(from, s.find('^', from) - from);
}

bool Digits(const std::string& s)
{
    // At most 18 digits pass, which always fits a long long, so std::stoll on a checked string
    // cannot overflow.
    return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// What one node of a filing is, in plain terms; name and user filled when the node says.
std::string Describe(const std::string& global, const std::vector<std::string>& subs,
                     const std::string& value, bool set, std::string* name, std::string* user)
{
    // The file's header and cross-references go with the entries they index.
    if (global == "ZEMO" && !subs.empty() &&
        (subs.size() == 1 || !Digits(subs[1]) || subs[1] == "0"))
        return "";
    // Cross-references and the header were dropped above, so here the second subscript is an entry
    // number above a file's own 0 node.
    if (global == "ZEMO" && subs.size() >= 2 && subs[0] == "9002086.88" && Digits(subs[1])) {
        // Only a set of the entry's 0 node carries these: piece 1 is the name, piece 9 the user
        // when it is a number. Other nodes of the entry give the same description without them.
        if (set && subs.size() == 3 && subs[2] == "0") {
            *name = Piece(value, 1);
            if (Digits(Piece(value, 9)))
                *user = Piece(value, 9);
        }
        return "definition " + subs[1];
    }
    if (global == "ZEMOWHSP" && subs.size() >= 2 && Digits(subs[0]) && Digits(subs[1])) {
        *user = subs[0];
        return "snapshot of definition " + subs[1];
    }
    if (global == "ZEMO" && subs.size() >= 2 && subs[0] == "9002086.1" && Digits(subs[1]))
        return "procedure " + subs[1];
    // Any other global is shown by its first subscript alone, as in ^X(5,...), so many nodes under
    // it fold into one description.
    return "^" + global + (subs.empty() ? "" : "(" + subs[0] + ",...)");
}

} // namespace

// Filings are appended to out, and those read before a bad line stay there when this returns
// false. The maps live for one call, so equal sequence numbers in two files remain separate
// filings.
bool ParseLostTransactions(const std::string& file, const std::string& text,
                           std::vector<TLostFiling>* out, std::string* err)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Holds positions in out rather than pointers, because push_back may move the elements.
    std::map<long long, size_t> bySeqno;
    std::map<size_t, std::vector<std::string>> whats; // filing -> its descriptions in order
    std::map<size_t, std::string> names;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line.rfind("GDSJEX", 0) != 0) {
                *err = file + ":1: not a lost-transaction file";
                return false;
            }
            continue;
        }
        if (line.empty())
            continue;
        std::vector<std::string> f;
        size_t from = 0;
        // Only the first ten fields are split off; the rest of the line is the node, which may
        // itself contain backslashes. A line with fewer than ten backslashes leaves from beyond
        // its end, the mark for a missing node.
        while (f.size() < 10) {
            const size_t at = line.find('\\', from);
            if (at == std::string::npos) {
                f.push_back(line.substr(from));
                from = line.size() + 1;
                break;
            }
            f.push_back(line.substr(from, at - from));
            from = at + 1;
        }
        const std::string type = f[0];
        // Type 05 is a set and the other two are kills. Field 5, counted from 0, is the sequence
        // number that ties the updates of one filing together.
        const bool update = type == "04" || type == "05" || type == "10";
        if (type.size() != 2 || !Digits(type) || (update && (f.size() < 6 || !Digits(f[5])))) {
            *err = file + ":" + std::to_string(number) + ": not a journal record: " +
                   line.substr(0, 40);
            return false;
        }
        if (!update)
            continue; // transaction marks, process marks and the end
        if (from > line.size()) {
            *err = file + ":" + std::to_string(number) + ": a record without its node";
            return false;
        }
        const long long seqno = std::stoll(f[5]);
        // emplace leaves an existing entry alone, so a filing keeps the time of its first record,
        // and filings stand in order of first appearance.
        auto [it, added] = bySeqno.emplace(seqno, out->size());
        if (added) {
            TLostFiling filing;
            filing.File = file;
            filing.Seqno = seqno;
            filing.When = HorologText(f[1]);
            out->push_back(filing);
        }
        TLostFiling& filing = (*out)[it->second];
        const std::string node = line.substr(from);
        filing.Nodes.push_back((type == "05" ? "set " : "kill ") + node);
        std::string global, value, name, user;
        std::vector<std::string> subs;
        // When the node cannot be taken apart, its text up to the "=" serves as the description.
        const std::string what = SplitNode(node, &global, &subs, &value)
                                     ? Describe(global, subs, value, type == "05", &name, &user)
                                     : node.substr(0, node.find('='));
        auto& list = whats[it->second];
        // Several nodes of one entry give the same words, so each description is kept once, in
        // order of appearance.
        if (!what.empty() && std::find(list.begin(), list.end(), what) == list.end())
            list.push_back(what);
        if (!name.empty())
            names[it->second] = name;
        // The first user found stays, whereas a later name replaces an earlier one.
        if (filing.User.empty())
            filing.User = user;
    }
    // The name can come on a later node than the one that first gave the description, so the two
    // are joined only now. Definition 12 named ABC reads: definition 12 "ABC".
    for (auto& [index, list] : whats) {
        std::string text;
        for (const std::string& w : list) {
            text += (text.empty() ? "" : "; ") + w;
            if (names.count(index) && w.rfind("definition ", 0) == 0)
                text += " \"" + names[index] + "\"";
        }
        // A filing that touched nothing but headers and cross-references has no description and
        // shows its first node up to the "=". There is one, since a node is stored before its
        // entry in whats is made.
        const std::string& first = (*out)[index].Nodes.front();
        (*out)[index].What = text.empty() ? first.substr(0, first.find('=')) : text;
    }
    return true;
}

bool ListLostFilings(const std::string& dirIn, std::vector<TLostFiling>* out, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // The prefix has 10 characters and the suffix 4, so more than 14 means something stands
        // between them.
        if (name.rfind("whmr-lost-", 0) == 0 && name.size() > 14 &&
            name.compare(name.size() - 4, 4, ".txt") == 0)
            files.push_back(entry.path().string());
    }
    // A directory that cannot be opened gives an empty loop, so the error is looked at only here.
    if (ec) {
        *err = "cannot read " + dir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting makes the list the same on each run.
    std::sort(files.begin(), files.end()); // named by the time of the rollback
    for (const std::string& f : files) {
        std::ifstream in(f);
        if (!in) {
            *err = "cannot read " + f;
            return false;
        }
        if (!ParseLostTransactions(f, ReadAll(f), out, err))
            return false;
    }
    return true;
}

bool PrimaryAnswers(int port, std::string* why)
{
    // A running receiver holds the port itself, so its connection is examined instead. Otherwise
    // the port is listened on for up to kCallWaitMs, which the caller has to wait out when nobody
    // calls.
    if (ReplicationServerAlive({"-receiver"}))
        return LinkHeard(port, why);
    return SomeoneCalls(port, kCallWaitMs, why);
}

bool SetRejoinPort(const std::string& dirIn, int port, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    TReplicationConfig c;
    // The whole configuration is read first so that writing it back changes the port alone.
    if (!ReadReplicationConfig(dir, &c, err))
        return false;
    if (c.Role != "primary") {
        *err = dir + " is not a replicating primary";
        return false;
    }
    c.Port = port;
    return WriteReplicationConfig(dir, c, err);
}
