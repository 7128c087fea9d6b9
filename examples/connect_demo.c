/* Connects to a server, lists its databases, prints a message text and releases
 * everything.
 *
 *   connect_demo <host[:port]> <server-name>
 */
#include <stdio.h>

#include "RavikAPI.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <host[:port]> <server-name>\n", argv[0]);
        return 2;
    }
    const char* hostP = argv[1];
    const char* serverNameP = argv[2];

    RKSERVER_HDL server = RKConnectServer(hostP, serverNameP);
    if (server == 0) {
        const int code = RKGetLastConnectError();
        /* Without a server handle the library gives its own text of the code. */
        fprintf(stderr, "Cannot connect to server \"%s\" on \"%s\": %s (code %d)\n", serverNameP, hostP,
                RKFormatMessage(0, code, "en", 0), code);
        return 1;
    }
    printf("Connected to server \"%s\" on \"%s\".\n", serverNameP, hostP);

    int32_t count = 0;
    const char** namesP = RKGetAvailableDatabases(server, &count);
    printf("Databases (%d):\n", (int)count);
    for (int32_t i = 0; namesP != NULL && i < count; ++i) printf("  %s\n", namesP[i]);

    /* -3 is one of the library's own codes; 1001 is answered by the server. */
    printf("Message -3: %s\n", RKFormatMessage(server, -3, "en", 0));
    printf("Message 1001: %s\n", RKFormatMessage(server, 1001, "en", 1));

    RKDisconnectServer(server);
    printf("Disconnected.\n");
    return 0;
}
