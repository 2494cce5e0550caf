#pragma once

// Which accepted client the listener serves (see Broker.h). Each pool is counted apart, so
// that silent peers never take the others' places: a primary's brokers on the report listener,
// local connections (the server's own account only), and TCP connections, of which those not
// signed on yet have a small pool of their own. A client that is not admitted is told why
// (or only logged) and closed; an admitted one gets what its connection process needs to know.

#include "BrokerChildren.h"
#include "BrokerConnection.h"
#include "BrokerOptions.h"
#include "BrokerPrepare.h"

#include <sys/socket.h>

bool AdmitReportPeer(int client, const TChildren& children, const TBrokerOptions& options);

bool AdmitLocal(int client, const TChildren& children, const TBrokerOptions& options,
                TBrokerPeer* peer);

// *slot: the TCP connection's flag among the signed-on flags, which the caller hands out once
// its process runs.
bool AdmitTcp(int client, const sockaddr_storage& ss, socklen_t len, const TChildren& children,
              const TBrokerOptions& options, const TSignOnSlots& slots, SSL_CTX* tls,
              TBrokerPeer* peer, int* slot);
