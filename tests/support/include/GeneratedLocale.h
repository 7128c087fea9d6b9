#pragma once
// A locale made with localedef in a private temporary folder and found through
// LOCPATH, for tests that show what does or does not follow the host's locale.
// It needs the C library's locale sources and character maps, not an installed
// locale; a test skips when it cannot be had.
//
//   rk::testing::GeneratedLocale latin("fr_FR", "ISO-8859-1");
//   if (!latin.UseForProcess(LC_ALL)) GTEST_SKIP() << "no Latin-1 locale";
//   rk::testing::GeneratedLocale sjis("ja_JP", "SHIFT_JIS");
//   if (!sjis.UseForThread(LC_CTYPE_MASK)) GTEST_SKIP() << "no Shift-JIS locale";
//   rk::testing::GeneratedLocale comma(rk::testing::GeneratedLocale::kCommaDecimal, "UTF-8");
//
// The destructor undoes what the Use calls did, restores LOCPATH and removes
// the folder.
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace rk::testing {

class GeneratedLocale {
public:
    // A locale definition given as its text instead of by the name of a source.
    struct Definition {
        const char* text;
    };
    // Numbers with a comma before the decimals and a full stop between thousands.
    static constexpr Definition kCommaDecimal{
        "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n"};

    // Builds the locale source `prmSource` (such as "fr_FR") in the character
    // map `prmCharmap` (such as "ISO-8859-1").
    GeneratedLocale(const std::string& prmSource, const std::string& prmCharmap) {
        if (MakeFolder()) Build(prmSource, prmSource + "." + prmCharmap, prmCharmap);
    }
    GeneratedLocale(const Definition& prmDefinition, const std::string& prmCharmap) {
        if (!MakeFolder()) return;
        const std::string source = itsFolder + "/definition";
        std::ofstream(source) << prmDefinition.text;
        Build(source, "custom." + prmCharmap, prmCharmap);
    }
    ~GeneratedLocale() {
        if (itsThreadLocale != static_cast<locale_t>(nullptr)) {
            uselocale(itsPreviousThreadLocale);
            freelocale(itsThreadLocale);
        }
        if (itsProcessCategory >= 0) std::setlocale(itsProcessCategory, itsPreviousProcessLocale.c_str());
        if (itsLocPathSet) {
            if (itsHadLocPath) {
                setenv("LOCPATH", itsOldLocPath.c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
        }
        std::error_code ignored;
        if (!itsFolder.empty()) std::filesystem::remove_all(itsFolder, ignored);
    }
    GeneratedLocale(const GeneratedLocale&) = delete;
    GeneratedLocale& operator=(const GeneratedLocale&) = delete;

    // The name to give setlocale or newlocale; empty when localedef failed.
    const std::string& Name() const { return itsName; }

    // Makes the locale the whole process's for `prmCategory` (setlocale).
    bool UseForProcess(int prmCategory) {
        if (itsName.empty() || itsProcessCategory >= 0) return false;
        const char* previousP = std::setlocale(prmCategory, nullptr);
        itsPreviousProcessLocale = previousP != nullptr ? previousP : "C";
        LeakCheckOff();
        const bool used = std::setlocale(prmCategory, itsName.c_str()) != nullptr;
        LeakCheckOn();
        if (used) itsProcessCategory = prmCategory;
        return used;
    }

    // Makes the locale the calling thread's for the categories of `prmMask`
    // (newlocale and uselocale).
    bool UseForThread(int prmMask) {
        if (itsName.empty() || itsThreadLocale != static_cast<locale_t>(nullptr)) return false;
        LeakCheckOff();
        itsThreadLocale = newlocale(prmMask, itsName.c_str(), static_cast<locale_t>(nullptr));
        LeakCheckOn();
        if (itsThreadLocale == static_cast<locale_t>(nullptr)) return false;
        itsPreviousThreadLocale = uselocale(itsThreadLocale);
        return true;
    }

private:
    bool MakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rk-locale-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        itsFolder = pattern;
        return true;
    }

    // Runs localedef without a shell; the locale counts as built when its
    // folder exists (localedef also fails on mere warnings).
    void Build(const std::string& prmSource, const std::string& prmName, const std::string& prmCharmap) {
        const std::string output = itsFolder + "/" + prmName;
        const char* argv[] = {
            "localedef",    "-c",   "--no-warnings=ascii", "-i", prmSource.c_str(), "-f", prmCharmap.c_str(),
            output.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!std::filesystem::is_directory(output)) return;
        const char* oldP = std::getenv("LOCPATH");
        itsHadLocPath = oldP != nullptr;
        if (itsHadLocPath) itsOldLocPath = oldP;
        setenv("LOCPATH", itsFolder.c_str(), 1);
        itsLocPathSet = true;
        itsName = prmName;
    }

    // The C library keeps what it parsed for a locale found through LOCPATH
    // for the life of the process.
    static void LeakCheckOff() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    static void LeakCheckOn() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }

    std::string itsFolder;
    std::string itsName;
    std::string itsOldLocPath;
    bool itsHadLocPath = false;
    bool itsLocPathSet = false;
    int itsProcessCategory = -1;
    std::string itsPreviousProcessLocale;
    locale_t itsThreadLocale = static_cast<locale_t>(nullptr);
    locale_t itsPreviousThreadLocale = LC_GLOBAL_LOCALE;
};

}  // namespace rk::testing
