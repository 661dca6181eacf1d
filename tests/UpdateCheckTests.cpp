/*
 * Tests the update check in three layers: plain version comparison, version files served by a
 * local HTTP server, and the check's behaviour when it is disabled, refused, stalled, given an
 * endless response or started more than once. Server-backed tests share a fixture that turns the
 * checkForUpdates setting on before and after each test, so a test that turns it off leaves it on
 * for the next. checkFinds starts one check and joins its thread before reading the flag.
 */
#include "engine/SorvantisProcessor.h"
#include "prefs/Settings.h"
#include "prefs/UpdateCheck.h"
#include "tests/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

//==============================================================================
struct VersionCase
{
    const char* remote;
    bool newer;
};

// Quoting the remote string keeps an empty string visible in the test's name and in failure
// output.
void PrintTo (const VersionCase& c, std::ostream* os) { *os << '"' << c.remote << '"'; }

class VersionComparison : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P (VersionComparison, AgainstTheRunningVersion)
{
    EXPECT_EQ (isNewerVersion (GetParam().remote, "2.1.0"), GetParam().newer);
}

// Parts compare as numbers ("10.0.0" beats "2.1.0"), and a missing part counts as equal ("2.1" is
// not newer). A suffix or a prefix makes a version never newer.
INSTANTIATE_TEST_SUITE_P (UpdateCheck, VersionComparison,
                          ::testing::Values (VersionCase { "2.1.1", true },
                                             VersionCase { "2.2", true },
                                             VersionCase { "3", true },
                                             VersionCase { "2.1.0.1", true },
                                             VersionCase { "10.0.0", true },
                                             VersionCase { "2.1.0", false },
                                             VersionCase { "2.1", false },
                                             VersionCase { "2.0.9", false },
                                             VersionCase { "1.9.9.9", false },
                                             VersionCase { "2.1.0-beta", false },
                                             VersionCase { "V3.0", false },
                                             VersionCase { "", false }));

//==============================================================================
namespace
{
/** Runs one check against a URL and waits for the thread to finish. */
bool checkFinds (const juce::URL& versionFile)
{
    SorvantisProcessor processor;
    startUpdateCheck (processor, versionFile);
    // Joining the thread means updateAvailable is read only after the check has finished.
    processor.updateThread.join();
    return processor.updateAvailable.load();
}

class UpdateCheckAgainstServer : public ::testing::Test
{
protected:
    void SetUp() override { saveSetting (SettingsKeys::checkForUpdates, true); }
    void TearDown() override { saveSetting (SettingsKeys::checkForUpdates, true); }
};
} // namespace

struct VersionFileCase
{
    const char* description;
    const char* body;
    bool updateAvailable;
};

void PrintTo (const VersionFileCase& c, std::ostream* os) { *os << c.description; }

class VersionFiles : public UpdateCheckAgainstServer, public ::testing::WithParamInterface<VersionFileCase>
{
};

TEST_P (VersionFiles, SetTheFlagOnlyForANewerSorvantisLine)
{
    LocalHttpServer server (GetParam().body);
    EXPECT_EQ (checkFinds (server.url()), GetParam().updateAvailable);
    // Each check makes exactly one request, whatever the body holds.
    EXPECT_EQ (server.requestCount(), 1);
}

INSTANTIATE_TEST_SUITE_P (
    UpdateCheck, VersionFiles,
    ::testing::Values (
        VersionFileCase { "newer version", "Sorvantis: 2.1.1\n", true },
        VersionFileCase { "same version padded", "Sorvantis:   2.1.0  \r\n", false },
        VersionFileCase { "older version", "Sorvantis: 2.0.0\n", false },
        VersionFileCase { "later line newer", "Sorvantis: 2.0.0\r\nSorvantis: 2.2.0\r\n", true },
        VersionFileCase { "other products only", "Polyvane: 9.0\nOther: 3.0\n", false },
        VersionFileCase { "prefix not at line start", " Sorvantis: 9.0\nxSorvantis: 9.0\n", false },
        VersionFileCase { "prefix is case sensitive", "sorvantis: 9.0\n", false },
        VersionFileCase { "among other lines", "# versions\nOther: 1.0\nSorvantis: 3\n", true }));

TEST_F (UpdateCheckAgainstServer, DisabledSettingMakesNoRequestAtAll)
{
    saveSetting (SettingsKeys::checkForUpdates, false);

    LocalHttpServer server ("Sorvantis: 9.9.9\n");
    EXPECT_FALSE (checkFinds (server.url()));
    // With the setting off, the server must see no request at all.
    EXPECT_EQ (server.requestCount(), 0);
}

