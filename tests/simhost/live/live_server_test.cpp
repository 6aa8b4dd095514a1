// The live drive's server (simhost/live/server.h) from outside, as a browser
// and as what is not one: a server on a thread of its own, as the drive runs
// it, and Beast clients on the test's thread, each of whose waits gives up
// after 20 seconds and fails the test rather than hang it.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simhost/live/server.h"

namespace simhost::live {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// How long a client waits for the server before it fails the test: no
// result depends on it.
constexpr auto failsafe = std::chrono::seconds(20);

// The page handler returns this text and the tests compare bodies with it. The words "live drive"
// matter: the WebSocket test looks for them to tell that a refused upgrade got the ordinary page.
const std::string thePage = "<!doctype html><title>live drive</title><p>drive";

// What the handlers were called with, on the server's thread.
struct Seen {
    // Guards the three vectors, which the server's thread fills while the test's thread waits.
    // Tests read them either through messagesOnce() or in a task run by Running::on, which takes
    // its turn with the handlers.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<int> slots;
    std::vector<std::thread::id> threads;

    void message(const std::string& text) {
        {
            // The lock ends with this inner block, before the notification, so the woken test
            // thread does not run straight into a mutex that is still held.
            std::lock_guard lock(mutex);
            messages.push_back(text);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    // The messages once there are `count` of them, or those there are after the failsafe.
    std::vector<std::string> messagesOnce(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so messages that came before this call
        // are not missed. On a timeout the shorter list is returned, and the caller's comparison
        // shows what was lacking.
        changed.wait_for(lock, failsafe, [&] { return messages.size() >= count; });
        return messages;
    }
};

// The sounds the test serves, by slot; a slot not here is none.
std::map<int, std::string> sounds() {
    // Entries with zero bytes give their length, since a std::string made from a bare literal
    // would end at the first zero. Slot 0 is RIFF, four bytes of size and "WAVEfmt ", 4 + 4 + 8 =
    // 16; without the length it would be cut to six bytes.
    return {
        {0, std::string("RIFF\x24\x08\0\0WAVEfmt ", 16)},
        {3, std::string("OggS\0\x02", 6)},
        {4, "ID3\x04 tagged"},
        {5, "\xFF\xFB\x90\x64 frame"},
        {6, std::string("RIFF\x24\x08\0\0AVI LIST", 16)},
        {7, std::string("\0\x01\x02\0\xFF bytes", 11)},
        {255, "RIFF"},
    };
}

// The lambdas hold a reference to `seen`, so it must outlive the server that is given these
// handlers. The page, sound and message handlers note the thread they ran on; hello leaves no
// trace.
Handlers handlers(Seen& seen) {
    Handlers h;
    h.page = [&seen] {
        std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
        return thePage;
    };
    // The slot is noted before it is looked up, so a request for a sound that does not exist is
    // recorded as well. The sounds test relies on this when it expects 9 at the end of its list.
    h.sound = [&seen](int slot) -> std::optional<std::string> {
        {
            std::lock_guard lock(seen.mutex);
            seen.slots.push_back(slot);
            seen.threads.push_back(std::this_thread::get_id());
        }
        const auto all = sounds();
        const auto found = all.find(slot);
        // An empty optional is how a handler says that there is no such sound, which the server
        // answers with 404; an empty string would be a sound without bytes.
        if (found == all.end()) return std::nullopt;
        return found->second;
    };
    h.hello = [](PageId) { return std::string("hello"); };
    h.message = [&seen](PageId, const std::string& text) { seen.message(text); };
    return h;
}

// A server on a thread of its own, and what its handlers saw.
class Running {
  public:
    explicit Running(ServerOptions options = {}) : Running(std::move(options), nullptr) {}
    // With no handlers of the caller's own, the default ones write to this object's `seen`.
    // Handlers passed in are copied here, so the pointer need be good only during construction,
    // but whatever they refer to must outlive this object.
    Running(ServerOptions options, Handlers* own)
        : server_(std::in_place, io_, std::move(options), own ? *own : handlers(seen)),
          port(server_->port()),
          token(server_->token()),
          thread_([this] { io_.run(); }) {}
    ~Running() {
        // The server is destroyed in a task on its own thread, so that none of its handlers is
        // running at the time. This has to come before the stop: once the loop has stopped, a
        // posted task would not run and on() would wait without end.
        on([this] { server_.reset(); });
        work_.reset();
        io_.stop();
        // The join comes before the members are destroyed, since the thread is still using io_
        // until run() returns.
        thread_.join();
    }

    // f() on the server's thread, and what it returns.
    template <class F>
    auto on(F f) -> decltype(f()) {
        // The task carries the result of f, or the exception it threw, back to the calling thread.
        // Never call on() from the server's own thread: it would wait for a task that the same
        // thread has yet to run. Unlike the clients' waits, this one has no failsafe.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io_, [&task] { task(); });
        return result.get();
    }
    // For use inside on() while the thread is running, because the server's state belongs to that
    // thread.
    Server& server() { return *server_; }
    std::thread::id thread() const { return thread_.get_id(); }

    // The members in the order they are made: what the handlers see, the
    // io_context, the server, and last the thread that runs them.
    Seen seen;

  private:
    asio::io_context io_;
    // Keeps run() from returning when the server has nothing pending, as after Server::close().
    // Without it a later on() would post to a loop that has ended; the close test still broadcasts
    // at that point.
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    // An optional, so that the destructor can end the server on its own thread while the loop and
    // the thread are still there.
    std::optional<Server> server_;

  public:
    // Copies taken before the thread starts, so tests can read them at any time without a trip
    // through on(). They are initialised from server_ and so must be declared after it.
    const int port;
    const std::string token;

  private:
    // Declared last because it starts running in its initialiser: everything it uses has to be
    // complete by then.
    std::thread thread_;
};

// `text` with {port}, {other} (another port), {host}, {token}, {short} (the
// token but its last digit) and {TOKEN} (in capitals) filled in.
std::string fill(std::string text, const Running& r) {
    std::string capitals = r.token;
    // The cast to unsigned char is needed because toupper is undefined for a negative char other
    // than EOF.
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // {other} has to be a valid port that differs from the server's: the next one up, or 1024 when
    // the server has 65535, which has no next.
    const std::map<std::string, std::string> values = {
        {"{short}", r.token.substr(0, r.token.size() - 1)},
        {"{TOKEN}", capitals},
        {"{port}", std::to_string(r.port)},
        {"{other}", std::to_string(r.port == 65535 ? 1024 : r.port + 1)},
        {"{host}", "127.0.0.1:" + std::to_string(r.port)},
        {"{token}", r.token},
    };
    // The search goes on from where the value was put in, not past it. This ends because no value
    // contains a placeholder, and for the same reason the order of the names does not matter. A
    // value added here must keep to that.
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), value);
    return text;
}

// Runs the client's io_context until the operation that start() began has
// finished, and gives its error; after the failsafe, closes the socket and
// fails the test.
template <class Start>
beast::error_code await(asio::io_context& io, tcp::socket& socket, Start start) {
    // Stays empty until the completion handler runs, which is how a timeout is told from an
    // operation that ended with an error. The handler takes further arguments and drops them, so
    // it fits connects, reads and writes alike.
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // A context that ran out of work on the previous await counts as stopped, and would return
    // from run_for at once without a restart.
    io.restart();
    // Returns as soon as the operation is done, because nothing else is pending on the client's
    // context; the full 20 seconds pass only when the server stays silent.
    io.run_for(failsafe);
    if (!result) {
        ADD_FAILURE() << "the server did not answer";
        beast::error_code ignored;
        // Closing the socket makes the pending operation end with an error, and the run below
        // delivers it. That fills in `result` before it is read, and leaves no handler behind with
        // references to locals that are gone.
        socket.close(ignored);
        io.restart();
        io.run();
    }
    return *result;
}

// An answer cut down to what the tests compare; the headers are looked up by name, without regard
// to case.
struct Reply {
    int status = 0;
    std::string body;
    http::fields headers;
};

// One connection, which sends requests as they are written and reads the
// answers.
class Connection {
  public:
    // A failed connect is left in `connected` and does not fail the test here, since some tests
    // expect to be refused.
    explicit Connection(int port, const char* address = "127.0.0.1") {
        connected = await(io_, socket_, [&](auto done) {
            socket_.async_connect(
                {asio::ip::make_address(address), static_cast<unsigned short>(port)}, done);
        });
    }
    // The bytes go out exactly as given, so a test can send half a request, two at once or a
    // malformed one, which an HTTP client library would not write.
    void send(const std::string& raw) {
        const auto ec = await(
            io_, socket_, [&](auto done) { asio::async_write(socket_, asio::buffer(raw), done); });
        EXPECT_FALSE(ec) << ec.message();
    }
    // One read may bring in more than one answer. What lies beyond the first stays in buffer_ for
    // the next call, so answers to requests sent together can be received one by one.
    Reply receive() {
        http::response<http::string_body> response;
        const auto ec = await(
            io_, socket_, [&](auto done) { http::async_read(socket_, buffer_, response, done); });
        EXPECT_FALSE(ec) << ec.message();
        return {static_cast<int>(response.result_int()), response.body(), response.base()};
    }
    // The text need not be a whole request: it may be the rest of one begun with send(), as in the
    // test of the stalled client.
    Reply exchange(const std::string& raw) {
        send(raw);
        return receive();
    }
    // Whether the server closed the connection, with nothing more to read.
    bool closedByServer() {
        // Reading one byte is enough to tell: a closed connection gives end of file or a reset,
        // while a byte that arrives, or a timeout, makes the result false.
        char byte;
        const auto ec = await(io_, socket_, [&](auto done) {
            socket_.async_read_some(asio::buffer(&byte, 1), done);
        });
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    beast::error_code connected;

  private:
    asio::io_context io_;
    tcp::socket socket_{io_};
    beast::flat_buffer buffer_;
};

// {host} is left in the text, so the result has to go through fill() before it is sent.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: {host}\r\n\r\n";
}

// A WebSocket as a page opens one, or as something else tries to.
class Page {
  public:
    // The defaults describe a page that is let in, so a test changes just the part it is about. An
    // empty origin means that the header is not sent at all, which differs from sending an empty
    // one.
    struct Opening {
        std::string target = "/events?token={token}";
        std::string host = "{host}";
        std::optional<std::string> origin = "http://{host}";
        int receiveBuffer = 0;  // bytes, 0: the system's
    };
    Page(const Running& r, Opening o) {
        auto& socket = ws_.next_layer();
        // The buffer size is set before connecting, because TCP agrees on its window scaling in
        // the handshake. The socket must be opened by hand for that, as it otherwise opens only in
        // async_connect.
        if (o.receiveBuffer) {
            socket.open(tcp::v4());
            socket.set_option(asio::socket_base::receive_buffer_size(o.receiveBuffer));
        }
        auto ec = await(io_, socket, [&](auto done) {
            socket.async_connect(
                {asio::ip::address_v4::loopback(), static_cast<unsigned short>(r.port)}, done);
        });
        EXPECT_FALSE(ec) << ec.message();
        if (o.origin) {
            // Beast's client sends no Origin of its own, so the decorator adds it to the upgrade
            // request, as a browser would.
            ws_.set_option(websocket::stream_base::decorator(
                [origin = fill(*o.origin, r)](websocket::request_type& request) {
                    request.set(http::field::origin, origin);
                }));
        }
        // When the server declines, `response` still holds its HTTP answer, so a test can check
        // the status and body of the refusal.
        opened = await(io_, socket, [&](auto done) {
            ws_.async_handshake(response, fill(o.host, r), fill(o.target, r), done);
        });
    }
    // For tests that need a page let in: a failed handshake fails the test here, while the
    // constructor above leaves `opened` for the caller to check.
    explicit Page(const Running& r) : Page(r, Opening{}) {
        EXPECT_FALSE(opened) << opened.message();
    }

