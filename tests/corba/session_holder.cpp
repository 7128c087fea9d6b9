// A client for tests that kill it: connects to the reference server, opens a session
// as the given user, changes the stock of the product "Hammer" in the session's root
// transaction without committing, prints "HOLDING <record ID>" and then waits until
// its standard input ends or it is killed.
//
//   session_holder <host:port> <server name> <user> <password>
#include <cstdio>

#include "RavikAPI.h"

namespace {

void IgnoreEvent(RKEvent*, intptr_t) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <host:port> <server name> <user> <password>\n", argv[0]);
        return 2;
    }
    RKRegisterEventCallback(0, IgnoreEvent, 0);
    const RKSERVER_HDL server = RKConnectServer(argv[1], argv[2]);
    const RKSESSION_HDL session = server != 0 ? RKCreateSession(server, argv[3], argv[4], "Demo", "") : 0;
    const RKOBJECT_HDL hammer = session != 0 ? QAFindObject(RKGetRootTrn(session), "Product", "Name = \"Hammer\"") : 0;
    if (hammer == 0 || QASetValueAsInt(hammer, "Stock", 7) != 0) {
        std::fprintf(stderr, "session_holder: no session with a change\n");
        return 1;
    }
    std::printf("HOLDING %d\n", static_cast<int>(RKGetRecordID(hammer)));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
