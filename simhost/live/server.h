// The live drive's server: HTTP and WebSocket on 127.0.0.1 for one local
// browser, which opens address() and is sent the drive's frames.
//
// Safe by default: it listens on the loopback address only, and answers a
// request only when its Host names this server, its Origin (when it has one,
// and always for a WebSocket) is this server's page, and its token= equals
// the server's; every refusal is an HTTP status with a line saying why. It
// serves three paths and no files: / (the page), /sound/N (a sound's bytes)
// and /events (the WebSocket). Every answer is no-store, nosniff and
// no-referrer (the token is in the address), and its Content-Security-Policy
// lets a page reach only this server: itself, its inline script and style,
// its sounds, its WebSocket, and data: images. Every socket is asynchronous
// on the caller's io_context, on its one thread, so a slow or stalled client
// holds up no other: a request is read within readTimeout, and a page that
// cannot keep up with broadcast() is closed once maxQueuedMessages wait for
// it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace simhost::live {

struct ServerOptions {
    int port = 0;                             // 0: a free port the system picks
    std::string token;                        // empty: makeToken() makes one
    std::size_t maxRequestBytes = 16 * 1024;  // a request's header and body together
    std::size_t maxMessageBytes = 4096;       // one WebSocket message from a page
    // A request (or the rest of one) that has not arrived by then closes its
    // connection, as does a keep-alive connection idle that long.
    std::chrono::milliseconds readTimeout{30000};
    // Messages that broadcast() may hold for one page that has not taken
    // them yet; one more closes that page's WebSocket.
    std::size_t maxQueuedMessages = 4096;
};

// Each open WebSocket's number, from 1 up, never used again while the
// server lives: what a handler knows a page by.
using PageId = std::uint64_t;

// What the server serves; every handler runs on the io_context's thread.
// A handler left empty serves nothing: its path is 404 (hello: no message).
struct Handlers {
    std::function<std::string()> page;                          // GET /?token=T: the page (HTML)
    std::function<std::optional<std::string>(int slot)> sound;  // GET /sound/N?token=T: a file's
                                                                // bytes, none: 404
    // The first message to each new WebSocket, the page's number given; the
    // page is among those broadcast() reaches from then on.
    std::function<std::string(PageId page)> hello;
    std::function<void(PageId page, const std::string& text)> message;  // a page's text message
    // A page that had its hello has closed, or has been closed (too big a
    // message, unable to keep up): once for each, never after close().
    std::function<void(PageId page)> gone;
};

// The server, from its constructor until close() or its destructor. The
// io_context outlives it; every member is called on the io_context's thread
// (the constructor also before the io_context runs).
class Server {
  public:
    // Listens on 127.0.0.1 only; throws std::runtime_error with a clear
    // message ("port 8080 is in use", ...) when it cannot, and
    // std::invalid_argument for a token that an address cannot carry as it is
    // (anything but letters, digits and - . _ ~).
    Server(boost::asio::io_context& io, ServerOptions options, Handlers handlers);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    const std::string& token() const;
    std::string address() const;  // "http://127.0.0.1:PORT/?token=TOKEN", the address to open
    // To every open WebSocket (GET /events?token=T upgraded), as a text
    // message, after whatever was sent to it before.
    void broadcast(const std::string& text);
    // To that page alone, after whatever was sent to it before; nothing if
    // it is not open.
    void sendTo(PageId page, const std::string& text);
    std::size_t connections() const;  // open WebSockets
    // Stops listening and closes every connection: each WebSocket with
    // "going away" (1001) once the messages broadcast to it before are
    // written (while the io_context runs on: the caller bounds how long),
    // the rest at once. No handler is called after it.
    void close();

    struct State;  // what the server holds, which its connections share (server.cpp)

  private:
    std::shared_ptr<State> state_;
};

std::string makeToken();  // 32 lowercase hex digits from std::random_device

}  // namespace simhost::live
