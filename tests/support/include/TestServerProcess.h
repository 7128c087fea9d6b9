// Starts the reference server (rk_testserver) on a free loopback port for a
// test, talks to its control channel and stops it again.
//
//   rk::testing::TestServerProcess server;          // or ({"--name", "X"})
//   ASSERT_TRUE(server.Start()) << server.Error();
//   server.Port();   server.Host();  // "127.0.0.1:<port>"   server.Name();
//   server.Control("fault Commit tcexception 7 \"msg\" \"detail\"");
//   server.Pause();  server.Resume();   // a hung server (SIGSTOP) and back
//   server.Stop();   // also done by the destructor; server.Kill(): SIGKILL
//
// In CMake: rk_use_testserver(<test target>) (defined in tests/support/).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef RK_TESTSERVER_PATH
#define RK_TESTSERVER_PATH ""
#endif

namespace rk::testing {

class TestServerProcess {
public:
    struct Reply {
        bool ok = false;
        std::string status;              // the status line: "OK..." or "ERR ..."
        std::vector<std::string> lines;  // the data lines, without their "| " prefix
    };

    explicit TestServerProcess(std::vector<std::string> args = {}) : args_(std::move(args)) {}
    ~TestServerProcess() { Stop(); }
    TestServerProcess(const TestServerProcess&) = delete;
    TestServerProcess& operator=(const TestServerProcess&) = delete;

    static const char* Path() {
        const char* env = std::getenv("RK_TESTSERVER");
        return env && *env ? env : RK_TESTSERVER_PATH;
    }
    static bool Available() { return Path()[0] != '\0' && access(Path(), X_OK) == 0; }

    // Starts the server and waits until it reports its port.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (pid_ > 0) return true;
        if (!Available()) return Fail("the reference server was not built");
        // A server that has ended must not kill the test through a write to its pipe.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
        name_ = "RavikTest";
        for (size_t k = 0; k + 1 < args_.size(); ++k)
            if (args_[k] == "--name") name_ = args_[k + 1];
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return Fail("pipe failed");
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return Fail("pipe failed");
        }
        std::vector<std::string> argv = {Path()};
        argv.insert(argv.end(), args_.begin(), args_.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) return Fail("fork failed");
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        pid_ = pid;
        toServer_ = in[1];
        fromServer_ = out[0];
        std::string line;
        if (!ReadLine(line, timeout) || line.rfind("PORT ", 0) != 0) {
            Stop();
            return Fail("the server did not report its port (got \"" + line + "\")");
        }
        port_ = std::atoi(line.c_str() + 5);
        return port_ > 0 || Fail("bad port line " + line);
    }

    // Sends "quit", waits for the process and returns its exit status (-1 when it
    // had to be killed or was not running).
    int Stop() { return Finish(false); }
    // Stops the server with SIGTERM (for one started with --no-control).
    int Terminate() { return Finish(true); }
    // Holds the server process still (SIGSTOP), as a hung server: its sockets stay open and
    // its kernel still accepts connects and takes requests, but nothing answers. Resume
    // lets it go on; Stop resumes it first.
    // Pause returns once the process has stopped.
    bool Pause() {
        if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (State() != 'T') {
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(1000);
        }
        return true;
    }
    bool Resume() { return pid_ > 0 && kill(pid_, SIGCONT) == 0; }

    // Kills the server at once (SIGKILL), as a crash would, and waits until it is gone:
    // its port is closed, and the connections it had are left to the system.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (toServer_ >= 0) close(toServer_);
        if (fromServer_ >= 0) close(fromServer_);
        toServer_ = fromServer_ = -1;
        pid_ = -1;
    }

private:
    // The process's state letter from /proc (T: stopped); 0 when it cannot be read.
    char State() const {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid_));
        FILE* file = std::fopen(path, "r");
        if (file == nullptr) return 0;
        char line[512] = {};
        const size_t got = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
        const char* close = std::strrchr(line, ')');
        return got > 0 && close != nullptr && close[1] == ' ' ? close[2] : 0;
    }

    int Finish(bool terminate) {
        if (pid_ <= 0) return -1;
        Resume();
        if (toServer_ >= 0) {
            if (!terminate) WriteAll("quit\n");
            close(toServer_);
            toServer_ = -1;
        }
        if (terminate) kill(pid_, SIGTERM);
        int status = 0;
        int result = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (r < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            DrainOutput();
            usleep(2000);
        }
        if (fromServer_ >= 0) close(fromServer_);
        fromServer_ = -1;
        pid_ = -1;
        return result;
    }

public:
    // Runs one control command and returns its reply.
    Reply Control(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        Reply reply;
        if (pid_ <= 0 || !WriteAll(command + "\n")) {
            reply.status = "ERR server not running";
            return reply;
        }
        std::string line;
        while (ReadLine(line, timeout)) {
            if (line.rfind("| ", 0) == 0) {
                reply.lines.push_back(line.substr(2));
                continue;
            }
            reply.status = line;
            reply.ok = line.rfind("OK", 0) == 0;
            return reply;
        }
        reply.status = "ERR no reply";
        return reply;
    }

    // The request log since the last "log clear": its latest 10,000 requests at most
    // (and at most 4 MiB of their text).
    std::vector<std::string> Log() { return Control("log").lines; }
    void ClearLog() { Control("log clear"); }
    // Waits until a logged request contains `needle`: a oneway request may be
    // handled after replies the client got later.
    bool WaitLogged(const std::string& needle, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::string quoted = "\"";
        for (char c : needle) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        return Control("log wait " + std::to_string(bound.count()) + " " + quoted, bound + std::chrono::seconds(10)).ok;
    }
    // Waits until every queued callback (notification, progress report) was sent.
    void Sync() { Control("sync"); }

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& Name() const { return name_; }
    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    bool WriteAll(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(toServer_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool ReadLine(std::string& line, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || fromServer_ < 0) return false;
            pollfd p{fromServer_, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            char buf[4096];
            const ssize_t n = read(fromServer_, buf, sizeof buf);
            if (n <= 0) return false;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    void DrainOutput() {
        if (fromServer_ < 0) return;
        pollfd p{fromServer_, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 0) > 0 && read(fromServer_, buf, sizeof buf) > 0) {
        }
    }

    std::vector<std::string> args_;
    std::string name_;
    std::string error_;
    std::string buffer_;
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    int port_ = 0;
};

}  // namespace rk::testing
