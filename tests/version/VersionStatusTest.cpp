// Built twice: against kit_core_cabinet and against kit_core_pedal. Every request goes
// through JUCE's URL layer and libcurl to a real server on 127.0.0.1.
#include <kit/core/VersionStatus.h>

#include "LoopbackHttpServer.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

namespace juce
{
// JUCE's own message-loop step (juce_events). The public loop runners need
// modal loops, which the products do not enable.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

// Readable failure messages for lists of versions.
inline void PrintTo (const StringArray& texts, std::ostream* out)
{
    *out << "{ " << texts.joinIntoString ("\", \"").quoted() << " }";
}
} // namespace juce

namespace
{
#if HALVORN_PRODUCT_PEDAL
const juce::String builtIn { "1.0.0" };
const juce::String expectedProductId { "pellam-lift-9" };
#else
const juce::String builtIn { "1.0.2" };
const juce::String expectedProductId { "tamber-88-free" };
#endif

// Bound for things that take milliseconds; reached only when something is broken.
constexpr int eventuallyMs = 10000;

bool pumpMessagesUntil (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) eventuallyMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// Everything posted to the message thread before this call has run when it
// returns true: the queue is first in, first out.
bool drainMessageQueue()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpMessagesUntil ([reached] { return *reached; });
}

// The client closes its connection only after posting the reply, so once the
// server sees the close, draining the queue delivers the reply.
bool waitForDelivery (LoopbackHttpServer& server)
{
    return server.waitForClientClose (eventuallyMs) && drainMessageQueue();
}

class ScopedServiceRoot
{
public:
    explicit ScopedServiceRoot (const std::string& root)
    {
        // The server is local by design; a proxy set in the environment must
        // not take the request elsewhere.
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("HALVORN_SERVICE_ROOT", root.c_str(), 1);
    }

    ~ScopedServiceRoot() { ::unsetenv ("HALVORN_SERVICE_ROOT"); }
};

class RecordingListener final : public VersionStatus::Listener
{
public:
    RecordingListener (const VersionStatus& source, juce::String nameToUse = {}, juce::StringArray* sharedOrder = nullptr)
        : status (source), name (std::move (nameToUse)), order (sharedOrder)
    {
    }

#if HALVORN_PRODUCT_PEDAL
    // The pedal's listener gets no text; it reads the check's result instead.
    void newVersionAvailable() override { record (status.latestVersion); }
#else
    void newVersionAvailable (juce::String newVersion) override
    {
        record (newVersion);
    }
#endif

    juce::StringArray heard;

private:
    void record (const juce::String& version)
    {
        heard.add (version);

        if (order != nullptr)
            order->add (name);
    }

    const VersionStatus& status;
    juce::String name;
    juce::StringArray* order;
};

/** The ids of this process's threads as the system lists them. */
std::set<juce::String> runningThreads()
{
    std::set<juce::String> ids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        ids.insert (entry.getFile().getFileName());

    return ids;
}

std::string versionObject (const std::string& versionJson)
{
    return R"({"product":"x","version_string":)" + versionJson + "}";
}
} // namespace

TEST (VersionCheck, PostsTheProductIdAsAFormToTheVersionPath)
{
    LoopbackHttpServer server;
    ScopedServiceRoot root (server.getRoot());

    VersionStatus status;
    ASSERT_TRUE (waitForDelivery (server));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, "/api/version/current");
    EXPECT_EQ (requests[0].body, "product_id=" + expectedProductId.toStdString());
    EXPECT_EQ (requests[0].contentType, "application/x-www-form-urlencoded");
}

