#include "VersionStatus.h"

#include <system_error>

namespace
{
const juce::Identifier versionStringField { "version_string" };
} // namespace

VersionStatus::VersionStatus()
{
    requestCurrentVersion();
}

VersionStatus::~VersionStatus()
{
    // Hosts build short-lived processors just to read their description, so
    // this regularly happens while the request is under way. Its thread must
    // not outlive the processor: the host may unload the plug-in, delete the
    // message manager and tear down the network libraries next.
    requestGuard->cancel();

    if (requestThread.joinable())
    {
        if (requestGuard->waitUntilFinished (connectionTimeoutMs))
            requestThread.join();
        else
            requestThread.detach();
    }

    // A reply posted before the cancel may still be queued; the weak
    // reference its callback holds is cleared here, and it is dropped.
    masterReference.clear();
}

void VersionStatus::requestCurrentVersion()
{
    const auto url = getVersionServiceUrl().withParameter ("product_id", productIdentifier);

    juce::WeakReference<VersionStatus> self (this);

    ResponseCallback callback = [self] (int statusCode, const juce::String& body) {
        // Runs on the message thread, where this object is also destroyed.
        if (auto* status = self.get())
            status->handleVersionResponse (statusCode, body);
    };

    // If the thread cannot start, the check simply stays waiting, which reads
    // as "up to date".
    try
    {
        requestThread = std::thread ([url, callback, guard = requestGuard] {
            juce::Thread::setCurrentThreadName ("Version check");
            sendPostRequest (url, callback, *guard);
            guard->finish();
        });
    }
    catch (const std::system_error&)
    {
    }
}

void VersionStatus::handleVersionResponse (int, const juce::String& body)
{
    juce::String latest { builtInVersion };

    const auto reply = juce::JSON::fromString (body);

    if (auto* object = reply.getDynamicObject(); object != nullptr && object->hasProperty (versionStringField))
        latest = object->getProperty (versionStringField).toString();

    latestVersion = latest;
    isLatest = latestVersion.equalsIgnoreCase (builtInVersion);

    if (isLatest)
        return;

    // Only the listeners registered when the news arrives are told.
    const auto toTell = listeners;

    for (auto* listener : toTell)
    {
        if (listener == nullptr)
            continue;

#if HALVORN_PRODUCT_PEDAL
        listener->newVersionAvailable();
#else
        listener->newVersionAvailable (latestVersion);
#endif
    }
}
