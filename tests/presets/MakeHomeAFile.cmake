# Replaces a test program's HOME folder with an empty regular file, so nothing
# can be created under it. Called as: cmake -DHOME_PATH=<path> -P MakeHomeAFile.cmake
get_filename_component(parent "${HOME_PATH}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(REMOVE_RECURSE "${HOME_PATH}")
file(TOUCH "${HOME_PATH}")
