#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include <HalvornProduct.h>

#include "WebHelper.h"

#ifndef HALVORN_PRODUCT_PEDAL
#error "HALVORN_PRODUCT_PEDAL comes with the product's build data (<product>_product, cmake/HalvornProducts.cmake)"
#endif

/*  Asks the maker's version service once, when constructed, which version of
    this product is current, and tells the registered listeners on the message
    thread when it differs from the built-in one.

    Versions are not ordered: any text other than the built-in version counts
    as new. Every failure (no network, an error page, a reply that is not a
    JSON object with "version_string") leaves the built-in version in place.
*/
class VersionStatus : public WebHelper
{
public:
    /** The version this build is; the service's reply is compared with it. */
    static constexpr const char* builtInVersion = HalvornProduct::version;

    /** Sent to the service as "product_id". */
    static constexpr const char* productIdentifier = HalvornProduct::serviceIdentifier;

    // The products' listeners differ in signature, which data cannot express:
    // the pedal's is told no text.
#if HALVORN_PRODUCT_PEDAL
    /** Told that the service named another version; read latestVersion for it. */
    class Listener
    {
    public:
        virtual void newVersionAvailable() = 0;

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };
#else
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Told that the service named a version other than the built-in one. */
        virtual void newVersionAvailable (juce::String newVersion) = 0;
    };
#endif

    /** Starts the request on a background thread and returns at once. */
    VersionStatus();

    /** Stops the request and waits for its thread: a connection still being
        made is dropped at once (within one of the network library's waits),
        a reply stalled half-way within connectionTimeoutMs. Nothing is posted
        to the message thread after this. The wait is bounded by
        connectionTimeoutMs: a name lookup hanging in the system's resolver,
        which libcurl waits for and nothing can interrupt, is left to end on
        its own thread, which then touches nothing of this object's. */
    ~VersionStatus() override;

    /** Handles the service's reply on the message thread. The status is not
        used: an error page counts only if it is a JSON object with a
        "version_string". */
    void handleVersionResponse (int statusCode, const juce::String& body);

    /** Empty while waiting; after the reply, the named version or the built-in one. */
    juce::String latestVersion;

    /** After the reply: latestVersion equals the built-in version, ignoring case. */
    bool isLatest = true;

    /** Not owned. A listener appends itself and erases its own entries when it
        goes; null entries are skipped. Read and written on the message thread. */
    std::vector<Listener*> listeners;

private:
    void requestCurrentVersion();

    std::shared_ptr<RequestGuard> requestGuard = std::make_shared<RequestGuard>();
    std::thread requestThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VersionStatus)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionStatus)
};
