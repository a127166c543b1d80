#include "VersionStatus.h"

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
    // replies regularly arrive after this. The weak reference the callback
    // holds is cleared here, and such a reply is dropped.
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

    // The thread deletes itself when the job returns. If it cannot start, the
    // check simply stays waiting, which reads as "up to date".
    juce::Thread::launch ([url, callback] { sendPostRequest (url, callback); });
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
