// The headless Chromium client on small pages of the tests' own: what it
// evaluates, the keys and mouse events a page's listeners get from it, what
// it reports of the page, its screenshots, and that it leaves nothing behind.
#include "tests/browser/browser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace browser {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A folder of the test's own, whose name holds a space and a letter outside
// ASCII, removed at the end.
class TempFolder : public test_support::TempFolder {
  public:
    // The two escaped bytes are one letter in UTF-8. As the name goes into every path below this
    // folder, a page opened from here loads only if its URL is encoded byte by byte.
    TempFolder() : test_support::TempFolder("browser test \xC3\xBC ") {}
};

using test_support::ScopedVariable;

// The text, its bytes other than unreserved ones and '/' percent-encoded.
std::string percentEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char because a byte above 127 would be negative in a signed char: the
    // shift below would then give a negative index into hex, and std::isalnum is undefined for
    // such values.
    for (unsigned char c : text) {
        // '/' stays as it is so that a path keeps its separators. '#', '?' and '%' do not, since
        // in a URL they would start a fragment, a query or an escape.
        if (std::isalnum(c) ||
            std::string("-._~/").find(static_cast<char>(c)) != std::string::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits, then the low four: a space (0x20) becomes "%20", and the byte
            // 0xC3 gives hex[12] and hex[3], "%C3".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string fileUrl(const fs::path& path) {
    return "file://" + percentEncoded(path.string());
}

// A page of its HTML alone.
std::string dataUrl(const std::string& html) {
    // Without the encoding, a '#' in the HTML would end the document there, and URL parsing would
    // drop the line breaks of the multi-line pages below.
    return "data:text/html," + percentEncoded(html);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether a process of that id is running (a zombie is not).
bool running(pid_t pid) {
    const std::string stat = procFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    // The last ')' is searched for, not the first, because the command's name stands in
    // parentheses and may itself hold spaces and ')'. In "42 (a) b) S 1 42" the state is the
    // character two places after the last one.
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A process's command line, its arguments joined by spaces.
std::string commandOf(pid_t pid) {
    std::string cmdline = procFile("/proc/" + std::to_string(pid) + "/cmdline");
    // The kernel ends each argument with a NUL, so "sleep\0600\0" becomes "sleep 600 ", with a
    // space at its end: compare the start of the result, not the whole.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    return cmdline;
}

// The processes of a process group.
std::vector<pid_t> groupOf(pid_t group) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // /proc also holds entries that are no processes, such as "self" and "meminfo". Only names
        // made of digits alone are process ids, which std::stoi can then convert.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = procFile(entry.path() / "stat");
        // A process can end between the listing and this read. Its text is then empty, holds no
        // ')' and is passed over.
        if (stat.rfind(')') == std::string::npos) continue;
        // After the command's ")": state, parent, group.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string state;
        pid_t parent = 0, pgrp = 0;
        // From " S 1 42 ..." this reads state "S", parent 1 and group 42. If a field cannot be
        // read the stream tests false, and the process is not counted.
        if (fields >> state >> parent >> pgrp && pgrp == group) found.push_back(std::stoi(name));
    }
    return found;
}

// The processes whose command line holds text.
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = procFile(entry.path() / "cmdline");
        // The arguments are still separated by NULs here, so text is found only within one
        // argument. That suits a folder's path, while "sleep 600" would not match; commandOf is
        // for that.
        if (contains(cmdline, text)) found.push_back(std::stoi(name));
    }
    return found;
}

