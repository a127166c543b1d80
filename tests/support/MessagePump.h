#pragma once

#include <functional>

/*  Runs JUCE's message queue from a test. The products build without modal
    loops, so the framework's own loop runners are not available; these step
    the queue one message at a time instead.
*/
namespace TestSupport
{
/** Dispatches messages (timers, async calls, clicks) until the condition holds
    or the time is up; returns the condition's final value. */
bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 2000);

/** Dispatches messages for a while, for checks that something does NOT happen. */
void runMessagesFor (int milliseconds);
} // namespace TestSupport
