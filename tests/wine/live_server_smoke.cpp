// The live drive's server in a Windows program, for tests/wine/check-live-server
// to reach from Linux while it runs under Wine: it prints its address, serves
// its page and a WebSocket, and ends with exit status 0 when a page sends it
// "quit" (or with 1 after a minute without one).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <iostream>

#include "simhost/live/server.h"

int main() {
    boost::asio::io_context io;
    simhost::live::Server* server = nullptr;
    bool quit = false;
    simhost::live::Handlers handlers;
    handlers.page = [] { return std::string("<!doctype html><p>served from Windows"); };
    handlers.hello = [](simhost::live::PageId) { return std::string("hello"); };
    handlers.message = [&](simhost::live::PageId, const std::string& text) {
        if (text != "quit") return;
        quit = true;
        server->close();
        io.stop();
    };
    try {
        simhost::live::Server live(io, {}, handlers);
        server = &live;
        std::cout << live.address() << std::endl;
        boost::asio::steady_timer limit(io, std::chrono::minutes(1));
        limit.async_wait([&](const boost::system::error_code&) { io.stop(); });
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "live_server_smoke: " << e.what() << std::endl;
        return 2;
    }
    std::cout << (quit ? "closed" : "no quit came") << std::endl;
    return quit ? 0 : 1;
}
