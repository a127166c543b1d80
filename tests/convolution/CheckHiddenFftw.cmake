# cmake -DMODULE=<shared object> -P CheckHiddenFftw.cmake
# FFTW must be inside the shared object (local symbols) and absent from its
# dynamic symbol table, which still exports the probe's own entry point.
execute_process(COMMAND nm --defined-only "${MODULE}" OUTPUT_VARIABLE all RESULT_VARIABLE failed)
execute_process(COMMAND nm -D --defined-only "${MODULE}" OUTPUT_VARIABLE exported)

if(failed OR NOT all MATCHES "fftwf_execute_dft")
    message(FATAL_ERROR "FFTW is not linked into ${MODULE}")
endif()

if(NOT exported MATCHES "halvornConvolutionProbe")
    message(FATAL_ERROR "the probe's own entry point is not exported: the check would prove nothing")
endif()

string(REGEX MATCHALL "[^\n]*fftw[^\n]*" leaked "${exported}")

if(leaked)
    message(FATAL_ERROR "FFTW symbols are exported from ${MODULE}:\n${leaked}")
endif()

message(STATUS "1 passed, 0 failed")
