#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

/** A one-thread HTTP server on 127.0.0.1 for tests: it answers every GET with a
    fixed body, or, in silent mode, accepts connections and never answers, or,
    in endless mode, sends the body over and over until the client hangs up. */
class LocalHttpServer
{
public:
    enum class Mode
    {
        answer,
        acceptAndStaySilent,
        answerWithoutEnd
    };

    explicit LocalHttpServer (juce::String bodyToServe, Mode modeToUse = Mode::answer);
    ~LocalHttpServer();

    juce::URL url (const juce::String& path = "/version.txt") const;
    int requestCount() const { return requests.load(); }

    /** A URL on 127.0.0.1 where nothing listens, so a connection is refused. */
    static juce::URL refusingUrl();

private:
    void run();
    void serve (juce::StreamingSocket& connection);
    void serveWithoutEnd (juce::StreamingSocket& connection);

    const juce::String body;
    const Mode mode;
    juce::StreamingSocket listener;
    std::atomic<int> requests { 0 };
    std::atomic<bool> stopping { false };
    std::thread thread;
};
