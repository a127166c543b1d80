#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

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

    /** Waiting longer than this for a connection, or for the reply to move on,
        would only hold a thread that nobody is waiting for; the check simply
        stays at the built-in version. It also bounds how long an owner that
        goes while a reply stalls half-way waits for the request's thread. */
    static constexpr int connectionTimeoutMs = 3000;

    /** Shared by a request's owner and the thread that runs it. When the owner
        goes it calls cancel(): a connection still being made is stopped, and
        nothing is posted to the message thread afterwards. Thread-safe. */
    class RequestGuard
    {
    public:
        RequestGuard() = default;

        /** Stops the stream while it connects and keeps any later delivery
            from happening. The request's thread then ends within one of the
            network library's waits (about a second at most) or, if the reply
            had already begun, within connectionTimeoutMs. */
        void cancel();

        /** The request's side: lets cancel() reach the stream while it
            connects; false when the owner has already gone. */
        bool beginConnecting (juce::WebInputStream& stream);
        void endConnecting();

        /** Runs the delivery unless the owner has gone; the owner does not go
            while it runs. */
        void deliver (const std::function<void()>& post);

        /** The request's last step. */
        void finish();

        /** The owner's side: whether the request finished within the time. */
        bool waitUntilFinished (int timeoutMs);

    private:
        std::mutex lock;
        std::condition_variable finishedChanged;
        bool cancelled = false, finished = false;
        juce::WebInputStream* connecting = nullptr;

        JUCE_DECLARE_NON_COPYABLE (RequestGuard)
    };

    WebHelper() = default;
    ~WebHelper() override = default;

    /** The effective root of the maker's web site: HALVORN_SERVICE_ROOT when it
        holds an http(s) URL, else the built-in default. Its getDomain() is the
        web-site host that user-facing text may name. */
    static juce::URL getServiceRoot();

    /** The version service address: the root with "api" and "version/current". */
    static juce::URL getVersionServiceUrl();

    /** The request job: POSTs the URL's parameters as a form body, reads the
        reply and posts the callback to the message thread, unless the guard
        was cancelled. Blocks on the network, so it runs on its own thread and
        touches no object state but the guard. */
    static void sendPostRequest (juce::URL url, ResponseCallback callback, RequestGuard& guard);

private:
    /** What juce::URL::InputStreamOptions follows by default. */
    static constexpr int maxRedirects = 5;

    JUCE_DECLARE_NON_COPYABLE (WebHelper)
};
