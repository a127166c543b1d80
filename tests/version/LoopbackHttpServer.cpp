#include "LoopbackHttpServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// How often blocking waits look at the stop flag.
constexpr int pollSliceMs = 20;

// Upper bound on how long one connection is served; the client's own
// connection timeout is 5 s, so a live client never needs longer.
constexpr auto connectionLifetime = std::chrono::seconds (10);

sockaddr_in loopbackAddress (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

// Binding port 0 lets the system choose a free port, and getsockname reads that choice back into
// portOut. The descriptor is closed before the bind failure is thrown.
int boundLoopbackSocket (int& portOut)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);

    if (fd < 0)
        throw std::runtime_error ("socket() failed");

    auto address = loopbackAddress (0);

    if (::bind (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        throw std::runtime_error ("bind() to 127.0.0.1 failed");
    }

    socklen_t length = sizeof (address);
    ::getsockname (fd, (sockaddr*) &address, &length);
    portOut = ntohs (address.sin_port);
    return fd;
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string trim (const std::string& text)
{
    // Leading spaces and tabs are stripped, and trailing carriage returns as well, so "  42\r"
    // becomes "42".
    const auto first = text.find_first_not_of (" \t");
    const auto last = text.find_last_not_of (" \t\r");
    return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // Connections are served one after another on a single thread, so later clients wait in the
    // backlog of 8.
    listener = boundLoopbackSocket (port);
    ::listen (listener, 8);
    cannedReply = reply (200, "{}");
    thread = std::thread ([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // stopping is set under the lock, then notified, so a serve() waiting on held replies
        // wakes up and returns without sending.
        stopping = true;
    }

    changed.notify_all();
    // The thread is joined before the listener is closed, so run() never polls a closed
    // descriptor.
    thread.join();
    ::close (listener);
}

std::string LoopbackHttpServer::reply (int status, const std::string& body, const std::string& contentType)
{
    // For example, reply (503, "{}") gives "HTTP/1.1 503 Canned" with Content-Length 2.
    // std::string carries zero bytes, so they are counted in the length and sent.
    return "HTTP/1.1 " + std::to_string (status) + " Canned\r\n"
        + "Content-Type: " + contentType + "\r\n"
        + "Content-Length: " + std::to_string (body.size()) + "\r\n"
        + "\r\n" + body;
}

void LoopbackHttpServer::setReply (std::string rawReply)
{
    std::lock_guard<std::mutex> guard (lock);
    cannedReply = std::move (rawReply);
}

void LoopbackHttpServer::holdReplies()
{
    std::lock_guard<std::mutex> guard (lock);
    holding = true;
}

void LoopbackHttpServer::releaseReplies()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        holding = false;
    }

    changed.notify_all();
}

bool LoopbackHttpServer::waitForRequest (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // requests is never cleared, so once any request has arrived this returns true at once.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! requests.empty(); });
}

bool LoopbackHttpServer::waitForClientClose (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return clientCloses > 0; });
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return requests;
}

int LoopbackHttpServer::findUnusedPort()
{
    int unused = 0;
    ::close (boundLoopbackSocket (unused));
    return unused;
}

void LoopbackHttpServer::run()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard (lock);

            if (stopping)
                return;
        }

        pollfd waiting { listener, POLLIN, 0 };

        // Waiting in 20 ms slices lets run() notice stopping soon after it is set, even when no
        // client ever connects.
        if (::poll (&waiting, 1, pollSliceMs) > 0)
        {
            const int connection = ::accept (listener, nullptr, nullptr);

            if (connection >= 0)
            {
                serve (connection);
                ::close (connection);
            }
        }
    }
}

