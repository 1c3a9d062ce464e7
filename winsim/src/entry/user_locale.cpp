// setlocale for the programs on the simulated machine (the start-up library's link wraps the
// C library's): setlocale(LC_CTYPE, "") selects the user's default locale, whose text
// conversions use the machine's ANSI code page. winsim converts text by that code page
// whatever the host's locale is, so the call leaves the host's C library in its "C" locale:
// loading the host's locale files for it took about 0.1 ms of every run. Every other call is
// the C library's own.

#include <clocale>
#include <cstring>

extern "C" char* __real_setlocale(int category, const char* locale);

namespace {

// The platform's name for the user default's code page (setlocale returns a char*).
char userDefaultName[] = ".ACP";
bool userDefaultChosen = false;

} // namespace

extern "C" char* __wrap_setlocale(int category, const char* locale) {
    const bool characterTypes = category == LC_CTYPE || category == LC_ALL;
    if (characterTypes && locale != nullptr && std::strcmp(locale, "") == 0) {
        userDefaultChosen = true;
        return userDefaultName;
    }
    if (category == LC_CTYPE && locale == nullptr && userDefaultChosen) {
        return userDefaultName;
    }
    if (characterTypes && locale != nullptr) {
        userDefaultChosen = false;
    }
    return __real_setlocale(category, locale);
}
