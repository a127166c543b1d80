// A plug-in-like shared object built on the convolver: FFTW is linked into it
// statically, and none of FFTW's symbols may be visible to a host, where
// another plug-in's FFTW could otherwise bind to ours (or ours to theirs).
#include <convolution/SharedInputConvolver.h>

extern "C" __attribute__ ((visibility ("default"))) int halvornConvolutionProbe()
{
    SharedInputConvolver convolver (1);
    convolver.prepare (48000.0);
    return convolver.getNumLanes();
}
