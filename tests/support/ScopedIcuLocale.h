#pragma once
// ICU's default locale, set for the life of the object and given back after: the date, time and number texts
// of a test in one locale.

#include <unicode/locid.h>

namespace parlane::testing {

class ScopedIcuLocale {
public:
    explicit ScopedIcuLocale(const char* name) : before_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedIcuLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before_, status);
    }
    ScopedIcuLocale(const ScopedIcuLocale&) = delete;
    ScopedIcuLocale& operator=(const ScopedIcuLocale&) = delete;

private:
    icu::Locale before_;
};

} // namespace parlane::testing
