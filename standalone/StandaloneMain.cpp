// The program's entry: JUCE's start-up asks this factory for the application.
#include "MyStandaloneFilterApp.h"

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new juce::MyStandaloneFilterApp();
}