    // The next message, or the error that came instead.
    std::string read(beast::error_code* error = nullptr) {
        beast::flat_buffer buffer;
        const auto ec =
            await(io_, ws_.next_layer(), [&](auto done) { ws_.async_read(buffer, done); });
        if (error) *error = ec;
        if (ec && !error) ADD_FAILURE() << ec.message();
        return beast::buffers_to_string(buffer.data());
    }
    // The close code that ends the WebSocket, after any messages before it.
    int closeCode() {
        beast::error_code ec;
        while (!ec) read(&ec);
        EXPECT_EQ(ec, websocket::error::closed) << ec.message();
        return ws_.reason().code;
    }
    void write(const std::string& text, bool binary = false) {
        // The setting stays on the stream from one message to the next, so it is set anew for
        // each.
        ws_.binary(binary);
        const auto ec = await(io_, ws_.next_layer(),
                              [&](auto done) { ws_.async_write(asio::buffer(text), done); });
        EXPECT_FALSE(ec) << ec.message();
    }

    beast::error_code opened;
    websocket::response_type response;

  private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_{io_};
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(LiveServer, ServesThePageWithTheTokenAndTheHeadersThatKeepItLocal) {
    Running r;
    const char* requests[] = {
        "GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "GET /?token={token} HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n",
        "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://127.0.0.1:{port}\r\n\r\n",
        "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://localhost:{port}\r\n\r\n",
        "GET /?v=2&token={token}&x HTTP/1.1\r\nHost: {host}\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Connection c(r.port);
        const Reply reply = c.exchange(fill(request, r));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, thePage);
        EXPECT_EQ(reply.headers["Content-Type"], "text/html; charset=utf-8");
        EXPECT_EQ(reply.headers["Cache-Control"], "no-store");
        EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
        EXPECT_EQ(reply.headers["Referrer-Policy"], "no-referrer");
        const std::string policy(reply.headers["Content-Security-Policy"]);
        // The connect-src entry names the WebSocket addresses with the port, which differs from
        // run to run, so that part goes through fill().
        for (const std::string& part : std::vector<std::string>{
                 "default-src 'self';", "script-src 'self' 'unsafe-inline';",
                 "style-src 'self' 'unsafe-inline';",
                 fill("connect-src 'self' ws://127.0.0.1:{port} ws://localhost:{port};", r),
                 "media-src 'self';", "img-src 'self' data:;", "frame-ancestors 'none'"})
            EXPECT_TRUE(contains(policy, part)) << policy << " lacks " << part;
    }
    // The list is copied on the server's thread, after the handlers that filled it. Its length
    // shows that the page handler ran exactly once for each request.
    const auto threads = r.on([&] { return r.seen.threads; });
    ASSERT_EQ(threads.size(), std::size(requests));
    for (const auto id : threads) EXPECT_EQ(id, r.thread());
}

TEST(LiveServer, ServesEachSoundAsTheTypeItsFirstBytesSay) {
    Running r;
    const struct {
        int slot;
        const char* type;
    } cases[] = {
        {0, "audio/wav"},
        {3, "audio/ogg"},
        {4, "audio/mpeg"},
        {5, "audio/mpeg"},
        {6, "application/octet-stream"},  // RIFF of another kind
        {7, "application/octet-stream"},
        {255, "application/octet-stream"},  // too short for a WAVE
    };
    // Sharing a connection also fixes the order of the requests, which the list of slots at the
    // end depends on.
    Connection c(r.port);  // one connection for every request
    for (const auto& each : cases) {
        SCOPED_TRACE(each.slot);
        const Reply reply =
            c.exchange(fill(get("/sound/" + std::to_string(each.slot) + "?token={token}"), r));
        EXPECT_EQ(reply.status, 200);
        // The comparison covers the bytes after a zero too, so a body cut short at one would fail.
        EXPECT_EQ(reply.body, sounds().at(each.slot));
        EXPECT_EQ(reply.headers["Content-Type"], each.type);
        EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
        EXPECT_EQ(reply.headers["Cache-Control"], "no-store");
    }
    // Slot 9 is a number the server accepts, so the handler is asked and has nothing. A number it
    // does not accept, such as 256 in the test below, is refused without asking.
    const Reply none = c.exchange(fill(get("/sound/9?token={token}"), r));
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "no sound 9\n");
    EXPECT_EQ(r.on([&] { return r.seen.slots; }), (std::vector<int>{0, 3, 4, 5, 6, 7, 255, 9}));
}

