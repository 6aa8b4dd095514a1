// The live drive's server (server.h): an acceptor on 127.0.0.1, an HTTP
// session for each connection, which answers one request at a time and
// hands an accepted upgrade on to a WebSocket session.
#include "simhost/live/server.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// GCC 12 sees Beast's inflate tables out of bounds, wrongly, once it
// inlines them into an optimised build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <cstdint>
#include <deque>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace simhost::live {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class HttpSession;
class WebSocketSession;

// Bytes of a client that a closing connection still reads and throws away,
// so that the client is sent its refusal rather than a reset.
constexpr std::size_t lingerBytes = 8 * 1024 * 1024;

// Equal, in a time that depends on the lengths alone.
bool sameToken(std::string_view given, std::string_view token) {
    std::size_t diff = given.size() ^ token.size();
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        diff |= g ^ static_cast<unsigned char>(token[i]);
    }
    return diff == 0;
}

bool addressable(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

// A header's value as a refusal may quote it: printable ASCII, cut short.
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value.substr(0, 64)) out += (c >= ' ' && c <= '~') ? c : '?';
    if (value.size() > 64) out += "...";
    out += '"';
    return out;
}

// The slot of a /sound/N path: N in decimal, 0 to 255, as a number is
// written (no sign, no leading zero); otherwise none.
std::optional<int> soundSlot(std::string_view path) {
    constexpr std::string_view prefix = "/sound/";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    int slot = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        slot = slot * 10 + (c - '0');
    }
    if (slot > 255) return std::nullopt;
    return slot;
}

// What a sound's first bytes say it is.
std::string_view soundType(std::string_view bytes) {
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE")
        return "audio/wav";
    if (bytes.substr(0, 4) == "OggS") return "audio/ogg";
    if (bytes.substr(0, 3) == "ID3" || bytes.substr(0, 2) == "\xFF\xFB") return "audio/mpeg";
    return "application/octet-stream";
}

// The answer to one request, before it is made a response.
struct Answer {
    http::status status;
    std::string body;
    std::string_view type = "text/plain; charset=utf-8";
    bool upgrade = false;  // to a WebSocket: body and type unused
};

Answer refusal(http::status status, std::string why) {
    return {status, std::move(why) + "\n"};
}

}  // namespace

struct Server::State : std::enable_shared_from_this<Server::State> {
    State(asio::io_context& io, ServerOptions o, Handlers h)
        : options(std::move(o)), handlers(std::move(h)), acceptor(io), retry(io) {}

    void listen();
    void accept();
    void dropAll();
    Answer answer(const Request& request) const;

    ServerOptions options;
    Handlers handlers;
    tcp::acceptor acceptor;
    asio::steady_timer retry;  // the next accept after one that failed
    int port = 0;
    bool open = true;
    std::string hosts[2];    // 127.0.0.1:PORT and localhost:PORT
    std::string origins[2];  // http:// and each
    std::string policy;      // Content-Security-Policy
    std::unordered_set<HttpSession*> requests;
    std::unordered_set<WebSocketSession*> upgrades;  // every one, open or not yet
    std::unordered_set<WebSocketSession*> sockets;   // open, in connections()
    PageId lastPage = 0;                             // the number of the newest page
};

namespace {

using SharedState = std::shared_ptr<Server::State>;

// One connection until it is upgraded or closed: a request read within the
// read timeout, its answer written, then the next request.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(SharedState state, tcp::socket socket)
        : state_(std::move(state)), stream_(std::move(socket)) {
        state_->requests.insert(this);
    }
    ~HttpSession() { state_->requests.erase(this); }
    void start() { read(); }
    void stop() { stream_.close(); }

  private:
    void read();
    void onRead(beast::error_code ec, std::size_t bytes);
    void write(Response response);
    void onWrite(beast::error_code ec);
    void linger();

    SharedState state_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response response_;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
};

