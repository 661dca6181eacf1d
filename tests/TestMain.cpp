#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE objects such as parameter trees and editors expect the framework to be
// initialised on the thread that runs the tests (the message thread here).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
