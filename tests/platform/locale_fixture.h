#pragma once
// Generates a Latin-1 French locale in a temporary directory and makes it the
// host's locale for the life of the object, so that tests can show what does
// not depend on it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

class HostLatinLocale {
public:
    HostLatinLocale() {
        itsDirectory = std::filesystem::temp_directory_path() /
                       ("rk-locale-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(itsDirectory);
        const std::string command = "localedef -i fr_FR -f ISO-8859-1 '" +
                                    (itsDirectory / "fr").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", itsDirectory.c_str(), 1);
        itsActive = std::setlocale(LC_ALL, "fr") != nullptr;
    }
    ~HostLatinLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(itsDirectory, ignored);
    }
    bool active() const { return itsActive; }

private:
    std::filesystem::path itsDirectory;
    bool itsActive = false;
};
