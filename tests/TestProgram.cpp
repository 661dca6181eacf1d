#include "tests/TestProgram.h"

#include "bridge/SharedSection.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Every test process gets fresh, empty home and runtime folders, so tests never
// read or write the real user's settings or bridge section, and parallel test
// processes never share one. Child processes inherit both. The plug-ins keep
// their section in the user's runtime directory, which they take from the file
// system; only the tests' own variable moves it into the private folder.
static juce::File makePrivateFolder (const char* variable, const char* namePattern)
{
    // mkdtemp picks the name and creates the folder (mode 0700) in one step:
    // test processes that start side by side can never pick the same folder
    // (and one of them delete it under the other when it ends).
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (namePattern)
                       .getFullPathName()
                       .toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (EXIT_FAILURE);
    }

    setenv (variable, pattern.c_str(), 1);
    return juce::File (pattern);
}

// An editor starts the update check against the maker's site. In tests every
// such request goes to a closed local port instead; requests to the tests' own
// servers on 127.0.0.1 stay direct.
static void keepWebRequestsLocal()
{
    for (const auto* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY" })
        setenv (name, "http://127.0.0.1:9", 1);

    for (const auto* name : { "no_proxy", "NO_PROXY" })
        setenv (name, "127.0.0.1,localhost", 1);
}

int runTestProgram (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto home = makePrivateFolder ("HOME", "sorvantis-test-home-XXXXXX");
    const auto runtimeFolder = makePrivateFolder ("XDG_RUNTIME_DIR", "sorvantis-test-runtime-XXXXXX");
    setenv (SharedSection::testRuntimeDirectoryVariable, runtimeFolder.getFullPathName().toRawUTF8(), 1);
    keepWebRequestsLocal();

    int result = 0;
    {
        // JUCE objects such as parameter trees and editors expect the framework
        // to be initialised on the thread that runs the tests.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    runtimeFolder.deleteRecursively();
    return result;
}