// One open WebSocket: the hello first, then every broadcast in order, each
// page's message handed on as it comes.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
  public:
    WebSocketSession(SharedState state, tcp::socket socket)
        : state_(std::move(state)), ws_(std::move(socket)) {
        state_->upgrades.insert(this);
    }
    ~WebSocketSession() {
        state_->sockets.erase(this);
        state_->upgrades.erase(this);
    }
    void accept(Request request);
    void send(std::shared_ptr<const std::string> text);
    // The server's close: no more messages; what is queued (the drive's
    // end among it) written first, then "going away". A page that does not
    // read them is left to its owner's bound on the close (the drive's).
    void goAway();
    // Closed at once, for a page that cannot keep up.
    void drop();
    PageId id() const { return id_; }

  private:
    void onAccept(beast::error_code ec);
    void read();
    void onRead(beast::error_code ec);
    void write();
    void onWrite(beast::error_code ec);
    void closeWith(websocket::close_code code);
    // Out of the open ones; the drive told of a page that had its hello.
    void leave() {
        if (state_->sockets.erase(this) == 0 || !state_->open || !greeted_) return;
        if (state_->handlers.gone) state_->handlers.gone(id_);
    }

    SharedState state_;
    websocket::stream<beast::tcp_stream> ws_;
    Request request_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;  // front: being written
    bool open_ = false;                                     // accepted
    bool writing_ = false;
    bool closing_ = false;
    bool goingAway_ = false;  // to close once the queue is written
    PageId id_ = 0;           // once open
    bool greeted_ = false;    // sent its hello (or there is none)
};

void HttpSession::read() {
    parser_.emplace();
    const auto limit = state_->options.maxRequestBytes;
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limit, UINT32_MAX)));
    parser_->body_limit(static_cast<std::uint64_t>(limit));
    stream_.expires_after(state_->options.readTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                         self->onRead(ec, bytes);
                     });
}

