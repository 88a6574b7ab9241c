// A session manager of the X session management protocol, as a desktop runs one: its first line on stdout is the
// SESSION_MANAGER value for the clients; it registers every client that connects ("registered" on stdout) and, at
// each line "die" on stdin, tells them all that the session ends (the log-out). It ends when stdin closes.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Registered clients; each of them is sent Die.
std::vector<SmsConn> clients;
// Accepted ICE connections watched by poll; one leaves this list when it closes or fails.
std::vector<IceConn> connections;
// Counts the fallback IDs only, so each one made in this process differs.
int nextClient = 0;

// Used both by SmsInitialize and as each listener's host check; it answers True for every host.
Bool anyHost(char*)
{
    return True;
}

Status registerClient(SmsConn client, SmPointer, char* previousID)
{
    // Any previous ID is freed and never reused, so a returning client gets a new ID.
    std::free(previousID);
    char* generated = SmsGenerateClientID(client);
    // Without a network address to build one from, any unique text does.
    std::string id = generated ? generated : "1parlane-test-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(nextClient++);
    std::free(generated);
    // The client joins the list before "registered" is printed, and the flush lets a piped reader
    // see the line at once.
    SmsRegisterClientReply(client, id.data());
    clients.push_back(client);
    std::printf("registered\n");
    std::fflush(stdout);
    // Returning 1 accepts the registration.
    return 1;
}

// These requests are accepted and ignored: no interaction is granted and no save is run.
void interactRequest(SmsConn, SmPointer, int) {}
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn, SmPointer) {}
void saveYourselfDone(SmsConn, SmPointer, Bool) {}

// Frees the reasons, removes the client from both lists and closes its connection without shutdown
// negotiation.
void closeConnection(SmsConn client, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
    // The connection is fetched before SmsCleanUp, which frees the client.
    IceConn connection = SmsGetIceConnection(client);
    SmsCleanUp(client);
    connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
}

// Properties are freed, not stored, so getProperties always replies with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn client, SmPointer)
{
    SmsReturnProperties(client, 0, nullptr);
}

// Called for each client that opens the protocol; the mask names every callback set below, and
// returning 1 accepts the client.
Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
        SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
        SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
        SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

} // namespace

int main()
{
    char error[256] = {};
    // newClient is installed for every client; `error` receives at most sizeof error bytes of
    // message.
    if (!SmsInitialize("parlane-test", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "cannot start the session manager protocol: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    // Listening with no listener counts as failure too.
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "cannot listen: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    // One text naming all listeners, freed after printing.
    char* ids = IceComposeNetworkIdList(count, listeners);
    std::printf("%s\n", ids);
    std::fflush(stdout);
    std::free(ids);

    std::string input;
    while (true) {
        // Rebuilt each pass because connections changes: slot 0 is stdin, slots 1 to count the
        // listeners, then the connections.
        std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            watched.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn connection : connections)
            watched.push_back({IceConnectionNumber(connection), POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents) {
            char bytes[64];
            const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
            // End of file or a read error on stdin ends the process.
            if (got <= 0)
                return 0;
            input.append(bytes, std::size_t(got));
            // Each complete line is handled, then erased with its newline; a partial line waits in
            // input for the rest.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                // compare matches the first `end` characters against all of "die", so only that
                // exact line counts: "dies" or "di" do not.
                if (input.compare(0, end, "die") != 0)
                    continue;
                for (SmsConn client : clients) {
                    SmsDie(client);
                    // The flush sends each Die at once instead of waiting for other traffic.
                    IceFlush(SmsGetIceConnection(client));
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!watched[std::size_t(1 + i)].revents)
                continue;
            IceAcceptStatus accepted;
            IceConn connection = IceAcceptConnection(listeners[i], &accepted);
            // No connection was made; the listener is skipped.
            if (!connection)
                continue;
            IceConnectStatus status;
            // The ICE handshake is driven to completion before the connection is watched; an I/O
            // error stops it while still pending, and the connection is then closed.
            while ((status = IceConnectionStatus(connection)) == IceConnectPending)
                if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (status == IceConnectAccepted)
                connections.push_back(connection);
            else
                IceCloseConnection(connection);
        }
        // A copy is walked because processing a message can reach closeConnection, which erases
        // from connections.
        const std::vector<IceConn> current = connections;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (!watched[std::size_t(1 + count) + i].revents)
                continue;
            // On an I/O error the connection leaves the list and is closed without shutdown
            // negotiation.
            if (IceProcessMessages(current[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                connections.erase(std::remove(connections.begin(), connections.end(), current[i]),
                                  connections.end());
                IceSetShutdownNegotiation(current[i], False);
                IceCloseConnection(current[i]);
            }
        }
    }
}
