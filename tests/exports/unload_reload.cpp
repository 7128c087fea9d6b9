// Loads the library, calls it on a worker thread that then ends, unloads it, and does it all once
// more: the second load reads the log setting again and starts its counters afresh, and the
// process ends cleanly after the library is gone. Exit code 0 when all of this holds.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RavikAPI.h"

namespace {

int theFailures = 0;

void Check(bool prmHolds, const char* prmWhat) {
    if (prmHolds) return;
    std::fprintf(stderr, "unload_reload: %s\n", prmWhat);
    ++theFailures;
}

std::string ReadFile(const std::string& prmPath) {
    std::ifstream file(prmPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

template <class F>
F* Find(void* prmLibrary, const char* prmName) {
    return reinterpret_cast<F*>(dlsym(prmLibrary, prmName));
}

// One round: load with the log going to prmLogPath, call on a worker thread, unload.
void Round(const std::string& prmLogPath, const char* prmUnusedHost) {
    setenv("RavikAPI_LogFile", prmLogPath.c_str(), 1);
    void* library = dlopen(RK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    Check(library != nullptr, "the library does not load");
    if (library == nullptr) return;
    unsetenv("RavikAPI_LogFile");
    auto* newSort = Find<decltype(RKGetNewSortHandle)>(library, "RKGetNewSortHandle");
    auto* format = Find<decltype(RKFormatMessage)>(library, "RKFormatMessage");
    auto* connect = Find<decltype(RKConnectServer)>(library, "RKConnectServer");
    Check(newSort && format && connect, "an export is missing");
    if (!(newSort && format && connect)) return;
    RKSORT_HDL sort = 0;
    std::thread([&] {
        sort = newSort();  // left for the unload to release
        format(0, -3, "en", 0);
        Check(connect(prmUnusedHost, "Nobody") == 0, "a connect to a closed port succeeded");
    }).join();
    Check(sort == 1, "the sort handles of a fresh load do not start at 1");
    Check(dlclose(library) == 0, "dlclose failed");
    Check(dlopen(RK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr, "the library stayed loaded");
}

// A loopback host:port on which nothing listens (bound once, then closed).
std::string UnusedLoopbackHost() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

int main() {
    const std::string unused = UnusedLoopbackHost();
    const std::string base = "/tmp/rk_unload_reload_" + std::to_string(getpid());
    const std::string first = base + "_1.log", second = base + "_2.log";
    Round(first, unused.c_str());
    Round(second, unused.c_str());
    const std::string firstText = ReadFile(first), secondText = ReadFile(second);
    Check(firstText.find("RKGetNewSortHandle") != std::string::npos, "the first load wrote no log");
    Check(secondText.find("RKGetNewSortHandle") != std::string::npos, "the second load did not read the setting again");
    std::remove(first.c_str());
    std::remove(second.c_str());
    // Returning runs the exit handlers: the process must end cleanly with the library gone.
    return theFailures == 0 ? 0 : 1;
}
