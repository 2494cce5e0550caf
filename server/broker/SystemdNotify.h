#pragma once

// Readiness for a service manager: when the process was started with $NOTIFY_SOCKET (a unit
// of Type=notify), NotifyServiceManager sends it one state datagram such as "READY=1". It
// does nothing, successfully, when the variable is unset, so a server started by hand or by
// a test is not affected. A path starting with '@' names an abstract socket.
// False with a reason when the socket is named but the datagram cannot be sent.

#include <string>

bool NotifyServiceManager(const std::string& state, std::string* err = nullptr);