TEST(LiveServer, RefusesEveryRequestThatIsNotFromThisServersPageSayingWhy) {
    // The cases also fix which check comes first: a path that is not served gets 403 without the
    // token and 404 with it, so the answer does not tell a stranger which paths exist.
    const struct {
        const char* what;
        std::string request;
        int status;
        const char* word;  // of the body
    } cases[] = {
        {"no Host", "GET /?token={token} HTTP/1.1\r\n\r\n", 400, "no Host"},
        {"two Hosts", "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n", 400,
         "Host"},
        {"a Host of another name",
         "GET /?token={token} HTTP/1.1\r\nHost: attacker.example:{port}\r\n\r\n", 403,
         "is not this server's"},
        {"a Host without the port", "GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403,
         "Host"},
        {"a Host of another port",
         "GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{other}\r\n\r\n", 403, "Host"},
        {"a Host of every address", "GET /?token={token} HTTP/1.1\r\nHost: 0.0.0.0:{port}\r\n\r\n",
         403, "Host"},
        {"a Host of another loopback address",
         "GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.2:{port}\r\n\r\n", 403, "Host"},
        {"an Origin of another site",
         "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://attacker.example\r\n\r\n",
         403, "Origin"},
        {"an Origin of another port",
         "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://127.0.0.1:{other}\r\n\r\n",
         403, "Origin"},
        {"an Origin over https",
         "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: https://{host}\r\n\r\n", 403,
         "Origin"},
        {"the null Origin", "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: null\r\n\r\n",
         403, "Origin"},
        {"two Origins",
         "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\nOrigin: "
         "http://{host}\r\n\r\n",
         403, "Origin"},
        {"no token", get("/"), 403, "token"},
        {"an empty token", get("/?token="), 403, "token"},
        {"a wrong token", get("/?token=0123456789abcdef0123456789abcdef"), 403, "token"},
        {"the token cut short", get("/?token={short}"), 403, "token"},
        {"the token in capitals", get("/?token={TOKEN}"), 403, "token"},
        {"the token and more", get("/?token={token}0"), 403, "token"},
        {"the token twice", get("/?token={token}&token={token}"), 403, "token"},
        {"the token under another name", get("/?xtoken={token}"), 403, "token"},
        {"the token in the path", get("/{token}"), 403, "token"},
        {"no token for a sound", get("/sound/0"), 403, "token"},
        {"no token for a path not served", get("/index.html"), 403, "token"},
        {"POST", "POST /?token={token} HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n", 405,
         "only GET"},
        {"HEAD", "HEAD /?token={token} HTTP/1.1\r\nHost: {host}\r\n\r\n", 405, "only GET"},
        {"PUT", "PUT /sound/1?token={token} HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1\r\n\r\nx",
         405, "only GET"},
        {"OPTIONS", "OPTIONS /?token={token} HTTP/1.1\r\nHost: {host}\r\n\r\n", 405, "only GET"},
        {"a file's name", get("/index.html?token={token}"), 404, "not found"},
        {"a way out of a folder", get("/../../etc/passwd?token={token}"), 404, "not found"},
        {"two slashes", get("//?token={token}"), 404, "not found"},
        {"a sound past 255", get("/sound/256?token={token}"), 404, "not found"},
        {"a sound with a leading zero", get("/sound/01?token={token}"), 404, "not found"},
        {"a sound below 0", get("/sound/-1?token={token}"), 404, "not found"},
        {"a sound of letters", get("/sound/1x?token={token}"), 404, "not found"},
        {"a sound without its number", get("/sound/?token={token}"), 404, "not found"},
        {"the sounds' folder", get("/sound?token={token}"), 404, "not found"},
        {"a sound's folder", get("/sound/1/?token={token}"), 404, "not found"},
        {"a sound's number escaped", get("/sound/%31?token={token}"), 404, "not found"},
        {"a path below the events", get("/events/x?token={token}"), 404, "not found"},
        {"the whole address as the path", get("http://{host}/?token={token}"), 404, "not found"},
        {"the events without an upgrade", get("/events?token={token}"), 400, "WebSocket"},
        {"no request line", "\r\nHost: {host}\r\n\r\n", 400, "bad request"},
        {"a broken request line", "GET /?token={token}\r\nHost: {host}\r\n\r\n", 400,
         "bad request"},
    };
    Running r;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // A connection for each case, because a malformed request may leave the last one unusable
        // for the next.
        Connection c(r.port);
        const Reply reply = c.exchange(fill(each.request, r));
        EXPECT_EQ(reply.status, each.status);
        EXPECT_TRUE(contains(reply.body, each.word)) << reply.body;
        // A refusal must not give away the token, even where the request itself contained it, and
        // stays short whatever was sent.
        EXPECT_FALSE(contains(reply.body, r.token)) << reply.body;
        EXPECT_LT(reply.body.size(), 200u) << reply.body;
        EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8");
        EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
        EXPECT_EQ(reply.headers["Cache-Control"], "no-store");
    }
    // One server took all the cases, so this covers the whole table: the page and sound handlers
    // note their thread whenever they are called.
    EXPECT_TRUE(r.on([&] { return r.seen.threads.empty(); }));  // no handler was asked
}

