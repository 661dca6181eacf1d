# The sanitized build: the whole tree (plug-ins, tests, host tests) built by
# clang with AddressSanitizer and UndefinedBehaviorSanitizer, so that the test
# suite stops at the first out-of-bounds access, use after free, leak or
# undefined operation instead of passing by luck. Undefined behaviour aborts
# (no recovery), so a report can never scroll by in a passing run.
#
# AddressSanitizer covers every file, the JUCE modules included, so that a
# wrong size our code hands to the framework is caught where the framework
# writes. The undefined-behaviour checks and libFuzzer's coverage
# instrumentation (which lets this one build also carry the fuzz targets) go
# to our own files only: the framework's undefined behaviour is not ours to
# mend, and instrumenting its modules for it would double the build's time.

option(SORVANTIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer, plus the fuzz targets (clang only)" OFF)

if(NOT SORVANTIS_SANITIZE)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SORVANTIS_SANITIZE needs clang (libFuzzer comes with it): configure with CC=clang CXX=clang++")
endif()

add_compile_options(-fsanitize=address -fno-omit-frame-pointer)

# Lets a test that proves a long-run property (thousands of blocks) run a
# shorter stretch here: the normal build proves the property, this one looks
# for memory faults and undefined behaviour, which a short run meets as well.
add_compile_definitions(SORVANTIS_SANITIZED=1)
add_link_options(-fsanitize=address,undefined)

# Every target that builds our own files gives them SORVANTIS_WARNING_FLAGS.
# -O1 for them alone: the build type leaves the framework unoptimised, which
# makes its instrumented compile several times shorter.
list(APPEND SORVANTIS_WARNING_FLAGS
    -O1
    -fsanitize=undefined
    -fno-sanitize-recover=undefined
    -fsanitize=fuzzer-no-link)