// The chunk types of a PNG file, in order, each chunk's CRC checked (so
// that every byte of the file is as written); empty for a file that is not
// a whole PNG.
std::vector<std::string> pngChunks(const std::string& png) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
            // constant is mixed in only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto number = [&](std::size_t at) {
        std::uint32_t n = 0;
        // PNG numbers have their most significant byte first: 00 00 01 41 is 321. The caller must
        // have checked that four bytes are there.
        for (std::size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(png[at + i]);
        return n;
    };
    std::vector<std::string> types;
    // The length 8 is given for both sides, so a file shorter than the signature, even an empty
    // one, compares as different and is not read any further.
    if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
    for (std::size_t at = 8; at < png.size();) {
        // A chunk is a length, a type, its data and a CRC, with four bytes for each but the data,
        // so 12 is the least that can follow. Fewer bytes left over mean a file cut short or with
        // something after its last chunk.
        if (png.size() - at < 12) return {};
        std::uint32_t length = number(at);
        // Checked before the length is used: the substr and the number() below rely on the whole
        // chunk lying within the file.
        if (png.size() - at - 12 < length) return {};
        // The CRC covers the type and the data but not the length. For a first chunk at 8 with 13
        // bytes of data, it is computed over the 17 bytes from 12 and compared with the number at
        // 29; the next chunk starts at 33.
        if (crc(png.substr(at + 4, 4 + length)) != number(at + 8 + length)) return {};
        types.push_back(png.substr(at + 4, 4));
        at += 12 + length;
    }
    return types;
}

TEST(Chromium, EvaluatesExpressionsToTheirJsonValuesAwaitingPromises) {
    Browser b;
    struct Case {
        const char* expression;
        json value;
    };
    // undefined has no JSON form and is expected as null, and 0 / 0 as the text "NaN". The last
    // case resolves after 50 ms, so it matches only if evaluate waits for the promise to settle.
    const Case cases[] = {
        {"1 + 1", 2},
        {"'a' + 'b'", "ab"},
        {"[1, {x: true, y: 'z'}, null]", json::parse(R"([1, {"x": true, "y": "z"}, null])")},
        {"undefined", nullptr},
        {"0 / 0", "NaN"},
        {"Promise.resolve(7)", 7},
        {"new Promise(r => setTimeout(() => r('later'), 50))", "later"},
    };
    for (const Case& c : cases) EXPECT_EQ(b.evaluate(c.expression), c.value) << c.expression;
}

TEST(Chromium, OpensAPageAndReturnsOnceItHasLoaded) {
    TempFolder folder;
    const fs::path page = folder.path() / "a page.html";
    // The load event waits for the frame inside, which waits for its image.
    test_support::writeFile(
        page,
        "<title>A page</title><iframe src='inner.html'></iframe><script>"
        "addEventListener('load', () => { window.atLoad = document.readyState; });"
        "</script>");
    test_support::writeFile(folder.path() / "inner.html", "<img src='pixel.svg'>");
    test_support::writeFile(folder.path() / "pixel.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'></svg>");
    Browser b;
    b.open(fileUrl(page));
    EXPECT_EQ(b.evaluate("document.title"), "A page");
    // Had open() returned before the load event, the listener would not have run and atLoad would
    // still be undefined, which evaluates to null.
    EXPECT_EQ(b.evaluate("window.atLoad"), "complete");
    // Only the fragment changed: the same document, at once.
    b.evaluate("window.kept = 1");
    b.open(fileUrl(page) + "#t=5");
    // "#t=5" followed by the kept 1 gives "#t=51". A reload would have lost window.kept, and the
    // text would end in "undefined".
    EXPECT_EQ(b.evaluate("location.hash + window.kept"), "#t=51");
    // Another document replaces it.
    b.open(dataUrl("<title>Another</title>"));
    EXPECT_EQ(b.evaluate("document.title + typeof window.kept"), "Anotherundefined");
    try {
        b.open(fileUrl(folder.path() / "missing.html"));
        ADD_FAILURE() << "a missing file opened";
    } catch (const std::runtime_error& e) {
        // The name has only characters that percentEncoded leaves alone, so it can be looked for
        // as it is, whether the message gives the path or the URL.
        EXPECT_TRUE(contains(e.what(), "missing.html")) << e.what();
    }
}