TEST(LiveServer, RefusesARequestLargerThanTheLimitAndClosesItsConnection) {
    const std::string head = "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\n";
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"a header too large", head + "X-Pad: " + std::string(17000, 'a') + "\r\n\r\n"},
        {"a body too large", head + "Content-Length: 17000\r\n\r\n" + std::string(17000, 'b')},
        // Refused at its header, with none of its body sent.
        {"a body announced too large", head + "Content-Length: 17000\r\n\r\n"},
        // Refused at its header, and read on until the client is done: the
        // client, still sending more than the sockets hold, is not reset and
        // loses no answer.
        {"a body far too large, sent all the same",
         head + "Content-Length: 3000000\r\n\r\n" + std::string(3000000, 'b')},
        {"a header and body too large together", head + "X-Pad: " + std::string(9000, 'a') +
                                                     "\r\nContent-Length: 9000\r\n\r\n" +
                                                     std::string(9000, 'b')},
    };
    Running r;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Connection c(r.port);
        // The client writes the whole request before it reads. If the server stopped reading after
        // its refusal, the write of 3,000,000 bytes would stall until the failsafe, and closing
        // with data unread could reset the connection and lose the answer.
        const Reply reply = c.exchange(fill(each.request, r));
        EXPECT_EQ(reply.status, 413);
        EXPECT_TRUE(contains(reply.body, "too large")) << reply.body;
        EXPECT_EQ(reply.headers["Connection"], "close");
        EXPECT_TRUE(c.closedByServer());
    }
    // Within the limit, the same requests are served.
    Connection c(r.port);
    // Together with the cases above, these hold the default limit between about 15,000 and 17,000
    // bytes, for a header and for a body. The header and body of 9,000 each show that the two are
    // counted together.
    EXPECT_EQ(c.exchange(fill(head + "X-Pad: " + std::string(15000, 'a') + "\r\n\r\n", r)).status,
              200);
    EXPECT_EQ(c.exchange(fill(head + "Content-Length: 15000\r\n\r\n" + std::string(15000, 'b'), r))
                  .status,
              200);
    ServerOptions small;
    // With a token of 32 digits and a port of five, the request is 80 bytes without its padding
    // header and 149 with it, so it is the padding that passes this limit.
    small.maxRequestBytes = 100;
    Running tight(small);
    Connection t(tight.port);
    EXPECT_EQ(t.exchange(fill(head + "X-Pad: " + std::string(60, 'a') + "\r\n\r\n", tight)).status,
              413);
}

