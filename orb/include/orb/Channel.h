#pragma once
// The connection that carried a request, as a wait for that request's job follows it: a
// job's reports come back on another connection (to this process's listener), so only the
// connection that took the request tells that the server which runs the job is gone.
#include <memory>

namespace rk::orb {
class ClientConnection;
class ConnectionTrace;
}  // namespace rk::orb

namespace CORBA {

class Channel {
public:
    // Follows no connection: never lost.
    Channel() = default;
    // The connection that carried the calling thread's last request that was sent whole (a
    // oneway) or answered (a reply of any kind); follows none before the thread's first.
    static Channel ofLastSentRequest();

    // True once the server is taken for gone: the connection ended without the server's
    // CloseConnection (end of stream, reset: how a server that crashed or was killed leaves
    // it), with a protocol error, or because this process ended it; whoever noticed it (a
    // failed call of any thread, or this, which asks an idle socket without blocking). An end that says nothing about
    // the server hands over to the next connection that the run time opens to it: a close by this process because a
    // call on it timed out (none opened yet: not lost), or the server's CloseConnection (none opened yet: this opens
    // one, while a proxy still uses the server; lost when that connect fails).
    bool lost() const;

private:
    explicit Channel(const std::shared_ptr<rk::orb::ClientConnection>& prmConnection);
    // The connection's end and its successors; the connection itself is not held, so that a
    // dropped one closes its descriptor while the wait goes on.
    std::shared_ptr<rk::orb::ConnectionTrace> itsTrace;
    std::weak_ptr<rk::orb::ClientConnection> itsConnection;
    bool itsGone = false;  // the connection had ended and was dropped when it was taken
};

}  // namespace CORBA
