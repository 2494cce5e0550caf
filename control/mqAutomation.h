#pragma once

// The one shape of the automation accessors: a get writes the value through the host's
// pointer, a put hands the host's value on; each returns a result code and lets no exception
// out to the host.

#include "mqWHealthMR_TLB.h"

// *value = get(): S_OK; E_POINTER without a place for the value; E_FAIL when get throws.
template <typename T, typename TGet> HRESULT AutomationGet(T* value, TGet&& get) noexcept
{
    if (!value)
        return E_POINTER;
    try {
        *value = get();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// put(): S_OK; E_FAIL when it throws.
template <typename TPut> HRESULT AutomationPut(TPut&& put) noexcept
{
    try {
        put();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}