TEST(Chromium, KeysReachThePagesListenersAsAUsersDo) {
    Browser b;
    // An element's id is also a global name in the page, which is why later expressions can say
    // field directly. The listeners look up seen at each event, so assigning a new array to it
    // starts a new record.
    b.open(dataUrl(R"(<input id=field><script>
        window.seen = [];
        for (const type of ['keydown', 'keyup'])
            addEventListener(type, e => seen.push([e.type, e.code, e.key, e.repeat, e.isTrusted,
                                                   e.keyCode, e.location]));
        </script>)"));
    struct Case {
        const char* code;
        const char* key;
        int keyCode;
        int location;
    };
    // The keyCode follows the key's place and not its meaning: Numpad5 with "5" gives 101, where
    // the digit row's 5 would give 53. The last number is the DOM's location, 2 for a right-hand
    // key and 3 for the numeric pad.
    const Case cases[] = {
        {"KeyA", "a", 65, 0},           {"Space", " ", 32, 0},     {"Digit7", "7", 55, 0},
        {"ArrowUp", "ArrowUp", 38, 0},  {"Enter", "Enter", 13, 0}, {"Numpad5", "5", 101, 3},
        {"ShiftRight", "Shift", 16, 2}, {"F9", "F9", 120, 0},      {"Escape", "Escape", 27, 0},
    };
    // A user's page has the focus.
    EXPECT_EQ(b.evaluate("document.hasFocus()"), true);
    for (const Case& c : cases) {
        b.evaluate("seen = []");
        b.press(c.code, c.key);
        // The order is that of the page's push after the type: code, key, repeat, isTrusted,
        // keyCode, location. The type is inserted in front, so down starts with "keydown", "KeyA",
        // "a" for the first case.
        json event = {c.code, c.key, false, true, c.keyCode, c.location};
        json down = event, up = event;
        down.insert(down.begin(), "keydown");
        up.insert(up.begin(), "keyup");
        EXPECT_EQ(b.evaluate("seen"), json::array({down, up})) << c.code;
    }
    // A held key repeats.
    b.evaluate("seen = []");
    b.keyDown("KeyW", "w");
    b.keyDown("KeyW", "w", true);
    b.keyUp("KeyW", "w");
    // In each record, index 0 is the type, 1 the code and 3 the repeat flag. Only the second
    // keydown may carry true.
    EXPECT_EQ(b.evaluate("seen.map(e => e[0] + ':' + e[1] + ':' + e[3]).join(' ')"),
              "keydown:KeyW:false keydown:KeyW:true keyup:KeyW:false");
    // A key of one character types it into the focused field.
    b.evaluate("field.value = ''; field.focus()");
    b.press("KeyH", "h");
    b.press("KeyI", "i");
    // What is typed is the key and not the code: the place is Digit1, but the field receives "!".
    b.press("Digit1", "!");
    EXPECT_EQ(b.evaluate("field.value"), "hi!");
}

TEST(Chromium, ClicksAnElementAtItsCentreScrolledIntoView) {
    Browser b;
    // The 2000 pixel block puts the button below the 600 pixel viewport, so a click reaches it
    // only after scrolling. The listener records how far from the button's centre the click
    // landed, rounded to whole pixels.
    b.open(dataUrl(R"(<div style="height: 2000px"></div>
        <button id=go style="width: 120px; height: 40px">Go</button><script>
        window.clicks = [];
        go.addEventListener('click', e => {
            const r = go.getBoundingClientRect();
            clicks.push([e.isTrusted, e.button, Math.round(e.clientX - (r.left + r.width / 2)),
                         Math.round(e.clientY - (r.top + r.height / 2))]);
        });
        </script>)"));
    b.click("#go");
    EXPECT_EQ(b.evaluate("clicks"), json::parse("[[true, 0, 0, 0]]"));
    // The button is in view by now, so this click covers the case where nothing needs scrolling.
    b.click("#go");
    EXPECT_EQ(b.evaluate("clicks.length"), 2);
    EXPECT_THROW(b.click("#no-such-button"), std::runtime_error);
}

TEST(Chromium, PressesAndDragsARangeInput) {
    Browser b;
    b.open(dataUrl(R"(<input type=range id=r min=0 max=100 value=0
        style="position: absolute; left: 50px; top: 100px; width: 400px; margin: 0"><script>
        window.inputs = 0; window.changes = 0; window.held = [];
        addEventListener('mousemove', e => held.push(e.buttons));
        r.addEventListener('input', () => inputs++);
        r.addEventListener('change', () => changes++);
        </script>)"));
    // The fields of a DOMRect are accessors inherited from its prototype, not properties of its
    // own, so the expression copies them into a plain object that can be returned as JSON.
    json box = b.evaluate(
        "(({left, top, width, height}) => ({left, top, width, height}))"
        "(r.getBoundingClientRect())");
    double left = box["left"], width = box["width"];
    double y = box["top"].get<double>() + box["height"].get<double>() / 2;
    // Pressed three quarters along, the thumb jumps there.
    b.mouseDown(left + 0.75 * width, y);
    int pressed = b.evaluate("Number(r.value)");
    // The bounds are wide because the thumb's own width shifts the value a little from the 75 that
    // the position alone would give.
    EXPECT_GT(pressed, 60);
    EXPECT_LT(pressed, 90);
    EXPECT_GE(b.evaluate("inputs"), 1);
    // While the button is held a range input reports only input events; its change event comes
    // with the release.
    EXPECT_EQ(b.evaluate("changes"), 0);
    // Dragged past the right end: the most; released, the change.
    b.mouseMove(left + width + 50, y);
    // The input spans 50 to 450, so the pointer is now at 500, outside the element but inside the
    // viewport. The drag goes on there, and the value stops at the maximum.
    EXPECT_EQ(b.evaluate("Number(r.value)"), 100);
    b.mouseUp(left + width + 50, y);
    EXPECT_EQ(b.evaluate("changes"), 1);
    // A move with the button up drags nothing; the page sees the button
    // held in the drag's move, and not in this one.
    b.mouseMove(left, y);
    EXPECT_EQ(b.evaluate("Number(r.value)"), 100);
    // buttons has bit 1 set while the left button is held. The exact match also requires that the
    // press and the release so far brought no mousemove of their own.
    EXPECT_EQ(b.evaluate("held"), json::array({1, 0}));
    b.mouseDown(left + 0.25 * width, y);
    b.mouseUp(left + 0.25 * width, y);
    int quarter = b.evaluate("Number(r.value)");
    EXPECT_GT(quarter, 10);
    EXPECT_LT(quarter, 40);
    EXPECT_EQ(b.evaluate("changes"), 2);
}

TEST(Chromium, ReportsThePagesErrorsAndExceptionsAsProblems) {
    TempFolder folder;
    const fs::path page = folder.path() / "faulty.html";
    // Four faults are planted: an image that does not exist, a console.error, a throw in a timer
    // and an unhandled rejection. The timer that sets done is due 20 ms later than the throwing
    // one, so the throw has happened by the time waitFor returns.
    test_support::writeFile(page, R"(<img src="missing.png"><script>
        console.log('all', 'fine', 1);
        console.error('bad', 42);
        setTimeout(() => { throw new Error('boom in a timer'); });
        Promise.reject(new Error('nobody caught this'));
        setTimeout(() => { window.done = true; }, 20);
        </script>)");
    Browser b;
    b.open(fileUrl(page));
    ASSERT_TRUE(b.waitFor("window.done"));
    std::vector<std::string> problems = b.problems();
    // problems is captured by reference, so after the list is fetched again below the same lambda
    // searches the new one.
    auto has = [&](const std::string& start, const std::string& part) {
        return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
            return p.compare(0, start.size(), start) == 0 && contains(p, part);
        });
    };
    EXPECT_TRUE(has("console.error: ", "bad 42"));
    EXPECT_TRUE(has("uncaught: ", "boom in a timer"));
    EXPECT_TRUE(has("uncaught: ", "nobody caught this"));
    EXPECT_TRUE(has("log: ", "missing.png"));
    // The exact count shows that console.log is no problem and that no fault is reported twice.
    EXPECT_EQ(problems.size(), 4u) << testing::PrintToString(problems);
    // Reported after the last call's answer, in a timer due when problems()
    // is called.
    b.evaluate("setTimeout(() => { throw new Error('thrown after the call'); }); 0");
    problems = b.problems();
    EXPECT_TRUE(has("uncaught: ", "thrown after the call"));
    std::vector<std::string> console = b.console();
    EXPECT_NE(std::find(console.begin(), console.end(), "log: all fine 1"), console.end());
    // A console.error is in both lists under different prefixes: "error: bad 42" here and
    // "console.error: bad 42" in problems().
    EXPECT_NE(std::find(console.begin(), console.end(), "error: bad 42"), console.end());

    // A clean page has none, and an exception of evaluate's is its caller's.
    Browser clean;
    clean.open(dataUrl("<script>console.log('hello')</script>"));
    EXPECT_THROW(clean.evaluate("throw new Error('the caller sees this')"), ScriptError);
    EXPECT_EQ(clean.problems(), std::vector<std::string>{});
    EXPECT_EQ(clean.console(), std::vector<std::string>{"log: hello"});
}

TEST(Chromium, APageThatCrashesOrClosesIsAProblemAndEndsTheCallsAboutIt) {
    auto expectGone = [](Browser& b, const std::string& problem) {
        try {
            // This condition never holds, so the wait ends either by the exception that is wanted
            // or, with the page still there, at the default deadline of 20 s, which is the failure
            // on the next line.
            b.waitFor("false");
            ADD_FAILURE() << "the page is still there, not: " << problem;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(contains(e.what(), problem)) << e.what();
        }
        // Unlike evaluate(), problems() must still answer once the page is gone, and with the
        // reason as its only entry.
        EXPECT_EQ(b.problems(), std::vector<std::string>{problem});
        EXPECT_THROW(b.evaluate("1"), std::runtime_error);
    };
    {
        Browser b;
        EXPECT_THROW(b.open("chrome://crash"), std::runtime_error);
        expectGone(b, "the page crashed");
    }
    {
        Browser b;
        // Closing from a timer lets evaluate() get its answer first, so the loss of the page is
        // met by the waitFor in expectGone and not here.
        b.evaluate("setTimeout(() => window.close()); 0");
        expectGone(b, "the page was closed");
    }
}

TEST(Chromium, EvaluateThrowsThePagesExceptionWithItsText) {
    Browser b;
    struct Case {
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {"throw new Error('no such thing')", "Error: no such thing"},
        {"Promise.reject(new Error('rejected later'))", "Error: rejected later"},
        {"notAName.x", "notAName is not defined"},
        {"throw 'a bare string'", "a bare string"},
        {"(", "SyntaxError"},
    };
    for (const Case& c : cases) {
        // Only ScriptError is caught, so an exception of another type fails the test even if its
        // text would match.
        try {
            b.evaluate(c.expression);
            ADD_FAILURE() << c.expression << " did not throw";
        } catch (const ScriptError& e) {
            EXPECT_TRUE(contains(e.what(), c.text)) << c.expression << ": " << e.what();
        }
    }
}

TEST(Chromium, WaitsForAConditionUntilItHoldsOrTheDeadlinePasses) {
    Browser b;
    b.open(dataUrl("<script>setTimeout(() => { window.ready = 'yes'; }, 100);</script>"));
    // The trailing // would swallow whatever followed the condition on its line, so this passes
    // only if nothing that the evaluation needs is put there.
    EXPECT_TRUE(b.waitFor("window.ready === 'yes' // a comment at the end"));
    EXPECT_TRUE(b.waitFor("Promise.resolve(1)"));
    EXPECT_FALSE(b.waitFor("window.ready === 'no'", 100ms));
    // A promise object is itself truthy, so false here shows that the resolved value 0 is what
    // gets tested.
    EXPECT_FALSE(b.waitFor("Promise.resolve(0)", 100ms));
    EXPECT_THROW(b.waitFor("notAName"), ScriptError);
}

TEST(Chromium, ScreenshotIsAPngOfTheAskedSize) {
    TempFolder folder;
    Browser b;
    b.open(dataUrl("<body style='background: teal'><h1>Shot</h1></body>"));
    EXPECT_EQ(b.evaluate("innerWidth + 'x' + innerHeight"), "800x600");
    struct Case {
        const char* file;
        int width;
        int height;
    };
    // One size is smaller than the initial 800 x 600 viewport and one is larger, and the first
    // file's name has a space and a letter outside ASCII.
    for (const Case& c : {Case{"shot \xC3\xBC.png", 321, 123}, Case{"wide.png", 1100, 720}}) {
        const fs::path path = folder.path() / c.file;
        b.screenshot(path.string(), c.width, c.height);
        const std::string png = test_support::readFile(path);
        std::vector<std::string> chunks = pngChunks(png);
        // This has to stop the test: front() and back() are undefined on an empty list, and
        // number() below reads up to offset 23 unchecked.
        ASSERT_GE(chunks.size(), 3u) << path << " is no whole PNG file";
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_NE(std::find(chunks.begin(), chunks.end(), "IDAT"), chunks.end());
        EXPECT_EQ(chunks.back(), "IEND");
        auto number = [&](std::size_t at) {
            // Each byte goes through unsigned char so that one above 127 is not sign-extended into
            // the higher bytes.
            return (static_cast<unsigned char>(png[at]) << 24) |
                   (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) |
                   static_cast<unsigned char>(png[at + 3]);
        };
        // The signature takes 8 bytes and the first chunk's length and type 8 more, so the IHDR
        // data starts at 16: the width in 16 to 19, the height in 20 to 23.
        EXPECT_EQ(number(16), c.width) << c.file;
        EXPECT_EQ(number(20), c.height) << c.file;
        EXPECT_EQ(b.evaluate("innerWidth + 'x' + innerHeight"),
                  std::to_string(c.width) + "x" + std::to_string(c.height));
    }
    EXPECT_THROW(b.screenshot((folder.path() / "no folder" / "shot.png").string(), 100, 100),
                 std::runtime_error);
}

TEST(Chromium, LeavesNoProcessAndNoFolderBehindWhenATestFails) {
    // A browser that leaves a process in its group that does not end with
    // it, and another outside it, in a session of its own as the crash
    // handler is, that names the profile folder.
    TempFolder tmp;
    const fs::path leaving = tmp.path() / "leaving browser";
    const char* chosen = std::getenv("CHROMIUM");
    std::string real = chosen && *chosen ? chosen : "chromium";
    // The path goes between single quotes in the script, where a quote has to be written as '\'':
    // a'b becomes a'\''b. Stepping 4 on passes the inserted text, whose own quotes would otherwise
    // be replaced again without end.
    for (std::size_t at = 0; (at = real.find('\'', at)) != real.npos; at += 4)
        real.replace(at, 1, "'\\''");
    // The sleep stays in the script's process group but does not name the folder; the tail leaves
    // the group through setsid but names the folder through HOME. With exec the browser takes over
    // the shell's process, so the id that was started is the browser's own.
    test_support::writeFile(
        leaving,
        "#!/bin/sh\nsleep 600 &\nsetsid tail -f \"$HOME/output.txt\" >/dev/null &\nexec '" + real +
            "' \"$@\"\n");
    fs::permissions(leaving, fs::perms::owner_all);
    struct Case {
        std::optional<std::string> browser;
        std::vector<std::string> left;
    };
    const Case cases[] = {{std::nullopt, {}}, {leaving.string(), {"sleep 600", "tail -f"}}};
    for (const Case& c : cases) {
        std::optional<ScopedVariable> browser;
        if (c.browser) browser.emplace("CHROMIUM", *c.browser);
        // Declared outside the try block because they are checked after the Browser is gone. The
        // ids have to be collected while it runs, since an ended process can no longer be found by
        // its group or command line.
        pid_t pid = -1;
        std::string folder;
        std::vector<pid_t> processes;
        try {
            Browser b;
            b.open(dataUrl("<p>a page, so that a renderer runs</p>"));
            pid = b.pid();
            folder = b.folder();
            // Those of its group, and those outside it that name its folder.
            processes = processesNaming(folder);
            // A process can be in the group and name the folder as well, so one already found is
            // not added again.
            for (pid_t p : groupOf(pid))
                if (std::find(processes.begin(), processes.end(), p) == processes.end())
                    processes.push_back(p);
            // The browser, a renderer, and more.
            ASSERT_GE(processes.size(), 3u);
            ASSERT_NE(std::find(processes.begin(), processes.end(), pid), processes.end());
            for (const std::string& left : c.left)
                ASSERT_TRUE(std::any_of(processes.begin(), processes.end(), [&](pid_t p) {
                    return commandOf(p).compare(0, left.size(), left) == 0;
                })) << left;
            ASSERT_TRUE(fs::is_directory(folder));
            // Leaving by an exception is the case under test: unwinding runs the destructor before
            // the handler is entered, so everything must be gone by the checks below.
            throw std::runtime_error("what a failing test throws");
        } catch (const std::runtime_error&) {
        }
        errno = 0;
        // Signal 0 is not delivered and only asks whether the process exists. A zombie still does,
        // so ESRCH shows that the browser was waited for as well as ended.
        EXPECT_EQ(kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        // These need not be children of the test, so whoever inherits them may not have collected
        // them yet; running() therefore counts a zombie as ended.
        for (pid_t p : processes) EXPECT_FALSE(running(p)) << p << " " << commandOf(p);
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

TEST(Chromium, SaysWhyTheBrowserCannotStartAndLeavesNothingBehind) {
    TempFolder tmp;
    const fs::path own = tmp.path() / "own";
    fs::create_directory(own);
    // The profile folder is created under TMPDIR. The scripts are kept beside this folder and not
    // in it, so anything found in it afterwards was left by the browser's start.
    ScopedVariable tmpdir("TMPDIR", own.string());
    const fs::path failing = tmp.path() / "no display";
    test_support::writeFile(failing, "#!/bin/sh\necho 'no display for this browser' >&2\nexit 3\n");
    fs::permissions(failing, fs::perms::owner_all);
    struct Case {
        std::string browser;
        const char* says;
    };
    // The first path does not exist, so there is nothing to run. The second does run, but writes
    // its reason to stderr and exits, and that output has to reach the exception's message.
    const Case cases[] = {
        {(tmp.path() / "no such browser").string(), "cannot start"},
        {failing.string(), "no display for this browser"},
    };
    for (const Case& c : cases) {
        ScopedVariable chromium("CHROMIUM", c.browser);
        try {
            Browser b;
            ADD_FAILURE() << c.browser << " started";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(contains(e.what(), c.says)) << e.what();
            EXPECT_TRUE(contains(e.what(), c.browser) || contains(e.what(), "ended")) << e.what();
        }
        // A constructor that throws gets no destructor call for its object, so an empty folder
        // here shows that the failed start itself removed the profile.
        EXPECT_TRUE(fs::is_empty(own)) << c.browser;
    }
}

}  // namespace
}  // namespace browser
