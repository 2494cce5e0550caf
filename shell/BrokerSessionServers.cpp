// The session's servers: several instances of a replicated set, of which one is the primary.
// Connecting tries them in order; signing on follows a secondary's "not the primary" answer to
// the primary it names, then the others in turn.

#include "BrokerSession.h"

#include "BrokerWire.h"
#include "WireProtocol.h"

#include <QRegularExpression>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// The numeric addresses host resolves to, in the resolver's order, each once; none when it
// does not resolve (the connect then says why).
QStringList AddressesOf(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QStringList out;
    if (::getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0)
        return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            !out.contains(QString::fromLatin1(text)))
            out << QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return out;
}

// The primary a "not the primary" notice names (HOST:PORT, [v6]:PORT); false when it names
// none or the address is not one.
bool NamedPrimary(const QString& notice, QString* host, quint16* port)
{
    const QString at = QString::fromUtf8(wire::kPrimaryIsAt.data(),
                                         static_cast<qsizetype>(wire::kPrimaryIsAt.size()));
    const qsizetype from = notice.indexOf(at);
    if (from < 0)
        return false;
    QString address = notice.mid(from + at.size()).trimmed();
    if (address.endsWith(QLatin1Char('.')))
        address.chop(1);
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint number = colon > 0 ? address.mid(colon + 1).toUInt(&ok) : 0;
    QString name = address.left(colon);
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (!ok || number == 0 || number > 65535 || name.isEmpty() ||
        name.contains(QRegularExpression(QStringLiteral("[\\s/\\[\\]]"))))
        return false;
    *host = name;
    *port = static_cast<quint16>(number);
    return true;
}

bool IsNotPrimary(const QString& notice)
{
    return notice.startsWith(QString::fromUtf8(
        wire::kNotPrimaryText.data(), static_cast<qsizetype>(wire::kNotPrimaryText.size())));
}

} // namespace

bool TBrokerSession::ConnectServers(const QList<TServerAddress>& servers, QString* error)
{
    Disconnect();
    FServers = servers;
    FTries.clear();
    for (const TServerAddress& server : servers) {
        const QStringList addresses = AddressesOf(server.Host);
        if (addresses.size() < 2) {
            FTries.push_back({server.Host, server.Port, server.Host});
            continue;
        }
        for (const QString& address : addresses)
            FTries.push_back({address, server.Port, server.Host});
    }
    if (FTries.empty()) {
        *error = QStringLiteral("No server was given.");
        return false;
    }
    std::vector<bool> tried(FTries.size(), false);
    return ConnectUntried(0, tried, error);
}

bool TBrokerSession::ReconnectTcp(QString* error)
{
    if (FServers.isEmpty()) {
        *error = QStringLiteral("There is no connection to the server.");
        return false;
    }
    const QList<TServerAddress> servers = FServers;
    return ConnectServers(servers, error);
}

bool TBrokerSession::ConnectUntried(std::size_t first, std::vector<bool>& tried, QString* error)
{
    QStringList reasons;
    for (std::size_t n = 0; n < FTries.size(); ++n) {
        const std::size_t i = (first + n) % FTries.size();
        if (tried[i])
            continue;
        tried[i] = true;
        QString why;
        if (ConnectTry(FTries[i], &why)) {
            FCurrent = i;
            return true;
        }
        reasons << why;
    }
    *error = reasons.size() == 1 ? reasons.front()
                                 : QStringLiteral("No server could be reached:\n%1")
                                       .arg(reasons.join(QLatin1Char('\n')));
    return false;
}

bool TBrokerSession::Login(const QString& user, const QString& access, const QString& verify,
                           QString* error)
{
    bool lost = false;
    if (LoginHere(user, access, verify, error, &lost))
        return true;
    if (FTries.empty())
        return false; // the local socket
    std::vector<bool> tried(FTries.size(), false);
    tried[FCurrent] = true;
    while (lost) {
        // Another server only when this one is a secondary or went away without a word (the
        // primary lost mid-sign-on); a busy primary's answer, or any other, is the answer.
        const QString notice = FWire->ServerNotice();
        if (!notice.isEmpty() && !IsNotPrimary(notice))
            return false;
        std::size_t next = (FCurrent + 1) % FTries.size();
        QString host;
        quint16 port = 0;
        if (IsNotPrimary(notice) && NamedPrimary(notice, &host, &port)) {
            std::size_t named = FTries.size();
            for (std::size_t i = 0; i < FTries.size(); ++i)
                if (FTries[i].Port == port && (FTries[i].Address == host || FTries[i].Name == host))
                    named = i;
            // The codes go only to servers the user gave: a primary named that is not among
            // them is not tried (the secondary's answer, which names it, is the error when no
            // other is left).
            if (named < FTries.size() && !tried[named])
                next = named;
        }
        QString why;
        if (!ConnectUntried(next, tried, &why))
            return false; // *error stays the last server's answer
        if (LoginHere(user, access, verify, error, &lost))
            return true;
    }
    return false;
}
