# halvorn_correct_lv2_turtle(<LV2 target>)
# After JUCE's helper writes the LV2 bundle's .ttl files (a POST_BUILD step of
# the target that juce_add_plugin adds first), cmake/correct_lv2_turtle.py
# corrects them in place: menu values in the parameters' own units, the UI's
# features and extension data each in their own list, no preset without a
# name. Call it after juce_add_plugin, so that it runs after JUCE's step.
function(halvorn_correct_lv2_turtle target)
    # Debian's python3 first: the script needs nothing beyond the standard library.
    find_program(HALVORN_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${HALVORN_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/correct_lv2_turtle.py "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
endfunction()
