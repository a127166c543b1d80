#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/*  A tiny HTTP/1.1 server on 127.0.0.1 with a port the system picks. It answers
    every request with one canned reply (raw bytes, so a test can send zero
    bytes or any status) and records what it received.

    The reply keeps the connection alive, so the client closes the socket only
    when it deletes its stream; the server notes that close. Since the version
    check posts its result before deleting the stream, a closed connection
    means the result is already queued on the message thread.
*/
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method, path, contentType, body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    std::string getRoot() const { return "http://127.0.0.1:" + std::to_string (port); }

    /** A complete HTTP/1.1 reply with the given status and body. */
    static std::string reply (int status, const std::string& body,
                              const std::string& contentType = "application/json");

    void setReply (std::string rawReply);

    /** While held, a request is read and recorded but not answered. */
    void holdReplies();
    void releaseReplies();

    bool waitForRequest (int timeoutMs);
    bool waitForClientClose (int timeoutMs);
    std::vector<Request> getRequests() const;

    /** A loopback port that nothing listens on (bound, then released). */
    static int findUnusedPort();

private:
    void run();
    void serve (int connection);

    int listener = -1;
    int port = 0;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::string cannedReply;
    bool holding = false;
    bool stopping = false;
    int clientCloses = 0;
    std::vector<Request> requests;

    std::thread thread;
};
