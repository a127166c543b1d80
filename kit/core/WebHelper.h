#pragma once

#include <functional>

#include <juce_core/juce_core.h>

/*  Where the maker's version service lives and how one request to it is made.

    The service root is a build setting (HALVORN_SERVICE_ROOT_DEFAULT, an HTTPS
    root on the maker's web site). The environment variable
    HALVORN_SERVICE_ROOT overrides it at run time, so a test can point a build
    at a server on the loopback address without rebuilding.
*/
class WebHelper : public juce::WebInputStream::Listener
{
public:
    /** Receives the reply: the HTTP status (0 when nothing answered) and the body
        text up to the first zero byte (empty when there was no stream). */
    using ResponseCallback = std::function<void (int statusCode, const juce::String& body)>;

    /** Waiting longer than this for a connection would only hold a thread that
        nobody is waiting for; the check simply stays at the built-in version. */
    static constexpr int connectionTimeoutMs = 5000;

    WebHelper() = default;
    ~WebHelper() override = default;

    /** The effective root of the maker's web site: HALVORN_SERVICE_ROOT when it
        holds an http(s) URL, else the built-in default. Its getDomain() is the
        web-site host that user-facing text may name. */
    static juce::URL getServiceRoot();

    /** The version service address: the root with "api" and "version/current". */
    static juce::URL getVersionServiceUrl();

    /** The request job: POSTs the URL's parameters as a form body, reads the
        reply and posts the callback to the message thread. Blocks on the
        network, so it runs on its own thread and touches no object state. */
    static void sendPostRequest (juce::URL url, ResponseCallback callback);

private:
    JUCE_DECLARE_NON_COPYABLE (WebHelper)
};
