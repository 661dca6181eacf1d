/*
 * Runs a small HTTP server for tests on a loopback port that the system picks. The constructor
 * starts a thread running run(). run() accepts one connection at a time, reads the request head up
 * to the blank line, and counts each GET in the atomic requests. Depending on the mode, it then
 * keeps the connection open without answering, answers once with a Content-Length, or streams the
 * body until the client goes away. The destructor sets the shared stopping flag, closes the
 * listener and joins the thread.
 */
#include "tests/LocalHttpServer.h"

#include <memory>
#include <vector>

#include <sys/socket.h>

namespace
{
/** Sends everything or gives up; a client that hangs up early must not kill
    the test process with SIGPIPE. */
bool sendAll (juce::StreamingSocket& connection, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = ::send (connection.getRawSocketHandle(), data, size, MSG_NOSIGNAL);

        // A result of zero or less stops the loop with false; serveWithoutEnd relies on this to
        // notice that the client has hung up.
        if (sent <= 0)
            return false;

        data += sent;
        size -= (size_t) sent;
    }

    return true;
}
} // namespace

LocalHttpServer::LocalHttpServer (juce::String bodyToServe, Mode modeToUse)
    : body (std::move (bodyToServe)), mode (modeToUse)
{
    // Port 0 lets the system choose a free port; url() reads it back through getBoundPort.
    listener.createListener (0, "127.0.0.1");
    thread = std::thread ([this] { run(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The flag is set before the listener closes, so a null connection in run() ends the loop
    // instead of starting another wait.
    stopping = true;
    listener.close();
    thread.join();
}

juce::URL LocalHttpServer::url (const juce::String& path) const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
}

juce::URL LocalHttpServer::refusingUrl()
{
    // Bind a port, then release it: nothing listens there afterwards.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return juce::URL ("http://127.0.0.1:" + juce::String (port) + "/version.txt");
}

void LocalHttpServer::run()
{
    // Unanswered connections are held here until run() returns; releasing them would close the
    // socket, and the client would see a hang-up instead of silence.
    std::vector<std::unique_ptr<juce::StreamingSocket>> silentConnections;

    while (! stopping)
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            continue;

        // Read the request head before answering or going quiet, so that the
        // count says the request really arrived.
        juce::String head;
        char chunk[512];

        // Waiting in 100 ms steps lets a stop request end a read from a client that never sends
        // anything.
        while (! head.contains ("\r\n\r\n") && ! stopping)
        {
            if (connection->waitUntilReady (true, 100) <= 0)
                continue;

            const auto n = connection->read (chunk, (int) sizeof (chunk), false);

            if (n <= 0)
                break;

            head += juce::String (chunk, (size_t) n);
        }

        // A head cut short by a hang-up, or any request other than GET, is not counted; the
        // connection closes when its pointer goes out of scope.
        if (! head.startsWith ("GET "))
            continue;

        ++requests;

        if (mode == Mode::acceptAndStaySilent)
        {
            silentConnections.push_back (std::move (connection));
            continue;
        }

        if (mode == Mode::answerWithoutEnd)
            serveWithoutEnd (*connection);
        else
            serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    const auto bytes = body.toStdString();
    // Content-Length counts the bytes of the converted string, not the characters of the
    // juce::String.
    const auto response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                        + std::to_string (bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes;
    sendAll (connection, response.data(), response.size());
}

void LocalHttpServer::serveWithoutEnd (juce::StreamingSocket& connection)
{
    // No length: the body ends only when the connection does.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    const auto bytes = body.toStdString();

    if (! sendAll (connection, head.data(), head.size()))
        return;

    // While this loop runs, the server takes no other connection; only a failed send or the stop
    // flag ends it.
    while (! stopping && sendAll (connection, bytes.data(), bytes.size()))
    {
    }
}
