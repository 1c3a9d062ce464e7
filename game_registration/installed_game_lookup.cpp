#include "installed_game_lookup.h"

#include <string>

#include "com_ptr.h"
#include "guid_text.h"

namespace {

constexpr const wchar_t* kGamesNamespace = L"\\\\.\\root\\cimv2\\Applications\\Games";
constexpr const wchar_t* kQueryLanguage = L"WQL";
constexpr const wchar_t* kQueryFormat = L"SELECT * FROM GAME WHERE GDFBinaryPath = \"%s\"";
constexpr const wchar_t* kInstanceIdProperty = L"InstanceID";
constexpr LONG kFirstGameTimeout = 5000;

// A backslash before every backslash and double quote, so the whole path stays one string
// value of the query whatever it contains.
std::wstring EscapedForQuery(const wchar_t* path) {
    std::wstring escaped;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'"') {
            escaped.push_back(L'\\');
        }
        escaped.push_back(*c);
    }
    return escaped;
}

// The identifier an InstanceID names. The zero identifier names no game: acting on it would
// remove whatever is filed under it.
bool ReadInstanceId(const VARIANT& value, GUID& id) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) {
        return false;
    }
    return SUCCEEDED(ParseGuidText(value.bstrVal, &id)) && IsEqualGUID(id, GUID_NULL) == FALSE;
}

} // namespace

HRESULT LookupInstalledGameId(const wchar_t* gdfBinaryPath, GUID* id) {
    if (gdfBinaryPath == nullptr) {
        return E_FAIL;
    }
    bool found = false;
    // Holders in the order things are obtained: each goes back before the one above it, and
    // the apartment is left last.
    ComApartment apartment;
    ComPtr<IWbemLocator> locator;
    ComPtr<IWbemServices> services;
    Bstr nameSpace(kGamesNamespace);
    Bstr language(kQueryLanguage);
    Bstr query;
    Bstr property(kInstanceIdProperty);
    ComPtr<IEnumWbemClassObject> games;
    ComPtr<IWbemClassObject> game;

    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                locator.ReceiveVoid())) ||
        !locator) {
        return E_FAIL;
    }
    if (FAILED(locator->ConnectServer(nameSpace.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                      nullptr, services.Receive())) ||
        !services) {
        return E_FAIL;
    }
    // Not looked at: an in-process or local service works without it, and a query that then
    // fails is a failure anyway.
    CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

    // A cut query could match another game whose path begins the same way: it is not run.
    wchar_t queryText[kGameQueryCapacity];
    const std::wstring escaped = EscapedForQuery(gdfBinaryPath);
    if (FAILED(FormatWide(queryText, kGameQueryCapacity, kQueryFormat, escaped.c_str()))) {
        return E_FAIL;
    }
    *query.Receive() = SysAllocString(queryText);
    if (!query || !language || !property) {
        return E_FAIL;
    }
    if (FAILED(services->ExecQuery(language.Get(), query.Get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   games.Receive())) ||
        !games) {
        return E_FAIL;
    }
    ULONG returned = 0;
    if (FAILED(games->Next(kFirstGameTimeout, 1, game.Receive(), &returned)) || returned != 1 ||
        !game) {
        return E_FAIL;
    }
    Variant value;
    GUID instanceId = GUID_NULL;
    if (SUCCEEDED(game->Get(property.Get(), 0, value.Receive(), nullptr, nullptr)) &&
        ReadInstanceId(value.Get(), instanceId)) {
        found = true;
        if (id != nullptr) {
            *id = instanceId;
        }
    }
    return found ? S_OK : E_FAIL;
}
