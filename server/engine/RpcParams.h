#pragma once

// The parameters of a wire request (WireProtocol.h) as the call-in layer takes them
// (GtmEngine.h): each kind maps to its own, a keyed list keeps its items in order. Values are
// not checked here; the engine checks them before they reach M.

#include "GtmEngine.h"
#include "WireProtocol.h"

#include <vector>

std::vector<TRpcParam> ToRpcParams(const wire::TParamList& params);