TEST(LiveServer, KeepsAConnectionOpenForTheNextRequestAfterAnAnswerOrARefusal) {
    Running r;
    Connection c(r.port);
    EXPECT_EQ(c.exchange(fill(get("/?token={token}"), r)).status, 200);
    EXPECT_EQ(c.exchange(fill(get("/?token=wrong"), r)).status, 403);
    EXPECT_EQ(c.exchange(fill(get("/nothing?token={token}"), r)).status, 404);
    // Two requests sent at once are answered in turn.
    c.send(fill(get("/sound/3?token={token}") + get("/?token={token}"), r));
    EXPECT_EQ(c.receive().body, sounds().at(3));
    EXPECT_EQ(c.receive().body, thePage);
    // A client that says it is done is answered, then closed.
    EXPECT_EQ(c.exchange(fill("GET /?token={token} HTTP/1.1\r\nHost: {host}\r\nConnection: "
                              "close\r\n\r\n",
                              r))
                  .status,
              200);
    EXPECT_TRUE(c.closedByServer());
}

TEST(LiveServer, AClientThatStallsInItsRequestHoldsUpNoOther) {
    Running r;
    Connection stalled(r.port);
    // The request breaks off inside the name "Host". The end of the test sends "st: " and the
    // rest, which makes one valid request only if the server kept the first part.
    stalled.send(fill("GET /?token={token} HTTP/1.1\r\nHo", r));
    Connection other(r.port);
    EXPECT_EQ(other.exchange(fill(get("/?token={token}"), r)).body, thePage);
    Page page(r);
    EXPECT_EQ(page.read(), "hello");
    // The stalled request is still read when the rest comes.
    EXPECT_EQ(stalled.exchange(fill("st: {host}\r\n\r\n", r)).body, thePage);
}

