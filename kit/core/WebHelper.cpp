#include "WebHelper.h"

#include <juce_events/juce_events.h>

#ifndef HALVORN_SERVICE_ROOT_DEFAULT
#error "HALVORN_SERVICE_ROOT_DEFAULT must be set by the build"
#endif

namespace
{
constexpr const char* serviceRootVariable = "HALVORN_SERVICE_ROOT";

bool isWebRoot (const juce::String& text)
{
    // Only a web address may replace the default: a file: URL would make the
    // request read a local file instead of asking the service.
    return text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
}
} // namespace

juce::URL WebHelper::getServiceRoot()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable (serviceRootVariable, {}).trim();

    if (isWebRoot (overridden))
        return juce::URL (overridden);

    return juce::URL (HALVORN_SERVICE_ROOT_DEFAULT);
}

juce::URL WebHelper::getVersionServiceUrl()
{
    return getServiceRoot().getChildURL ("api").getChildURL ("version/current");
}

//==============================================================================
void WebHelper::RequestGuard::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    if (connecting != nullptr)
        connecting->cancel();
}

bool WebHelper::RequestGuard::beginConnecting (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (cancelled)
        return false;

    connecting = &stream;
    return true;
}

void WebHelper::RequestGuard::endConnecting()
{
    const std::lock_guard<std::mutex> guard (lock);
    connecting = nullptr;
}

void WebHelper::RequestGuard::deliver (const std::function<void()>& post)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (! cancelled)
        post();
}

void WebHelper::RequestGuard::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished = true;
    }

    finishedChanged.notify_all();
}

bool WebHelper::RequestGuard::waitUntilFinished (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return finishedChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return finished; });
}

//==============================================================================
void WebHelper::sendPostRequest (juce::URL url, ResponseCallback callback, RequestGuard& guard)
{
    int statusCode = 0;
    juce::String body;

    // The stream juce::URL::createInputStream would open (the parameters as a
    // form body, JUCE's default number of redirects), made here so that the
    // guard can stop it while it connects.
    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    if (guard.beginConnecting (stream))
    {
        const auto connected = stream.connect (nullptr);

        // From here on the stream is this thread's alone: JUCE reads its state
        // without a lock while it reads the reply.
        guard.endConnecting();

        statusCode = stream.getStatusCode();

        // A status without a stream (say, a redirect to an unreachable target)
        // is a failure like no answer at all: the body stays empty.
        if (connected && ! stream.isError() && statusCode != 0)
            body = stream.readString();
    }

    // The posted function owns copies of everything it uses, so it outlives
    // this thread safely. While the owner lives, so does the message manager
    // it was made under; once it has gone, nothing is posted. Posting before
    // the stream closes means a reply is queued by the time the server sees
    // the connection end.
    guard.deliver ([&] {
        juce::MessageManager::callAsync ([callback, statusCode, body] {
            if (callback != nullptr)
                callback (statusCode, body);
        });
    });
}
