// One headless Chromium with one page, driven through its DevTools protocol
// for tests and benchmarks of pages in a real browser (the cab page that
// `simhost drive` serves, among others). The browser is spawned with
// --remote-debugging-pipe: commands go to its fd 3 and replies and events
// come from its fd 4, each a JSON text ending in a NUL byte, so no port is
// opened. Every call waits for its answer at most a generous time (60 s,
// or the deadline it is given) and then throws: the limits are there so that
// a test never hangs, not to time anything.
//
// The browser is $CHROMIUM, or else `chromium` on PATH. It gets a fresh
// profile folder under $TMPDIR (or /tmp), which is also its HOME, so that
// nothing it writes lands outside it; as root it runs with --no-sandbox, as
// Chromium's sandbox does not run as root. The destructor ends it and every
// process it started and removes the folder, also when a test fails or an
// exception leaves the scope.
//
// A Browser is used from one thread. Events (console messages, exceptions)
// are read while a call waits for its answer; console() and problems() make
// a round trip to the page first, answered once the timers the page had due
// have run, so what the page reported before the call, and in those timers,
// is in what they return.
//
// How a test uses it:
//
//     browser::Browser b;
//     b.open("http://127.0.0.1:" + port + "/");
//     ASSERT_TRUE(b.waitFor("document.querySelector('#speed').textContent !== ''"));
//     b.press("Space", " ");
//     b.click("#acknowledge");
//     EXPECT_EQ(b.evaluate("window.sent.length"), 2);
//     b.screenshot(out + "/cab.png", 1100, 720);
//     EXPECT_EQ(b.problems(), std::vector<std::string>{});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace browser {

// A file of /proc, whole; empty when it cannot be read. Read with read(2),
// not a stream: a process that ends while it is read fails the read with
// ESRCH, which a file stream's buffer throws as an exception.
std::string procFile(const std::string& path);

// What evaluate() throws when the page's script throws or its promise is
// rejected: the message is the exception's text as the page's console would
// show it (for an Error, its stack), or the value thrown.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Browser {
  public:
    // Starts the browser and opens its page on about:blank, with a viewport
    // of 800 x 600 CSS pixels, which has the focus. Throws
    // std::runtime_error saying why, with the end of the browser's own
    // output, when it cannot start or does not answer; nothing is left
    // running and no folder is left behind then.
    Browser();
    // Ends the browser and its processes (also those outside its process
    // group, such as its crash handler) and removes its profile folder.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Navigates the page to url and returns once its load event has fired
    // (at once for a change of the fragment only). Throws std::runtime_error
    // when the browser cannot navigate there (an unreachable server, a
    // missing file) or the page has not loaded within 60 s.
    void open(const std::string& url);

    // The value of a JavaScript expression in the page, a promise awaited,
    // as JSON: undefined is null, and a value JSON cannot hold (NaN,
    // Infinity, -0, a BigInt) is its text, "NaN" for instance. Throws
    // ScriptError with the exception's text when the expression throws or
    // its promise is rejected (which is not one of problems()).
    nlohmann::json evaluate(const std::string& expression);

    // Evaluates condition (an expression; a promise is awaited) every 10 ms
    // until it is truthy, then returns true; false once deadline has passed
    // without that. A condition that throws throws ScriptError: write it to
    // be false, not to fail, while what it waits for is not there.
    bool waitFor(const std::string& condition,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Key events as a user's keyboard makes them: the page's listeners see
    // isTrusted, `code` (the key's place, "KeyA", "Space", "ArrowUp"),
    // `key` (what it means, "a", " ", "ArrowUp"), `repeat`, and the keyCode
    // of the code; a key whose `key` is one character also types it into
    // the focused field. keyDown with repeat is a held key's auto-repeat.
    // Each returns once the page has handled the event.
    void keyDown(const std::string& code, const std::string& key, bool repeat = false);
    void keyUp(const std::string& code, const std::string& key);
    // keyDown, then keyUp.
    void press(const std::string& code, const std::string& key);

    // The left mouse button pressed or released, or the mouse moved (with
    // the button held if it is down: a drag), at x, y in CSS pixels from the
    // viewport's top left. Each returns once the page has handled the event.
    void mouseDown(double x, double y);
    void mouseUp(double x, double y);
    void mouseMove(double x, double y);
    // Scrolls the first element matching cssSelector into view and clicks
    // at its centre: moved there, pressed, released. Throws
    // std::runtime_error when nothing matches.
    void click(const std::string& cssSelector);

    // Sets the viewport to width x height CSS pixels (it stays so after)
    // and writes what the page shows as a PNG file of width x height
    // pixels at pngPath. Throws std::runtime_error when the file cannot be
    // written.
    void screenshot(const std::string& pngPath, int width, int height);

    // Every console message of the page so far, as "TYPE: TEXT" ("log: ready",
    // "error: no frame"), the arguments joined by spaces.
    std::vector<std::string> console();
    // What should fail a test of the page: its console errors and failed
    // assertions ("console.error: ..."), its uncaught exceptions and
    // unhandled rejections ("uncaught: TEXT at URL:LINE:COLUMN"), the
    // browser's own errors about it ("log: ..."; a resource that failed to
    // load, for instance), and its end: "the page crashed", "the page was
    // closed" (after which every call about the page throws). Empty for a
    // clean page.
    std::vector<std::string> problems();

    // The browser's process id, and its profile folder (what the
    // destructor ends and removes).
    pid_t pid() const { return pid_; }
    const std::string& folder() const { return folder_; }

  private:
    using Clock = std::chrono::steady_clock;
    enum class To { browser, page };

    void start();
    void stop() noexcept;
    nlohmann::json call(const std::string& method,
                        const nlohmann::json& params = nlohmann::json::object(), To to = To::page);
    void send(const nlohmann::json& message, Clock::time_point deadline);
    nlohmann::json receive(Clock::time_point deadline, const std::string& waitingFor);
    void handle(const nlohmann::json& event);
    void mouse(const char* type, double x, double y);
    void key(const char* type, const std::string& code, const std::string& key, bool repeat);
    void setViewport(int width, int height);
    void flush();
    std::string outputTail() const;

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string folder_;
    std::string received_;
    long nextId_ = 1;
    std::string session_;
    std::set<std::string> loaded_;
    std::vector<std::string> console_;
    std::vector<std::string> problems_;
    // Why the page is gone (crashed, closed), empty while it is there.
    std::string gone_;
    bool buttonDown_ = false;
};

}  // namespace browser