//==============================================================================
namespace
{
// 65536 bytes.
constexpr size_t largestVersionFile = 64 * 1024; // bytes

/** A newer version line padded with a comment line to exactly the given size. */
juce::String versionFileOfSize (size_t bytes)
{
    const juce::String line ("Sorvantis: 9.9.9\n#");
    // For 65536 bytes the line takes 18 characters and 65518 x's follow. bytes must be at least
    // 18, or the unsigned subtraction wraps around.
    return line + juce::String::repeatedString ("x", (int) (bytes - (size_t) line.length()));
}
} // namespace

struct ResponseSizeCase
{
    const char* description;
    size_t bytes;
    bool read;
};

void PrintTo (const ResponseSizeCase& c, std::ostream* os) { *os << c.description; }

class ResponseSizes : public UpdateCheckAgainstServer, public ::testing::WithParamInterface<ResponseSizeCase>
{
};

TEST_P (ResponseSizes, OnlyAResponseUpTo64KiBCountsAsTheVersionFile)
{
    LocalHttpServer server (versionFileOfSize (GetParam().bytes));
    // The newer line comes first, so the flag shows whether the body was read at all.
    EXPECT_EQ (checkFinds (server.url()), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P (UpdateCheck, ResponseSizes,
                          ::testing::Values (ResponseSizeCase { "exactly 64 KiB", largestVersionFile, true },
                                             ResponseSizeCase { "one byte more", largestVersionFile + 1, false },
                                             ResponseSizeCase { "a megabyte", 1024 * 1024, false }));

TEST_F (UpdateCheckAgainstServer, AResponseWithoutEndIsNotReadWithoutEnd)
{
    using namespace std::chrono_literals;
    LocalHttpServer server ("Sorvantis: 9.9.9\n", LocalHttpServer::Mode::answerWithoutEnd);
    SorvantisProcessor processor;

    // Runs on its own thread so this test can stop waiting after 10 s.
    auto check = std::async (std::launch::async, [&] { runUpdateCheck (processor, server.url()); });
    const bool ended = check.wait_for (10s) == std::future_status::ready;

    if (! ended)
    {
        // Stop the runaway read the way the processor's destructor would.
        processor.aliveFlag->store (false);
        const std::lock_guard<std::mutex> lock (processor.webStreamMutex);

        if (processor.activeWebStream != nullptr)
            processor.activeWebStream->cancel();
    }

    // Waits in every case, so the lambda never outlives the processor and server it refers to.
    check.wait();
    EXPECT_TRUE (ended) << "the check kept reading an endless response";
    EXPECT_FALSE (processor.updateAvailable.load());
}

TEST_F (UpdateCheckAgainstServer, RefusedConnectionLeavesTheFlagUnset)
{
    EXPECT_FALSE (checkFinds (LocalHttpServer::refusingUrl()));
}

TEST_F (UpdateCheckAgainstServer, RunsOncePerProcessor)
{
    LocalHttpServer server ("Sorvantis: 2.1.1\n");

    SorvantisProcessor first;
    // Three starts on one processor lead to one request; a single join covers them.
    startUpdateCheck (first, server.url());
    startUpdateCheck (first, server.url());
    startUpdateCheck (first, server.url());
    first.updateThread.join();
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_TRUE (first.updateAvailable.load());

    SorvantisProcessor second;
    startUpdateCheck (second, server.url());
    second.updateThread.join();
    // A new processor checks again, which makes the second request.
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (UpdateCheckAgainstServer, ProcessorWithoutEditorNeverChecksAndNeverWaits)
{
    SorvantisProcessor processor;
    // Constructing the processor alone starts no thread, so there is nothing to join.
    EXPECT_FALSE (processor.updateThreadStarted.load());
    EXPECT_FALSE (processor.updateThread.joinable());
}

TEST_F (UpdateCheckAgainstServer, DestroyingTheProcessorCancelsAStalledRequest)
{
    using Clock = std::chrono::steady_clock;
    LocalHttpServer server ({}, LocalHttpServer::Mode::acceptAndStaySilent);

    auto processor = std::make_unique<SorvantisProcessor>();
    startUpdateCheck (*processor, server.url());

    // Wait until the request is really hanging on the server.
    const auto deadline = Clock::now() + std::chrono::seconds (5);
    // Polls every 5 ms for up to 5 s until the server has accepted the request.
    while (server.requestCount() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (server.requestCount(), 1);

    // The connection time-out is 3000 ms; the destructor must not sit it out.
    const auto start = Clock::now();
    processor.reset();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
    // 1500 ms is half the 3000 ms time-out.
    EXPECT_LT (elapsed.count(), 1500);
}

TEST (UpdateCheck, ProductionUrlIsTheVersionFileOnTheMakersSiteOverHttps)
{
    const auto url = getVersionFileUrl();
    EXPECT_EQ (url.getScheme(), "https");
    EXPECT_EQ (url.getDomain(), SORVANTIS_WEB_DOMAIN);
    EXPECT_EQ (url.getSubPath(), "version.txt");
}