TEST(LiveServer, ClosesAConnectionWhoseRequestDoesNotComeWithinTheReadTimeout) {
    ServerOptions options;
    options.readTimeout = std::chrono::milliseconds(20);
    Running r(options);
    Connection half(r.port);
    half.send(fill("GET /?token={token} HTTP/1.1\r\n", r));
    EXPECT_TRUE(half.closedByServer());
    // This client sends nothing at all: the timeout has to run from the moment of connecting, not
    // from the first byte.
    Connection idle(r.port);
    EXPECT_TRUE(idle.closedByServer());
}

TEST(LiveServer, SendsEachPageTheHelloFirstThenEveryBroadcastInOrder) {
    Running r;
    EXPECT_EQ(r.on([&] { return r.server().connections(); }), 0u);
    Page first(r);
    Page second(r);
    EXPECT_EQ(first.read(), "hello");
    EXPECT_EQ(second.read(), "hello");
    EXPECT_EQ(r.on([&] { return r.server().connections(); }), 2u);
    // Both broadcasts are made in one task, so the second is queued before the server's thread can
    // handle the end of any write of the first.
    r.on([&] {
        r.server().broadcast("frame 1");
        r.server().broadcast("frame 2");
    });
    for (Page* page : {&first, &second}) {
        EXPECT_EQ(page->read(), "frame 1");
        EXPECT_EQ(page->read(), "frame 2");
    }
}

TEST(LiveServer, HandsEachTextMessageOfAPageToTheMessageHandler) {
    Running r;
    Page page(r);
    EXPECT_EQ(page.read(), "hello");
    page.write("brake 4");
    // The longest message accepted; the next test sends one byte more, 4097, and is closed for it.
    page.write(std::string(4096, 'm'));  // as long as a message may be
    // A write is done once the system has taken the bytes, not when the handler has run, so the
    // test has to wait for the messages.
    const auto messages = r.seen.messagesOnce(2);
    EXPECT_EQ(messages, (std::vector<std::string>{"brake 4", std::string(4096, 'm')}));
    const auto threads = r.on([&] { return r.seen.threads; });
    for (const auto id : threads) EXPECT_EQ(id, r.thread());
}

TEST(LiveServer, ClosesAWebSocketThatSendsWhatItMayNot) {
    const struct {
        const char* what;
        std::string message;
        bool binary;
        // Close codes of the WebSocket standard: 1009 is a message too big, 1003 a kind of data
        // not accepted.
        int code;
    } cases[] = {
        {"a message too big", std::string(4097, 'm'), false, 1009},
        {"a much bigger one", std::string(100000, 'm'), false, 1009},
        {"a binary message", "\x01\x02", true, 1003},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // A new server for each case, so that the check for no messages speaks of this case alone.
        Running r;
        Page page(r);
        EXPECT_EQ(page.read(), "hello");
        page.write(each.message, each.binary);
        EXPECT_EQ(page.closeCode(), each.code);
        EXPECT_TRUE(r.on([&] { return r.seen.messages.empty(); }));
    }
}

