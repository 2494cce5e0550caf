#pragma once

// Which accepted client the listener serves (see Broker.h). Each pool is counted apart, so
// that silent peers never take the others' places: a primary's brokers on the report listener,
// local connections (the server's own account only), and TCP connections.
//
// TCP connections that are signing on wait in a queue (SignOnQueue); among them the silent
// ones (nothing received for kSilentAfter) have a small pool (MaxPending). When that pool is
// full, or the queue is, a new connection takes the place of the oldest silent connection of
// the address that holds the most, so one address cannot keep the others out and a burst of
// real sign-ons from one address gets in; a queue full of connections too new to be silent
// yet gives up its oldest one, whatever its address. A connection refused all the same is told so
// by AnswerBeforeSignOn (BrokerRefusal.h). Refusals and evictions go to the audit trail as one line
// per address and interval (TRefusals).

#include "BrokerChildren.h"
#include "BrokerConnection.h"
#include "BrokerOptions.h"
#include "BrokerRefusal.h"
#include "BrokerSlots.h"

#include <chrono>
#include <sys/socket.h>

inline constexpr auto kSilentAfter = std::chrono::milliseconds(2000);

// A primary's broker on the report listener: a pool of its own, where a peer counts as silent
// until it has proved its certificate (its slot moves on to SignedOn). With the pool full the
// oldest silent peer makes room. Admitted: *slot is handed out already.
bool AdmitReportPeer(int client, const sockaddr_storage& ss, socklen_t len, TChildren& children,
                     const TBrokerOptions& options, TConnectionSlots& reportSlots,
                     TRefusals& refusals, std::string* host, int* slot);

bool AdmitLocal(int client, const TChildren& children, const TBrokerOptions& options,
                TBrokerPeer* peer);

// Admitted: *slot is the connection's slot, handed out (Use) already; the caller takes it back
// when its process cannot be started. Refused: the caller answers the client with
// AnswerBeforeSignOn (the client is left open).
bool AdmitTcp(int client, const sockaddr_storage& ss, socklen_t len, TChildren& children,
              const TBrokerOptions& options, TConnectionSlots& slots, SSL_CTX* tls,
              TRefusals& refusals, TBrokerPeer* peer, int* slot);
