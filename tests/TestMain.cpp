#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test process gets a fresh, empty home folder, so tests never read or
// write the real user's settings and parallel test processes never share one.
static juce::File makePrivateHome()
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("sorvantis-test-home", {}, false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto home = makePrivateHome();

    int result = 0;
    {
        // JUCE objects such as parameter trees and editors expect the framework
        // to be initialised on the thread that runs the tests.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
