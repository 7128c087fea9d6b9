/*
 * Gives a test a double-byte multibyte charset to run the C library under. The constructor creates
 * a scratch folder, compiles the locale into it, points LOCPATH there, loads the locale and
 * installs it with uselocale, returning early when a step fails. The destructor reinstates the
 * thread's former locale and deletes the folder. IsActive reports the outcome, and the macro at
 * the end turns a failure into a skipped test.
 */
#pragma once
// A Shift-JIS locale generated with localedef into a temporary folder and
// made the calling thread's locale for the life of the object.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <locale.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class ShiftJisLocale {
public:
    ShiftJisLocale() {
        char folder[] = "/tmp/rk-sjis-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        itsFolder = folder;
        const std::string command =
            "localedef -c --no-warnings=ascii -i ja_JP -f SHIFT_JIS '" + itsFolder + "/ja_JP.SJIS' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(itsFolder + "/ja_JP.SJIS/LC_CTYPE")) return;
        const char* oldPathP = std::getenv("LOCPATH");
        if (oldPathP != nullptr) itsOldPath = oldPathP;
        itsHadPath = oldPathP != nullptr;
        // newlocale looks the name up under LOCPATH, so the variable has to be set before that
        // call.
        setenv("LOCPATH", itsFolder.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // The C library keeps the parsed LOCPATH for the life of the process.
        __lsan_disable();
#endif
        itsLocale = newlocale(LC_CTYPE_MASK, "ja_JP.SJIS", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        if (itsLocale != static_cast<locale_t>(nullptr)) itsPrevious = uselocale(itsLocale);
    }
    ~ShiftJisLocale() {
        if (itsLocale != static_cast<locale_t>(nullptr)) {
            // A locale must not be freed while the thread still uses it, so the previous one goes
            // back first.
            uselocale(itsPrevious);
            freelocale(itsLocale);
        }
        if (itsHadPath) {
            setenv("LOCPATH", itsOldPath.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        std::error_code ignored;
        if (!itsFolder.empty()) std::filesystem::remove_all(itsFolder, ignored);
    }
    ShiftJisLocale(const ShiftJisLocale&) = delete;
    ShiftJisLocale& operator=(const ShiftJisLocale&) = delete;

    // MB_CUR_MAX follows the calling thread's locale, so this is false on a thread that does not
    // use the double-byte one.
    bool IsActive() const { return itsLocale != static_cast<locale_t>(nullptr) && MB_CUR_MAX == 2; }

private:
    std::string itsFolder;
    std::string itsOldPath;
    bool itsHadPath = false;
    locale_t itsLocale = static_cast<locale_t>(nullptr);
    locale_t itsPrevious = LC_GLOBAL_LOCALE;
};

// GTEST_SKIP returns from the enclosing function, so use this in the test body itself.
#define RK_REQUIRE_SHIFT_JIS(locale) \
    if (!(locale).IsActive()) GTEST_SKIP() << "no Shift-JIS locale (localedef or its charmap missing)"
