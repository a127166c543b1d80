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

void WebHelper::sendPostRequest (juce::URL url, ResponseCallback callback)
{
    int statusCode = 0;
    juce::String body;

    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                       .withStatusCode (&statusCode)
                       .withConnectionTimeoutMs (connectionTimeoutMs);

    auto stream = url.createInputStream (options);

    // A status without a stream (say, a redirect to an unreachable target) is a
    // failure like no answer at all: the body stays empty.
    if (statusCode != 0 && stream != nullptr)
        body = stream->readString();

    // The posted function owns copies of everything it uses, so it outlives
    // this thread safely. Posting before the stream closes means a reply is
    // queued by the time the server sees the connection end.
    juce::MessageManager::callAsync ([callback, statusCode, body] {
        if (callback != nullptr)
            callback (statusCode, body);
    });

    stream.reset();
}
