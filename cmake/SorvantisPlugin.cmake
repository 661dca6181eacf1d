# Shared settings for every Sorvantis deliverable.
#
# sorvantis_add_juce_library(<target> MODULES <JUCE modules...>)
#
# Creates the static library that holds the JUCE modules, compiled once for
# every plug-in, test program, benchmark and fuzz target that links it. Whoever
# links it compiles against the same module headers and settings, without
# compiling the modules again.
#
# sorvantis_add_core(<target> SOURCES <files...> LIBRARIES <libraries...>)
#
# Creates the static library of all our own code that the plug-ins share,
# compiled once, on top of the JUCE library.
#
# sorvantis_add_plugin(<target>
#     PRODUCT_NAME <name>  PLUGIN_CODE <4cc>  VST3_CATEGORIES <cat...>
#     SOURCES <files...>  LIBRARIES <the core and other libraries...>)
#
# Creates a JUCE plug-in target that builds a VST3 bundle from the format
# wrapper, the given sources (the plug-in's factory) and the core. Each bundle
# links its own copy of the core's objects, so the plug-ins share code without
# sharing a binary.

set(SORVANTIS_COMPANY_NAME "Quenderby")

# The maker's web site (serves /version.txt and the pages the editor opens) and
# the contact address the editor shows.
set(SORVANTIS_WEB_DOMAIN "quenderby.com" CACHE STRING "Host name of the maker's web site")
set(SORVANTIS_CONTACT_EMAIL "support@quenderby.com" CACHE STRING "Contact e-mail address shown to users")
set(SORVANTIS_MANUFACTURER_CODE "Qvrn")

# Warnings for our own sources only; JUCE's modules keep their own settings.
set(SORVANTIS_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused
    -Woverloaded-virtual -Wno-missing-field-initializers)

# The band kernels are built once per instruction set; the engine picks one at
# run time, so the plug-ins still run on any x86-64 processor. No kernel may
# fuse a multiply and an add into one rounding: every lane width must compute
# a band's state to the same bits.
set(SORVANTIS_KERNEL_FLAGS_BandKernelsOneLane.cpp -ffp-contract=off)
set(SORVANTIS_KERNEL_FLAGS_BandKernelsSse2.cpp -msse2 -ffp-contract=off)
set(SORVANTIS_KERNEL_FLAGS_BandKernelsAvx2.cpp -mavx2 -ffp-contract=off)
set(SORVANTIS_KERNEL_FLAGS_BandKernelsAvx512.cpp -mavx512f -mavx512dq -ffp-contract=off)

# GCC 12 warns about its own AVX-512 intrinsics (_mm512_undefined_ps) once
# they are inlined into our code; the warning says nothing about ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND SORVANTIS_KERNEL_FLAGS_BandKernelsAvx512.cpp -Wno-maybe-uninitialized)
endif()

# The framework's settings for every file that includes its headers.
set(SORVANTIS_JUCE_SETTINGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

# Our own files get the strict warning set (and the kernels their instruction
# set); the JUCE modules keep their own settings.
function(_sorvantis_set_source_flags target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${SORVANTIS_WARNING_FLAGS};-Werror")

    foreach(source IN LISTS ARGN)
        get_filename_component(name ${source} NAME)
        if(DEFINED SORVANTIS_KERNEL_FLAGS_${name})
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                PROPERTIES COMPILE_OPTIONS "${SORVANTIS_WARNING_FLAGS};-Werror;${SORVANTIS_KERNEL_FLAGS_${name}}")
        endif()
    endforeach()
endfunction()

# Linked into plug-ins that a host loads side by side: nothing of a library may
# be exported, or one plug-in's calls could land in another's copy.
function(_sorvantis_keep_symbols_inside target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(sorvantis_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})

    add_library(${target} STATIC)
    target_compile_definitions(${target} PUBLIC ${SORVANTIS_JUCE_SETTINGS})

    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags)

    # What a plug-in target would link for the update check's downloads and
    # for decoding the pictures.
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_libraries(${target} PRIVATE juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()

    # The modules' usage requirements without their sources: the include
    # paths (the VST3 SDK's among them) and definitions (JUCE_MODULE_AVAILABLE_...)
    # the library itself was built with. The plug-ins' format wrappers read the
    # latter to know which modules are there.
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    _sorvantis_keep_symbols_inside (${target})
endfunction()

function(sorvantis_add_core target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})

    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBRARIES})

    target_compile_definitions(${target} PUBLIC
        SORVANTIS_VERSION_STRING="${PROJECT_VERSION}"
        SORVANTIS_WEB_DOMAIN="${SORVANTIS_WEB_DOMAIN}"
        SORVANTIS_CONTACT_EMAIL="${SORVANTIS_CONTACT_EMAIL}")

    _sorvantis_keep_symbols_inside (${target})
    _sorvantis_set_source_flags(${target} ${ARG_SOURCES})
endfunction()

function(sorvantis_add_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_CODE" "VST3_CATEGORIES;SOURCES;LIBRARIES" ${ARGN})

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "${SORVANTIS_COMPANY_NAME}"
        VERSION "${PROJECT_VERSION}"
        PLUGIN_MANUFACTURER_CODE ${SORVANTIS_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        NEEDS_CURL TRUE
        NEEDS_WEB_BROWSER FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # A sanitized plug-in leaves the sanitizers' runtime to the program that
    # loads it (the host tests link it), so it may not insist on resolving
    # every symbol itself.
    if(SORVANTIS_SANITIZE)
        target_link_options(${target}_VST3 PRIVATE -Wl,-z,undefs)
    endif()

    target_sources(${target} PRIVATE ${ARG_SOURCES})

    target_link_libraries(${target}
        PRIVATE ${ARG_LIBRARIES}
        PUBLIC juce::juce_recommended_config_flags)

    _sorvantis_set_source_flags(${target} ${ARG_SOURCES})
endfunction()
