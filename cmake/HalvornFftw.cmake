# FFTW (single precision) for the convolution library, found and linked here
# only. The static archive is linked, not the shared library: a libfftw3f.so
# loaded by name can resolve to whatever copy a host has already loaded.
# Debian's libfftw3f.a is position-independent, so it can go into plug-in .so
# files; --exclude-libs keeps its symbols (and those of every other archive)
# out of a plug-in's dynamic symbol table, so two plug-ins in one host never
# bind to each other's FFTW.
find_path(HALVORN_FFTW_INCLUDE_DIR fftw3.h REQUIRED)
find_library(HALVORN_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)

add_library(halvorn_fftw3f STATIC IMPORTED GLOBAL)
set_target_properties(halvorn_fftw3f PROPERTIES
    IMPORTED_LOCATION "${HALVORN_FFTW3F_STATIC}"
    INTERFACE_INCLUDE_DIRECTORIES "${HALVORN_FFTW_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "m"
    INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,ALL")
