#include "tests/LocalHttpServer.h"

#include <memory>
#include <vector>

LocalHttpServer::LocalHttpServer (juce::String bodyToServe, Mode modeToUse)
    : body (std::move (bodyToServe)), mode (modeToUse)
{
    listener.createListener (0, "127.0.0.1");
    thread = std::thread ([this] { run(); });
}

LocalHttpServer::~LocalHttpServer()
{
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

        while (! head.contains ("\r\n\r\n") && ! stopping)
        {
            if (connection->waitUntilReady (true, 100) <= 0)
                continue;

            const auto n = connection->read (chunk, (int) sizeof (chunk), false);

            if (n <= 0)
                break;

            head += juce::String (chunk, (size_t) n);
        }

        if (! head.startsWith ("GET "))
            continue;

        ++requests;

        if (mode == Mode::acceptAndStaySilent)
        {
            silentConnections.push_back (std::move (connection));
            continue;
        }

        serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    const auto bytes = body.toStdString();
    const auto response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                        + std::to_string (bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes;
    connection.write (response.data(), (int) response.size());
}
