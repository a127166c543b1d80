#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <pedal/PellamAudioProcessor.h>

/*  What every test of the pedal processor driven as a host drives it needs:
    the version check kept on this machine, and parameters set in their own
    units, as a host's automation sets them.
*/
class PellamProcessorFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Every processor asks the version service; keep that on this machine.
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);
    }

    static void setParameter (PellamAudioProcessor& p, const char* id, float plainValue)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
};
