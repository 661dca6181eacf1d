#pragma once

/** What every test program's main does: gives the process fresh, empty home
    and runtime folders, keeps its web requests local, initialises the
    framework and runs the tests. Returns the program's exit status. */
int runTestProgram (int argc, char** argv);
