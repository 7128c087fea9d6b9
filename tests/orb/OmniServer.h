/*
 * Runs the echo server as a child process whose first argument is the port, and reads its standard
 * output through a pipe until READY appears. The constructor starts it and the destructor kills
 * it; stop() followed by start() restarts it on the same port. A failed start shows in ready(),
 * not as an exception.
 */
#pragma once
// Starts the omniORB echo server on a loopback port and stops it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace orbtest {

class OmniServer {
public:
    explicit OmniServer(uint16_t prmPort) : itsPort(prmPort) { start(); }
    ~OmniServer() { stop(); }

    bool start() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy made by dup2 loses close-on-exec, so the child keeps its standard output while
        // both original pipe ends close at exec.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        const std::string port = std::to_string(itsPort);
        char* argv[] = {const_cast<char*>(ORB_ECHO_SERVER), const_cast<char*>(port.c_str()), nullptr};
        const int rc = ::posix_spawn(&itsPid, ORB_ECHO_SERVER, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) {
            itsPid = -1;
            ::close(pipeFds[0]);
            return false;
        }
        // Wait (bounded) for the READY line.
        std::string output;
        char buffer[64];
        // Output is collected because READY may arrive split over several reads.
        while (output.find("READY") == std::string::npos) {
            pollfd pfd{pipeFds[0], POLLIN, 0};
            // The 60 seconds bound each wait for output, not the whole start.
            if (::poll(&pfd, 1, 60000) <= 0) break;
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        itsReady = output.find("READY") != std::string::npos;
        return itsReady;
    }

    void stop() {
        // kill() with -1 would signal every process this user may signal, and with 0 the own
        // process group.
        if (itsPid <= 0) return;
        ::kill(itsPid, SIGKILL);
        int status = 0;
        ::waitpid(itsPid, &status, 0);
        itsPid = -1;
        itsReady = false;
    }

    bool ready() const { return itsReady; }
    std::string host() const { return "127.0.0.1:" + std::to_string(itsPort); }

private:
    uint16_t itsPort;
    pid_t itsPid = -1;
    bool itsReady = false;
};

}  // namespace orbtest