void LoopbackHttpServer::serve (int connection)
{
    const auto deadline = std::chrono::steady_clock::now() + connectionLifetime;

    auto shouldGiveUp = [&] {
        std::lock_guard<std::mutex> guard (lock);
        return stopping || std::chrono::steady_clock::now() > deadline;
    };

    // Reads what is there; 0 when the peer closed, -1 on error, -2 when nothing came yet.
    auto receive = [&] (std::string& into) -> int {
        pollfd readable { connection, POLLIN, 0 };

        // A poll that times out or fails returns -2, which means "nothing yet" to the callers.
        if (::poll (&readable, 1, pollSliceMs) <= 0)
            return -2;

        char chunk[4096];
        const auto got = ::recv (connection, chunk, sizeof (chunk), 0);

        if (got > 0)
            into.append (chunk, (size_t) got);

        return (int) got;
    };

    std::string received;
    size_t headerEnd = std::string::npos;

    // Reading continues until the blank line that ends the headers. Only a peer close or
    // shouldGiveUp() ends it early; a recv error of -1 does not.
    while ((headerEnd = received.find ("\r\n\r\n")) == std::string::npos)
    {
        if (shouldGiveUp() || receive (received) == 0)
            return;
    }

    Request request;
    size_t contentLength = 0;

    {
        const auto head = received.substr (0, headerEnd);
        const auto firstLineEnd = head.find ("\r\n");
        const auto requestLine = head.substr (0, firstLineEnd);
        const auto space1 = requestLine.find (' ');
        const auto space2 = requestLine.find (' ', space1 + 1);
        request.method = requestLine.substr (0, space1);
        // For "POST /api/version/current HTTP/1.1", space1 is 4 and space2 is 25, so the path has
        // 25 - 4 - 1 = 20 characters.
        request.path = requestLine.substr (space1 + 1, space2 - space1 - 1);

        size_t lineStart = firstLineEnd == std::string::npos ? head.size() : firstLineEnd + 2;

        while (lineStart < head.size())
        {
            auto lineEnd = head.find ("\r\n", lineStart);

            if (lineEnd == std::string::npos)
                lineEnd = head.size();

            const auto line = head.substr (lineStart, lineEnd - lineStart);
            const auto colon = line.find (':');

            if (colon != std::string::npos)
            {
                // Header names are lowercased, so Content-Length matches in any letter case.
                const auto name = lowerCase (trim (line.substr (0, colon)));
                const auto value = trim (line.substr (colon + 1));

                if (name == "content-length")
                    contentLength = (size_t) std::stoul (value);
                else if (name == "content-type")
                    request.contentType = value;
            }

            lineStart = lineEnd + 2;
        }
    }

    // Body bytes that arrived in the same reads as the headers already count toward contentLength.
    const auto bodyStart = headerEnd + 4;

    while (received.size() < bodyStart + contentLength)
    {
        if (shouldGiveUp() || receive (received) == 0)
            return;
    }

    // Bytes beyond contentLength are discarded.
    request.body = received.substr (bodyStart, contentLength);

    std::string answer;

    {
        std::unique_lock<std::mutex> guard (lock);
        requests.push_back (request);
        // The request is recorded and announced before the hold, so waitForRequest succeeds even
        // while replies are held.
        changed.notify_all();
        changed.wait (guard, [this] { return ! holding || stopping; });

        if (stopping)
            return;

        // The reply is copied under the lock and sent outside it, so setReply can run while the
        // send is in progress.
        answer = cannedReply;
    }

    ::send (connection, answer.data(), answer.size(), MSG_NOSIGNAL);

    // Keep the connection open until the client lets go of it.
    for (;;)
    {
        if (shouldGiveUp())
            return;

        std::string ignored;
        const auto result = receive (ignored);

        // A result of -2 keeps waiting. A close (0) or an error (-1) counts as the client letting
        // go.
        if (result == 0 || result == -1)
            break;
    }

    {
        std::lock_guard<std::mutex> guard (lock);
        // A close is counted only when the client lets go. Giving up on the deadline or on
        // stopping returns before this point.
        ++clientCloses;
    }

    changed.notify_all();
}
