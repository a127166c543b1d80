#include "TamberConstants.h"

#include <CabinetData.h>

void writeDefaultImpulseFileIfMissing()
{
    if (defaultImpulseFile.existsAsFile())
        return;

    defaultImpulseFile.create(); // makes the missing parent folders too

    constexpr size_t writeBufferBytes = 8192;
    juce::FileOutputStream out (defaultImpulseFile, writeBufferBytes);

    if (out.openedOk())
        out.write (CabinetData::Halvorn_Default_Cab_wav, (size_t) CabinetData::Halvorn_Default_Cab_wavSize);
}
