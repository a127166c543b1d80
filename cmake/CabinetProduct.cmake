# The cabinet product, "Tamber Stack 88 - Core": its plug-ins (and, later, its
# standalone program), built from the engine and kit libraries. Included by the
# top-level CMakeLists after every source folder, so all libraries exist here.

# ---- entry point -----------------------------------------------------------------
# createPluginFilter and TamberAudioProcessor::createEditor live outside the
# engine library so that the engine never depends on the editor. An OBJECT
# library, because the engine's vtable refers back to createEditor: its object
# must always be part of the link. The processor's tests link it too, and with
# it the cabinet editor that createEditor returns.
add_library(tamber_plugin_entry OBJECT "${CMAKE_SOURCE_DIR}/engine/plugin/TamberPluginEntry.cpp")
halvorn_target_defaults(tamber_plugin_entry)
target_link_libraries(tamber_plugin_entry PUBLIC tamber_engine tamber_editor)

# ---- plug-in ---------------------------------------------------------------------
# Formats of the product. LV2 stands in for AAX on Linux. The standalone
# program brings its own application class (standalone/).
set(TAMBER_FORMATS VST3 LV2 Standalone)

juce_add_plugin(TamberStack88Core
    PRODUCT_NAME "${HALVORN_CABINET_NAME}"
    PLUGIN_NAME "${HALVORN_CABINET_NAME}"
    DESCRIPTION "Guitar cabinet simulator"
    VERSION ${HALVORN_CABINET_VERSION}
    COMPANY_NAME Halvorn
    COMPANY_WEBSITE "https://www.halvorn-audio.com"
    COMPANY_EMAIL "support@halvorn-audio.com"
    BUNDLE_ID com.Halvorn.TamberStack88Core
    PLUGIN_MANUFACTURER_CODE HLVN
    PLUGIN_CODE TMBC
    AAX_IDENTIFIER com.Halvorn.TamberStack88Core
    LV2URI "https://www.halvorn-audio.com/plugins/tamber-stack-88-core"
    FORMATS ${TAMBER_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL TRUE                 # the version check asks the maker's service over HTTPS
    NEEDS_WEB_BROWSER FALSE)

# The shared code holds no JUCE module of its own: halvorn_juce already has them
# all, compiled once. Linking it PUBLIC hands its module headers and flags
# (JUCE_MODULE_AVAILABLE_*, JUCE_PLUGINHOST_VST3, ...) to the format wrappers,
# which JUCE compiles with the shared code's include folders and definitions.
target_link_libraries(TamberStack88Core
    PRIVATE
        tamber_plugin_entry
    PUBLIC
        halvorn_juce)

target_compile_definitions(TamberStack88Core PUBLIC
    JucePlugin_LV2URI="https://www.halvorn-audio.com/plugins/tamber-stack-88-core")

# JUCE writes the LV2 bundle's .ttl files after linking, with a helper program
# that loads the plug-in and so builds one processor. The helper gets a home in
# the build folder, so the build never writes into the builder's home.
if(TARGET juce_lv2_helper)
    target_sources(juce_lv2_helper PRIVATE "${CMAKE_SOURCE_DIR}/engine/plugin/Lv2HelperHome.cpp")
    target_compile_definitions(juce_lv2_helper PRIVATE
        HALVORN_LV2_HELPER_HOME="${CMAKE_BINARY_DIR}/lv2-helper-home")
endif()

# The standalone program: our own application, window, holder and settings
# dialog replace JUCE's stock ones (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
if(TARGET TamberStack88Core_Standalone)
    target_link_libraries(TamberStack88Core_Standalone PRIVATE tamber_standalone_main tamber_standalone)
endif()
