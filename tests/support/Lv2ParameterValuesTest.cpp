// What an LV2 host learns of a product's parameter values: the product's built
// bundle in a lilv host (Lv2TestHost), built once per product with the
// bundle's folder and URI (HALVORN_LV2_BUNDLE, HALVORN_LV2_URI). JUCE's LV2
// wrapper tells a host a value only in a patch:Set message on its notify
// port; a host that hears none shows its own idea of the value (Ardour: 0).
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#ifndef HALVORN_LV2_BUNDLE
#error "HALVORN_LV2_BUNDLE and HALVORN_LV2_URI must be set by the build"
#endif

namespace
{
using Lv2TestHost::Parameter;
using Lv2TestHost::Values;

/** The .ttl carries values in six significant digits; the plug-in sends floats. */
float tolerance (const Parameter& p) { return 1.0e-5f * std::max (1.0f, p.maximum - p.minimum); }

class Lv2ParameterValues : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE (host.getParameters().empty()) << "the bundle declares no parameters"; }

    /** Every declared parameter must be among the reported values, at the value given. */
    static void expectReported (const Values& reported, const Parameter& p, float expected, const char* when)
    {
        const auto found = reported.find (p.uri);

        if (found == reported.end())
        {
            ADD_FAILURE() << p.uri << " was not reported " << when;
            return;
        }

        EXPECT_NEAR (found->second, expected, tolerance (p)) << p.uri << " " << when;
    }

    /** The state a host keeps in its session after these values were set, as
        text, restored into a fresh instance that has run a block; what that
        instance reports in its next block. */
    Values reportAfterRestoring (const Values& values)
    {
        std::string session;
        {
            auto source = host.instantiate();
            source->run();
            source->run (values);
            auto* state = source->saveState();
            session = host.stateToText (*state);
            lilv_state_free (state);
        }
        EXPECT_FALSE (session.empty());

        auto target = host.instantiate();
        target->run();
        auto* state = host.stateFromText (session);
        EXPECT_NE (state, nullptr);
        if (state == nullptr)
            return {};
        target->restoreState (*state);
        lilv_state_free (state);
        return target->run();
    }

    Lv2TestHost::Host host { HALVORN_LV2_BUNDLE, HALVORN_LV2_URI };
};

TEST_F (Lv2ParameterValues, AFreshInstanceReportsEveryParameterAtItsDefaultOnce)
{
    auto instance = host.instantiate();
    const auto reported = instance->run();

    for (const auto& p : host.getParameters())
        expectReported (reported, p, p.defaultValue, "by a fresh instance");

    EXPECT_TRUE (instance->run().empty()) << "values are sent again without a change";
}

TEST_F (Lv2ParameterValues, ARestoredStateIsReportedInFull)
{
    // Every other parameter at the end of its range farther from its default,
    // the others left at theirs: both must reach the host.
    Values changed;
    const auto& parameters = host.getParameters();

    for (size_t i = 0; i < parameters.size(); i += 2)
    {
        const auto& p = parameters[i];
        changed[p.uri] = std::abs (p.maximum - p.defaultValue) >= std::abs (p.defaultValue - p.minimum) ? p.maximum : p.minimum;
    }

    const auto reported = reportAfterRestoring (changed);

    for (const auto& p : parameters)
    {
        const auto found = changed.find (p.uri);
        expectReported (reported, p, found != changed.end() ? found->second : p.defaultValue, "after a restore");
    }
}

TEST_F (Lv2ParameterValues, EveryMenuEntryIsAValueItsParameterKeeps)
{
    // A host that offers a parameter's scale points as a menu sends the
    // chosen point's value: the parameter must take exactly that value, and
    // keep it through a saved state.
    size_t mostPoints = 0;

    for (const auto& p : host.getParameters())
    {
        mostPoints = std::max (mostPoints, p.scalePoints.size());

        for (const auto& point : p.scalePoints)
        {
            EXPECT_GE (point.value, p.minimum) << p.uri << " \"" << point.label << "\"";
            EXPECT_LE (point.value, p.maximum) << p.uri << " \"" << point.label << "\"";
        }
    }

    ASSERT_GT (mostPoints, 0u) << "no parameter has a menu";

    for (size_t entry = 0; entry < mostPoints; ++entry)
    {
        Values chosen;

        for (const auto& p : host.getParameters())
            if (entry < p.scalePoints.size())
                chosen[p.uri] = p.scalePoints[entry].value;

        const auto reported = reportAfterRestoring (chosen);

        for (const auto& p : host.getParameters())
            if (entry < p.scalePoints.size())
                expectReported (reported, p, p.scalePoints[entry].value,
                                ("for its menu entry \"" + p.scalePoints[entry].label + "\"").c_str());
    }
}
} // namespace
