#pragma once
// The connection that carried a request, as a wait for that request's job follows it: a
// job's reports come back on another connection (to this process's listener), so only the
// connection that took the request tells that the server which runs the job is gone.
#include <memory>

namespace rk::orb {
class ClientConnection;
}

namespace CORBA {

class Channel {
public:
    // Follows no connection: never lost.
    Channel() = default;
    // The connection that carried the calling thread's last request that was sent whole (a
    // oneway) or answered (a reply of any kind); follows none before the thread's first.
    static Channel ofLastSentRequest();

    // True once the connection has ended, whoever noticed it (a failed call of any thread, the
    // server's close seen on the idle socket, which this asks without blocking). A connection
    // that this process closed because a call on it timed out says nothing about its server:
    // the next connection that the run time opens to the same server is followed instead (none
    // yet: not lost).
    bool lost() const;

private:
    explicit Channel(std::shared_ptr<rk::orb::ClientConnection> prmConnection);
    std::shared_ptr<rk::orb::ClientConnection> itsConnection;
    bool itsGone = false;  // the connection had ended and was dropped when it was taken
};

}  // namespace CORBA
