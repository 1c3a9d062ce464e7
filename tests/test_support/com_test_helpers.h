#pragma once
// Small helpers the COM tests share: a thread of its own for each apartment, and identifiers
// in the form the registry's keys use. Written against the platform interface only.

#include <functional>
#include <string>
#include <thread>

#include "platform.h"

// Apartments belong to threads: a case that enters one runs on a thread of its own, which
// starts with none.
inline void OnNewThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

// Whether the calling thread is outside any apartment: entering one then is a first entry.
inline bool ThreadHasNoApartment() {
    const HRESULT entered = CoInitialize(nullptr);
    if (SUCCEEDED(entered)) {
        CoUninitialize();
    }
    return entered == S_OK;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, as keys and folders name a game.
inline std::wstring KeyForm(const GUID& id) {
    wchar_t text[39] = {};
    StringFromGUID2(id, text, 39);
    return text;
}

// A new shell link object, asked for the interface iid.
inline HRESULT NewShellLink(REFIID iid, void** object) {
    return CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

inline bool IsZero(const GUID& id) {
    return IsEqualGUID(id, GUID_NULL) != FALSE;
}
