# One static library holds every JUCE module we use, compiled once with one set of
# flags. Libraries, tests, tools and plug-ins link it; each plug-in adds only the
# plug-in client wrapper of its own format on top.

set(HALVORN_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0                 # Debian's JUCE lacks the gtk web view headers
    JUCE_USE_CURL=1                    # the version check needs HTTPS
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_VST3_CAN_REPLACE_VST2=0       # no VST2 SDK here
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1  # the standalone program brings its own app class
    JUCE_JACK=1
    # JUCE names its JACK client after the plug-in only when it is compiled per
    # plug-in; the shared library needs it spelled out. Only the cabinet has a
    # standalone program, so it is the cabinet's name.
    "JUCE_JACK_CLIENT_NAME=\"${HALVORN_CABINET_NAME}\""
    JUCE_ALSA=1
    JUCE_PLUGINHOST_VST3=1             # test programs load our VST3 bundles like a host would
    JUCE_PLUGINHOST_LV2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
)

pkg_check_modules(HALVORN_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg libcurl alsa jack freetype2 fontconfig)

add_library(halvorn_juce STATIC)

target_link_libraries(halvorn_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::HALVORN_CODECS)

target_compile_definitions(halvorn_juce PUBLIC ${HALVORN_JUCE_DEFINITIONS})

# JUCE's own sources are not ours to fix; keep their warnings out of the log.
target_compile_options(halvorn_juce PRIVATE -w)

# Re-export what the modules gave the library privately, so users of the library
# see the same module headers and JUCE_MODULE_AVAILABLE_* flags without
# compiling the module sources again.
target_include_directories(halvorn_juce INTERFACE
    $<TARGET_PROPERTY:halvorn_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(halvorn_juce INTERFACE
    $<TARGET_PROPERTY:halvorn_juce,COMPILE_DEFINITIONS>)

set_target_properties(halvorn_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Defaults for our own libraries and programs.
function(halvorn_target_defaults target)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