TEST (VersionCheck, ReplyDecidesLatestVersionAndWhoIsTold)
{
    using Server = LoopbackHttpServer;
    const auto same = builtIn.toStdString();

    struct Case
    {
        const char* what;
        std::string reply;
        juce::String expectedLatest;
        bool announced;
    };

    const Case cases[] = {
        { "same version", Server::reply (200, versionObject ("\"" + same + "\"")), builtIn, false },
        { "other version", Server::reply (200, versionObject (R"("1.0.1")")), "1.0.1", true },
        { "trailing space", Server::reply (200, versionObject ("\"" + same + " \"")), builtIn + " ", true },
        { "trailing newline", Server::reply (200, versionObject ("\"" + same + "\\n\"")), builtIn + "\n", true },
        { "empty body", Server::reply (200, ""), builtIn, false },
        { "empty JSON array", Server::reply (200, "[]"), builtIn, false },
        { "array holding the object", Server::reply (200, "[" + versionObject (R"("1.0.1")") + "]"), builtIn, false },
        { "JSON string", Server::reply (200, R"("1.0.1")"), builtIn, false },
        { "object without the field", Server::reply (200, R"({"version":"1.0.1"})"), builtIn, false },
        { "HTML page", Server::reply (200, "<html><body>1.0.1</body></html>", "text/html"), builtIn, false },
        { "number as version", Server::reply (200, versionObject ("103")), "103", true },
        { "JSON null as version", Server::reply (200, versionObject ("null")), "", true },
        { "bytes after a zero byte",
          Server::reply (200, versionObject (R"("1.0.1")") + std::string (1, '\0') + versionObject (R"("9.9.9")")), "1.0.1", true },
        { "error status with JSON", Server::reply (503, versionObject (R"("1.0.1")")), "1.0.1", true },
        { "error status with HTML", Server::reply (404, "<html>Not found</html>", "text/html"), builtIn, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        LoopbackHttpServer server;
        server.setReply (c.reply);
        ScopedServiceRoot root (server.getRoot());

        VersionStatus status;
        RecordingListener listener (status);
        status.listeners.push_back (&listener);

        ASSERT_TRUE (waitForDelivery (server));

        EXPECT_EQ (status.latestVersion, c.expectedLatest);
        EXPECT_EQ (status.isLatest, ! c.announced);
        EXPECT_EQ (listener.heard, c.announced ? juce::StringArray (c.expectedLatest) : juce::StringArray());
    }
}

TEST (VersionCheck, RefusedConnectionCountsAsBuiltInVersion)
{
    ScopedServiceRoot root ("http://127.0.0.1:" + std::to_string (LoopbackHttpServer::findUnusedPort()));

    VersionStatus status;
    RecordingListener listener (status);
    status.listeners.push_back (&listener);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return status.latestVersion.isNotEmpty(); }));
    EXPECT_EQ (status.latestVersion, builtIn);
    EXPECT_TRUE (status.isLatest);
    EXPECT_TRUE (listener.heard.isEmpty());
}

TEST (VersionCheck, ListenersAreToldOnceInOrderSkippingNullEntries)
{
    LoopbackHttpServer server;
    server.setReply (LoopbackHttpServer::reply (200, versionObject (R"("2.0.0")")));
    ScopedServiceRoot root (server.getRoot());

    VersionStatus status;

    // The reply is handled on this (the message) thread, so registering right
    // after construction cannot miss it.
    juce::StringArray order;
    RecordingListener first (status, "first", &order), second (status, "second", &order);
    status.listeners = { &first, nullptr, &second };

    ASSERT_TRUE (waitForDelivery (server));

    EXPECT_EQ (order, juce::StringArray ("first", "second"));
    EXPECT_EQ (first.heard, juce::StringArray ("2.0.0"));
    EXPECT_EQ (second.heard, juce::StringArray ("2.0.0"));
}

