/*
 * Gives code written for Windows the scalar names, status values and identifiers it expects, built
 * from standard C++ types. The integer aliases have fixed widths where size matters: LONG and
 * DWORD stay 32 bits even on hosts whose long has 64. Failures come in two forms, Win32 codes held
 * in LONG and HRESULTs whose sign carries the outcome, and HRESULT_FROM_WIN32 turns the first into
 * the second. GUID comparisons all end in one bytewise test.
 */
#pragma once
// Basic Windows types, result codes and GUIDs of the simulated machine.
//
// Wide characters are the host's wchar_t (32 bits on Linux): the program code uses wchar_t
// and L"" literals as it does on Windows, and the simulated machine converts to UTF-16 only
// where the platform stores bytes (registry data, shortcut files).

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using LCID = DWORD;
using CHAR = char;
using WCHAR = wchar_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PWSTR = wchar_t*;
using PCWSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using HANDLE = void*;
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define STDMETHODCALLTYPE
// Expands to the return type alone, so a function declared with it gets no extern "C" linkage from
// the macro.
#define STDAPI HRESULT

// By Windows convention this count includes the terminating NUL, leaving 259 characters for the
// path itself.
constexpr UINT MAX_PATH = 260;

// HRESULT helpers.
constexpr bool SUCCEEDED(HRESULT hr) {
    // Only the sign decides, so S_FALSE (1) counts as success too; comparing with S_OK would treat
    // it as a failure.
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long error) {
    // Zero must stay S_OK, as adding the failure bits would make success negative. Otherwise the
    // low 16 bits are kept under 0x8007: ERROR_ACCESS_DENIED (5) gives 0x80070005, which is
    // E_ACCESSDENIED.
    return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// The low word is 14, so converting ERROR_NOT_ENOUGH_MEMORY (8) gives 0x80070008, a different
// value from this one.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// Win32 error codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr LONG ERROR_NOT_FOUND = 1168;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;

// The fields fill 4 + 2 + 2 + 8 = 16 bytes with no padding between them, which lets IsEqualGUID
// compare raw memory; a layout change that added padding would break that.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? TRUE : FALSE;
}
inline BOOL IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline bool operator==(const GUID& a, const GUID& b) {
    return IsEqualGUID(a, b) != FALSE;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