TEST(LiveServer, RefusesAWebSocketThatIsNotFromThisServersPage) {
    const struct {
        const char* what;
        Page::Opening opening;
        int status;
        const char* word;
    } cases[] = {
        {"no Origin", {"/events?token={token}", "{host}", std::nullopt}, 403, "no Origin"},
        {"an Origin of another site",
         {"/events?token={token}", "{host}", "http://attacker.example"},
         403,
         "Origin"},
        {"an Origin of another port",
         {"/events?token={token}", "{host}", "http://127.0.0.1:{other}"},
         403,
         "Origin"},
        {"a wrong token", {"/events?token=0{token}", "{host}", "http://{host}"}, 403, "token"},
        {"no token", {"/events", "{host}", "http://{host}"}, 403, "token"},
        {"a Host of another name",
         {"/events?token={token}", "attacker.example:{port}", "http://{host}"},
         403,
         "Host"},
        {"another path", {"/?token={token}", "{host}", "http://{host}"}, 200, "live drive"},
    };
    Running r;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Page page(r, each.opening);
        EXPECT_EQ(page.opened, websocket::error::upgrade_declined) << page.opened.message();
        EXPECT_EQ(page.response.result_int(), each.status);
        EXPECT_TRUE(contains(page.response.body(), each.word)) << page.response.body();
        EXPECT_FALSE(contains(page.response.body(), r.token));
    }
    EXPECT_EQ(r.on([&] { return r.server().connections(); }), 0u);
    Page page(r);  // the page itself is let in
    EXPECT_EQ(page.read(), "hello");
}

TEST(LiveServer, ClosesAPageThatCannotKeepUpAndGoesOnWithTheOthers) {
    ServerOptions options;
    // Both limits are kept low so that the stalled page fills up soon: a few messages may queue in
    // the server, and little can wait in the client's socket.
    options.maxQueuedMessages = 8;
    Running r(options);
    Page::Opening small;
    small.receiveBuffer = 4096;
    Page stalled(r, small);
    // This constructor does not check the opening, and the rest of the test means nothing without
    // it.
    ASSERT_FALSE(stalled.opened);
    EXPECT_EQ(stalled.read(), "hello");
    Page reader(r);
    EXPECT_EQ(reader.read(), "hello");
    // Frames of 64 KiB until the stalled page's socket and queue are full:
    // far fewer than these.
    std::size_t open = 2;
    int sent = 0;
    for (; sent < 500 && open == 2; ++sent) {
        // The number in front makes each frame different, so a frame lost or repeated for the
        // reader would be noticed.
        const std::string frame = std::to_string(sent) + std::string(65536, '.');
        open = r.on([&] {
            r.server().broadcast(frame);
            return r.server().connections();
        });
        // The reader takes each frame before the next is sent, so its own queue stays short and it
        // is never the one closed. An assertion, so that a failure ends the test and does not wait
        // out the failsafe for frame after frame.
        ASSERT_EQ(reader.read(), frame);
    }
    // If the stalled page is never closed, the loop gives up after 500 frames, about 31 MiB, and
    // this check fails with `open` still at 2.
    EXPECT_EQ(open, 1u) << "after " << sent << " frames";
    r.on([&] { r.server().broadcast("after"); });
    EXPECT_EQ(reader.read(), "after");
}

TEST(LiveServer, CloseStopsListeningAndClosesEveryConnection) {
    Running r;
    Page page(r);
    EXPECT_EQ(page.read(), "hello");
    Connection keptAlive(r.port);
    EXPECT_EQ(keptAlive.exchange(fill(get("/?token={token}"), r)).status, 200);
    Connection stalled(r.port);
    // Half a request with no token: the close must also reach connections that are still waiting
    // to be read.
    stalled.send("GET / HTTP/1.1\r\n");
    // The count is taken in the same task as the close, so it shows that the pages are dropped
    // from it at once, before their close frames have been answered.
    EXPECT_EQ(r.on([&] {
        r.server().close();
        return r.server().connections();
    }),
              0u);
    EXPECT_EQ(page.closeCode(), 1001);  // going away
    EXPECT_TRUE(keptAlive.closedByServer());
    EXPECT_TRUE(stalled.closedByServer());
    Connection late(r.port);
    // Refused, not merely unanswered: the listening socket itself is closed, although the server
    // object still exists.
    EXPECT_EQ(late.connected, asio::error::connection_refused);
    r.on([&] { r.server().broadcast("nobody"); });  // and harmless
}