TEST (VersionCheck, ConstructionReturnsWhileTheServiceIsStillSilent)
{
    LoopbackHttpServer server;
    server.setReply (LoopbackHttpServer::reply (200, versionObject (R"("1.0.1")")));
    server.holdReplies();
    ScopedServiceRoot root (server.getRoot());

    // The server answers only after construction; a constructor that waited
    // for it would run into the connection timeout and never see the reply.
    VersionStatus status;
    EXPECT_TRUE (status.latestVersion.isEmpty());
    EXPECT_TRUE (status.isLatest);

    RecordingListener listener (status);
    status.listeners.push_back (&listener);
    server.releaseReplies();

    ASSERT_TRUE (waitForDelivery (server));
    EXPECT_EQ (listener.heard, juce::StringArray ("1.0.1"));
}

TEST (VersionCheck, ReplyForADestroyedCheckIsDropped)
{
    LoopbackHttpServer server;
    server.setReply (LoopbackHttpServer::reply (200, versionObject (R"("1.0.1")")));
    server.holdReplies();
    ScopedServiceRoot root (server.getRoot());

    auto status = std::make_unique<VersionStatus>();
    RecordingListener listener (*status);
    status->listeners.push_back (&listener);

    ASSERT_TRUE (server.waitForRequest (eventuallyMs));
    status.reset();
    server.releaseReplies();

    ASSERT_TRUE (waitForDelivery (server));
    EXPECT_TRUE (listener.heard.isEmpty());
}

TEST (VersionCheck, ItsThreadEndsWithTheCheckEvenWhenTheServiceNeverAnswers)
{
    // A host scanning plug-ins creates and destroys processors at once; each
    // check's thread must be gone with it, not left waiting on the network
    // while the host tears the message manager and the network libraries down.
    LoopbackHttpServer server;
    server.setReply (LoopbackHttpServer::reply (200, versionObject (R"("1.0.1")")));
    server.holdReplies();
    ScopedServiceRoot root (server.getRoot());

    const auto before = runningThreads();

    auto status = std::make_unique<VersionStatus>();
    RecordingListener listener (*status);
    status->listeners.push_back (&listener);
    ASSERT_TRUE (server.waitForRequest (eventuallyMs));
    ASSERT_GT (runningThreads().size(), before.size());

    status.reset();

    const auto after = runningThreads();
    EXPECT_TRUE (std::includes (before.begin(), before.end(), after.begin(), after.end()))
        << after.size() - before.size() << " thread(s) left running";

    // The server answering now changes nothing: nothing was left to take it.
    server.releaseReplies();
    ASSERT_TRUE (drainMessageQueue());
    EXPECT_TRUE (listener.heard.isEmpty());
}

TEST (ServiceRoot, EnvironmentOverridesOnlyWithAWebAddress)
{
    const juce::String defaultUrl = juce::String (HALVORN_SERVICE_ROOT_DEFAULT).trimCharactersAtEnd ("/")
        + "/api/version/current";
    ASSERT_TRUE (defaultUrl.startsWith ("https://"));

    struct Case
    {
        const char* environment; // nullptr: unset
        juce::String expectedUrl;
    };

    const Case cases[] = {
        { nullptr, defaultUrl },
        { "", defaultUrl },
        { "http://127.0.0.1:8123", "http://127.0.0.1:8123/api/version/current" },
        { " http://127.0.0.1:8123/ ", "http://127.0.0.1:8123/api/version/current" },
        { "https://staging.example.test/root", "https://staging.example.test/root/api/version/current" },
        { "file:///etc", defaultUrl },
        { "127.0.0.1:8123", defaultUrl },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.environment == nullptr ? "unset" : c.environment);

        if (c.environment == nullptr)
            ::unsetenv ("HALVORN_SERVICE_ROOT");
        else
            ::setenv ("HALVORN_SERVICE_ROOT", c.environment, 1);

        EXPECT_EQ (WebHelper::getVersionServiceUrl().toString (false), c.expectedUrl);
        EXPECT_EQ (WebHelper::getServiceRoot().getDomain(),
                   juce::URL (c.expectedUrl).getDomain());
    }

    ::unsetenv ("HALVORN_SERVICE_ROOT");
}