Response respond(const Server::State& state, unsigned version, bool keepAlive, Answer answer) {
    Response response{answer.status, version};
    response.set(http::field::content_type, answer.type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Content-Security-Policy", state.policy);
    if (answer.status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
    response.keep_alive(keepAlive);
    response.body() = std::move(answer.body);
    response.prepare_payload();
    return response;
}

void HttpSession::onRead(beast::error_code ec, std::size_t bytes) {
    // A request too large or not HTTP is answered; a connection that closed,
    // failed or timed out is closed.
    const bool badRequest =
        ec.category() == http::make_error_code(http::error::bad_target).category();
    if (!state_->open || (ec && !badRequest) || ec == http::error::end_of_stream) {
        stream_.close();
        return;
    }
    if (ec == http::error::header_limit || ec == http::error::body_limit ||
        (!ec && bytes > state_->options.maxRequestBytes)) {
        write(respond(*state_, 11, false,
                      refusal(http::status::payload_too_large,
                              "the request is too large: its header and body together may have " +
                                  std::to_string(state_->options.maxRequestBytes) + " bytes")));
        return;
    }
    if (ec) {
        write(respond(
            *state_, 11, false,
            refusal(http::status::bad_request, std::string("bad request: ") + ec.message())));
        return;
    }
    Request request = parser_->release();
    Answer answer = state_->answer(request);
    if (answer.upgrade) {
        auto ws = std::make_shared<WebSocketSession>(state_, stream_.release_socket());
        ws->accept(std::move(request));
        return;
    }
    write(respond(*state_, request.version(), request.keep_alive(), std::move(answer)));
}

void HttpSession::write(Response response) {
    response_ = std::move(response);
    stream_.expires_after(state_->options.readTimeout);
    http::async_write(
        stream_, response_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
}

void HttpSession::onWrite(beast::error_code ec) {
    if (ec || !state_->open) {
        stream_.close();
        return;
    }
    if (response_.keep_alive()) {
        read();
        return;
    }
    // What the client sent past the request is read and thrown away until it
    // closes: a socket closed with bytes unread would reset the connection
    // and could lose the answer on its way.
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    linger();
}

void HttpSession::linger() {
    stream_.expires_after(state_->options.readTimeout);
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                self->drained_ += bytes;
                                if (ec || !self->state_->open || self->drained_ > lingerBytes) {
                                    self->stream_.close();
                                    return;
                                }
                                self->linger();
                            });
}

void WebSocketSession::accept(Request request) {
    request_ = std::move(request);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(0);  // read() keeps to maxMessageBytes
    ws_.text(true);
    ws_.async_accept(request_,
                     [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
}

void WebSocketSession::onAccept(beast::error_code ec) {
    if (ec) return;
    if (!state_->open) {
        drop();
        return;
    }
    open_ = true;
    id_ = ++state_->lastPage;
    state_->sockets.insert(this);
    if (state_->handlers.hello) {
        std::string hello;
        try {
            hello = state_->handlers.hello(id_);
        } catch (const std::exception&) {
            closeWith(websocket::close_code::internal_error);
            return;
        }
        send(std::make_shared<const std::string>(std::move(hello)));
    }
    greeted_ = true;
    read();
}

// A message is read a piece at a time into a buffer of at most one byte
// more than a message may have: one that fills it is closed with 1009 by a
// close that reads on until the page's own close, so that the page is told
// why rather than reset while it still sends. (Beast's own limit would reset
// it: its close after that reads a single piece.)
void WebSocketSession::read() {
    const std::size_t room = state_->options.maxMessageBytes + 1 - buffer_.size();
    ws_.async_read_some(
        buffer_, room,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void WebSocketSession::onRead(beast::error_code ec) {
    if (ec) {
        leave();
        return;
    }
    if (closing_ || !state_->open) return;
    if (buffer_.size() > state_->options.maxMessageBytes) {
        closeWith(websocket::close_code::too_big);
        return;
    }
    if (!ws_.is_message_done()) {
        read();
        return;
    }
    if (!ws_.got_text()) {
        closeWith(websocket::close_code::unknown_data);
        return;
    }
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (state_->handlers.message) {
        try {
            state_->handlers.message(id_, text);
        } catch (const std::exception&) {
            closeWith(websocket::close_code::internal_error);
            return;
        }
    }
    if (closing_ || !state_->open) return;
    read();
}

void WebSocketSession::send(std::shared_ptr<const std::string> text) {
    if (closing_) return;
    if (queue_.size() >= state_->options.maxQueuedMessages) {
        drop();
        return;
    }
    queue_.push_back(std::move(text));
    if (!writing_) write();
}

void WebSocketSession::write() {
    writing_ = true;
    ws_.async_write(
        asio::buffer(*queue_.front()),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
}

void WebSocketSession::onWrite(beast::error_code ec) {
    writing_ = false;
    queue_.pop_front();
    if (ec) {
        leave();
        closing_ = true;
        return;
    }
    if (!queue_.empty() && !closing_) {
        write();
    } else if (goingAway_) {
        closeWith(websocket::close_code::going_away);
    }
}

void WebSocketSession::closeWith(websocket::close_code code) {
    leave();
    if (closing_) return;
    closing_ = true;
    // Nothing more is sent; one being written finishes first.
    if (!queue_.empty()) queue_.erase(queue_.begin() + 1, queue_.end());
    ws_.async_close(code, [self = shared_from_this()](beast::error_code) {});
}

void WebSocketSession::goAway() {
    if (!open_) {
        drop();
        return;
    }
    leave();
    if (writing_) {
        goingAway_ = true;  // onWrite closes once the queue is written
        return;
    }
    closeWith(websocket::close_code::going_away);
}

void WebSocketSession::drop() {
    leave();
    closing_ = true;
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    beast::get_lowest_layer(ws_).close();
}

}  // namespace

void Server::State::listen() {
    const auto where = "127.0.0.1:" + std::to_string(options.port);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                 static_cast<unsigned short>(options.port));
    beast::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
#ifdef _WIN32
    // Windows lets a socket of SO_REUSEADDR take a port that another listens
    // on; this one keeps its port to itself.
    using ExclusiveAddressUse =
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(ExclusiveAddressUse(true), ec);
#else
    // A port whose last connections are still closing can be listened on again.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use)
        throw std::runtime_error("port " + std::to_string(options.port) + " is in use");
    if (ec == asio::error::access_denied)
        throw std::runtime_error("port " + std::to_string(options.port) +
                                 " cannot be used: permission denied");
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    port = acceptor.local_endpoint().port();
    const auto p = std::to_string(port);
    hosts[0] = "127.0.0.1:" + p;
    hosts[1] = "localhost:" + p;
    origins[0] = "http://" + hosts[0];
    origins[1] = "http://" + hosts[1];
    policy = std::string("default-src 'self'; script-src 'self' 'unsafe-inline'; ") +
             "style-src 'self' 'unsafe-inline'; connect-src 'self' ws://" + hosts[0] + " ws://" +
             hosts[1] + "; media-src 'self'; img-src 'self' data:; base-uri 'none'; " +
             "form-action 'none'; frame-ancestors 'none'";
}

void Server::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (!self->open) return;
        if (ec) {
            // Out of sockets, say: try again a little later rather than spin.
            self->retry.expires_after(std::chrono::milliseconds(50));
            self->retry.async_wait([self](beast::error_code waited) {
                if (!waited && self->open) self->accept();
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(self, std::move(socket))->start();
        self->accept();
    });
}

void Server::State::dropAll() {
    const std::vector<HttpSession*> requestsNow(requests.begin(), requests.end());
    for (auto* session : requestsNow) session->stop();
    const std::vector<WebSocketSession*> upgradesNow(upgrades.begin(), upgrades.end());
    for (auto* session : upgradesNow) session->goAway();
    sockets.clear();
}

// Host, Origin and the token first, each for every path, so that a request
// that is not this server's page learns nothing of what it serves; then the
// method and the path.
Answer Server::State::answer(const Request& request) const {
    if (request.count(http::field::host) == 0)
        return refusal(http::status::bad_request,
                       "no Host header: this server answers requests for " + hosts[0]);
    if (request.count(http::field::host) > 1)
        return refusal(http::status::bad_request, "more than one Host header");
    const std::string_view host = request[http::field::host];
    if (host != hosts[0] && host != hosts[1])
        return refusal(http::status::forbidden,
                       "Host " + quoted(host) + " is not this server's: it is " + hosts[0]);
    const std::size_t origins_ = request.count(http::field::origin);
    if (origins_ > 1) return refusal(http::status::forbidden, "more than one Origin header");
    const std::string_view origin = request[http::field::origin];
    if (origins_ == 1 && origin != origins[0] && origin != origins[1])
        return refusal(http::status::forbidden,
                       "Origin " + quoted(origin) + " is not this server's page");

    const std::string_view target = request.target();
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
    int tokens = 0;
    std::string_view given;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (part.substr(0, 6) == "token=") {
            ++tokens;
            given = part.substr(6);
        }
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    }
    if (tokens != 1 || !sameToken(given, options.token))
        return refusal(http::status::forbidden,
                       "the token is missing or wrong: open the address the server gave");

    if (request.method() != http::verb::get)
        return refusal(http::status::method_not_allowed, "only GET is served here");
    const auto notFound = [] {
        return refusal(http::status::not_found,
                       "not found: this server serves /, /sound/N and /events");
    };
    if (path == "/") {
        if (!handlers.page) return notFound();
        try {
            return {http::status::ok, handlers.page(), "text/html; charset=utf-8"};
        } catch (const std::exception&) {
            return refusal(http::status::internal_server_error, "the page could not be made");
        }
    }
    if (const auto slot = soundSlot(path)) {
        std::optional<std::string> bytes;
        try {
            if (handlers.sound) bytes = handlers.sound(*slot);
        } catch (const std::exception&) {
            return refusal(http::status::internal_server_error, "the sound could not be read");
        }
        if (!bytes) return refusal(http::status::not_found, "no sound " + std::to_string(*slot));
        const std::string_view type = soundType(*bytes);
        return {http::status::ok, std::move(*bytes), type};
    }
    if (path == "/events") {
        if (!websocket::is_upgrade(request))
            return refusal(http::status::bad_request,
                           "/events is a WebSocket: a request for it must upgrade");
        if (origins_ == 0)
            return refusal(http::status::forbidden,
                           "no Origin header: a WebSocket is opened only from this server's page");
        return {http::status::switching_protocols, "", "", true};
    }
    return notFound();
}

Server::Server(boost::asio::io_context& io, ServerOptions options, Handlers handlers) {
    if (options.port < 0 || options.port > 65535)
        throw std::runtime_error("port " + std::to_string(options.port) +
                                 " is not a port: give 1 to 65535, or 0 for a free one");
    if (options.token.empty()) options.token = makeToken();
    if (!addressable(options.token))
        throw std::invalid_argument(
            "the token may have only letters, digits and - . _ ~, as an address carries them");
    state_ = std::make_shared<State>(io, std::move(options), std::move(handlers));
    state_->listen();
    state_->accept();
}

Server::~Server() {
    close();
}

int Server::port() const {
    return state_->port;
}

const std::string& Server::token() const {
    return state_->options.token;
}

std::string Server::address() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->options.token;
}

void Server::broadcast(const std::string& text) {
    if (!state_->open) return;
    const auto message = std::make_shared<const std::string>(text);
    const std::vector<WebSocketSession*> now(state_->sockets.begin(), state_->sockets.end());
    for (auto* session : now) session->send(message);
}

void Server::sendTo(PageId page, const std::string& text) {
    if (!state_->open) return;
    for (auto* session : state_->sockets) {
        if (session->id() == page) return session->send(std::make_shared<const std::string>(text));
    }
}

std::size_t Server::connections() const {
    return state_->sockets.size();
}

void Server::close() {
    if (!state_->open) return;
    state_->open = false;
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->retry.cancel();
    state_->dropAll();
}

std::string makeToken() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string token;
    while (token.size() < 32) {
        auto bits = static_cast<std::uint32_t>(device());
        for (int i = 0; i < 8 && token.size() < 32; ++i, bits >>= 4) token += digits[bits & 0xF];
    }
    return token;
}

}  // namespace simhost::live