// A drive's last message, its end, is broadcast just before the close: a
// page still being written to when the server closes hears every message
// queued for it, the last one too, and then "going away".
TEST(LiveServer, CloseWritesWhatIsQueuedBeforeGoingAway) {
    Running r;
    Page page(r);
    EXPECT_EQ(page.read(), "hello");
    // 1 MiB, more than the sockets are likely to take in one go while the page is not reading.
    const std::string frame(1 << 20, '.');  // still being written at the close
    // A single task, so no write can be seen to finish between the calls: when close() is called,
    // the server still has all four messages to account for, and the page has read none of them.
    r.on([&] {
        for (int i = 0; i < 3; ++i) r.server().broadcast(frame);
        r.server().broadcast("end");
        r.server().close();
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page.read().size(), frame.size()) << "frame " << i;
    EXPECT_EQ(page.read(), "end");
    EXPECT_EQ(page.closeCode(), 1001);  // going away
}

TEST(LiveServer, SaysClearlyWhenItsPortIsInUseOrIsNoPort) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, and the acceptor listens on it at once, so the port
    // is surely in use for the server below.
    tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
    const int port = taken.local_endpoint().port();
    ServerOptions options;
    options.port = port;
    try {
        // The io_context is never run, so the error has to come from the constructor itself and
        // not from a later handler.
        Server server(io, options, {});
        ADD_FAILURE() << "a server on a port in use";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "port " + std::to_string(port) + " is in use");
    }
    Running first;
    options.port = first.port;
    // The port is now held by another such server, which shows that two of them cannot share one.
    EXPECT_THROW(Server(io, options, {}), std::runtime_error);
    // The nearest values outside the range on either side. 0 is inside it, and asks for any free
    // port.
    for (const int bad : {-1, 65536}) {
        options.port = bad;
        try {
            Server server(io, options, {});
            ADD_FAILURE() << "a server on port " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "port " + std::to_string(bad) +
                                                 " is not a port: give 1 to 65535, or 0 for a "
                                                 "free one");
        }
    }
}

TEST(LiveServer, ListensOnTheLoopbackAddress127001Only) {
    Running r;
    // `connected` is an error code, so false means that the connection was made.
    EXPECT_FALSE(Connection(r.port, "127.0.0.1").connected);
    // Linux answers every 127.x address on the loopback device: a server on
    // every address would be reached there.
    EXPECT_EQ(Connection(r.port, "127.0.0.2").connected, asio::error::connection_refused);
    EXPECT_TRUE(Connection(r.port, "::1").connected);  // refused, or no IPv6 here
}

TEST(LiveServer, MakesATokenOf32HexDigitsUnlessGivenOneAndSaysItsAddress) {
    const std::regex hex("[0-9a-f]{32}");
    const std::string a = makeToken(), b = makeToken();
    EXPECT_TRUE(std::regex_match(a, hex)) << a;
    EXPECT_TRUE(std::regex_match(b, hex)) << b;
    EXPECT_NE(a, b);
    asio::io_context io;
    // Neither server's io_context is run: the token, port and address are all known once the
    // constructor returns.
    Server made(io, {}, {});
    EXPECT_TRUE(std::regex_match(made.token(), hex)) << made.token();
    EXPECT_GT(made.port(), 0);
    EXPECT_EQ(made.address(),
              "http://127.0.0.1:" + std::to_string(made.port()) + "/?token=" + made.token());
    ServerOptions given;
    // Besides letters and digits, this has the four marks that a URL may carry unescaped, so the
    // token can stand in the address as it is.
    given.token = "drive-7_A.b~";
    Server own(io, given, {});
    EXPECT_EQ(own.token(), "drive-7_A.b~");
    // Both servers are alive here, so the free ports they were given cannot be the same.
    EXPECT_NE(own.port(), made.port());
    // Characters with a meaning of their own in a URL, or not allowed in one: & would end the
    // parameter, # would start the fragment and % an escape.
    for (const char* bad : {"a&b", "a b", "caf\xC3\xA9", "a#b", "a%20"}) {
        given.token = bad;
        EXPECT_THROW(Server(io, given, {}), std::invalid_argument) << bad;
    }
}

TEST(LiveServer, AHandlerThatThrowsFailsOnlyWhatItServes) {
    // Declared before the server, and so destroyed after it, because the sound and message
    // handlers left in place refer to it. The server's own `seen` stays empty here.
    Seen seen;
    Handlers h = handlers(seen);
    h.page = []() -> std::string { throw std::runtime_error("no page"); };
    h.hello = [](PageId) -> std::string { throw std::runtime_error("no hello"); };
    Running r({}, &h);
    Connection c(r.port);
    const Reply failed = c.exchange(fill(get("/?token={token}"), r));
    EXPECT_EQ(failed.status, 500);
    // The exception's text stays out of the answer; the client learns only that the request
    // failed.
    EXPECT_FALSE(contains(failed.body, "no page")) << failed.body;
    // The same connection goes on serving: the failed handler cost its own request and nothing
    // more.
    EXPECT_EQ(c.exchange(fill(get("/sound/3?token={token}"), r)).body, sounds().at(3));
    // The handshake succeeds, as this constructor checks; the failing hello shows only afterwards,
    // as a close.
    Page page(r);
    EXPECT_EQ(page.closeCode(), 1011);  // internal error
}

}  // namespace
}  // namespace simhost::live
