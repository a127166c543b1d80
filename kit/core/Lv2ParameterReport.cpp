/*
 * Marks every parameter's current value for an LV2 host: at the first preparation only, and at
 * every restore.
 */
#include "Lv2ParameterReport.h"

void Lv2ParameterReport::prepared()
{
    // exchange lets only the first caller report; later preparations find true and skip.
    if (! reportedOnPreparation.exchange (true))
        report();
}

void Lv2ParameterReport::restored() { report(); }

void Lv2ParameterReport::report()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
