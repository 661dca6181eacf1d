/*
 * Passes the arguments to runTestProgram and returns its exit status.
 */
#include "tests/TestProgram.h"

int main (int argc, char** argv)
{
    return runTestProgram (argc, argv);
}
