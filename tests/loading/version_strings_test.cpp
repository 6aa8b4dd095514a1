// The version strings that the PE reader (loading/pe_image.h) reads from a
// file's version resource: on images built here byte by byte, laid out as the
// resource compiler lays them out or broken on purpose, and on the project's
// own DLLs of both editions, whole, cut at every length and corrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loading/pe_image.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ATS_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define ATS_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define ATS_POISON(at, bytes) ((void)(at), (void)(bytes))
#define ATS_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace {

using ats::loading::readVersionStrings;
using ats::loading::VersionStrings;
using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::size_t at, unsigned v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

// A block of a version resource as the resource compiler lays it out: its
// length, its value's length and type, its key, its value and its children,
// each of those on a 32-bit boundary from the block's start.
Bytes block(const std::u16string& key, const Bytes& value, unsigned valueLength, unsigned type,
            const std::vector<Bytes>& children = {}) {
    Bytes b(6, 0);
    for (const char16_t c : key) put16(b, b.size(), c);
    put16(b, b.size(), 0);
    b.resize((b.size() + 3) & ~std::size_t{3});
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        b.resize((b.size() + 3) & ~std::size_t{3});
        b.insert(b.end(), child.begin(), child.end());
    }
    put16(b, 0, static_cast<unsigned>(b.size()));
    put16(b, 2, valueLength);
    put16(b, 4, type);
    return b;
}

// A String of a string table: its value in UTF-16 with its 0, its length in
// code units.
Bytes text(const std::u16string& key, const std::u16string& value) {
    Bytes v;
    for (const char16_t c : value) put16(v, v.size(), c);
    put16(v, v.size(), 0);
    return block(key, v, static_cast<unsigned>(value.size() + 1), 1);
}

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;

// VS_VERSION_INFO with its fixed part, the StringFileInfo of one string
// table of `strings`, and a VarFileInfo after it.
Bytes versionResource(const Strings& strings) {
    Bytes fixed(52, 0);
    put32(fixed, 0, 0xfeef04bd);
    put32(fixed, 4, 0x00010000);
    std::vector<Bytes> entries;
    for (const auto& [key, value] : strings) entries.push_back(text(key, value));
    Bytes translation;
    put16(translation, 0, 0x409);
    put16(translation, 2, 1200);
    return block(u"VS_VERSION_INFO", fixed, 52, 0,
                 {block(u"StringFileInfo", {}, 0, 1, {block(u"040904b0", {}, 0, 1, entries)}),
                  block(u"VarFileInfo", {}, 0, 1, {block(u"Translation", translation, 4, 0)})});
}

const Strings projectStrings = {
    {u"FileDescription", u"ATS plug-in (32-bit)"},
    {u"FileVersion", u"1.0.0"},
    {u"InternalName", u"ats.dll"},
    {u"OriginalFilename", u"ats.dll"},
    {u"ProductName", u"ATS plug-in"},
    {u"ProductVersion", u"1.0.0"},
};

constexpr std::size_t peAt = 0x80;
constexpr std::size_t sectionAt = 0x200;  // the section's raw data in the file
constexpr std::uint32_t sectionVa = 0x1000;
constexpr std::size_t versionAt = 0x100;  // the version resource, from the section's start

// A DLL for `machine` with one section, at file offset 0x200 and address
// 0x1000, that holds a resource directory of one type, `type` (RT_VERSION,
// 16), of one name and one language, whose data is `resource` at `at` bytes
// into the section. The root directory (room for four entries), the name's
// directory, the language's and the data entry lie at 0, 0x30, 0x48 and 0x60
// in the section.
struct Image {
    Bytes bytes;
    std::size_t directories = 0;  // the optional header's data directories
};
Image image(unsigned machine, const Bytes& resource, std::uint32_t type = 16,
            std::size_t at = versionAt) {
    Image im;
    Bytes& b = im.bytes;
    b.assign(sectionAt + at + resource.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, peAt);
    b[peAt] = 'P';
    b[peAt + 1] = 'E';
    put16(b, peAt + 4, machine);
    put16(b, peAt + 6, 1);  // sections
    const bool wide = machine == ats::loading::machineAmd64;
    const unsigned optionalSize = wide ? 240 : 224;
    put16(b, peAt + 20, optionalSize);
    put16(b, peAt + 22, 0x2002);
    const std::size_t optional = peAt + 24;
    put16(b, optional, wide ? 0x20b : 0x10b);
    put32(b, optional + (wide ? 108 : 92), 16);  // data directories
    im.directories = optional + (wide ? 112 : 96);
    put32(b, im.directories + 16, sectionVa);  // the resource directory
    put32(b, im.directories + 20, static_cast<std::uint32_t>(at + resource.size()));
    const std::size_t section = optional + optionalSize;
    put32(b, section + 12, sectionVa);
    put32(b, section + 16, static_cast<std::uint32_t>(b.size() - sectionAt));
    put32(b, section + 20, sectionAt);
    // The three directories of one numbered entry each, then the data entry.
    const std::size_t r = sectionAt;
    put16(b, r + 14, 1);
    put32(b, r + 16, type);
    put32(b, r + 20, 0x80000030);
    put16(b, r + 0x30 + 14, 1);
    put32(b, r + 0x30 + 16, 1);
    put32(b, r + 0x30 + 20, 0x80000048);
    put16(b, r + 0x48 + 14, 1);
    put32(b, r + 0x48 + 16, 0x409);
    put32(b, r + 0x48 + 20, 0x60);
    put32(b, r + 0x60, static_cast<std::uint32_t>(sectionVa + at));
    put32(b, r + 0x60 + 4, static_cast<std::uint32_t>(resource.size()));
    std::copy(resource.begin(), resource.end(),
              b.begin() + static_cast<std::ptrdiff_t>(sectionAt + at));
    return im;
}

std::optional<VersionStrings> read(const Bytes& b) {
    return readVersionStrings(b.data(), b.size());
}

void expectProjectStrings(const std::optional<VersionStrings>& s, const std::string& what) {
    ASSERT_TRUE(s.has_value()) << what;
    EXPECT_EQ(s->productName, "ATS plug-in") << what;
    EXPECT_EQ(s->internalName, "ats.dll") << what;
    EXPECT_EQ(s->originalFilename, "ats.dll") << what;
    EXPECT_EQ(s->fileDescription, "ATS plug-in (32-bit)") << what;
    EXPECT_EQ(s->fileVersion, "1.0.0") << what;
    EXPECT_EQ(s->productVersion, "1.0.0") << what;
}

TEST(VersionStrings, ReadsTheStringTableOfEitherEdition) {
    for (const unsigned machine : {0x014cu, 0x8664u}) {
        expectProjectStrings(read(image(machine, versionResource(projectStrings)).bytes),
                             "machine " + std::to_string(machine));
    }
}

TEST(VersionStrings, AlignsEachPartFromTheStartOfTheResourceNotOfTheFile) {
    // The resource 2 bytes past a 32-bit boundary of the file: its parts are
    // still on 32-bit boundaries from its own start.
    expectProjectStrings(read(image(0x014c, versionResource(projectStrings), 16, 0x102).bytes),
                         "at an odd half-word");
    // Keys of every length modulo 4 bytes, each value padded accordingly.
    const Strings keys = {{u"A", u"1"},       {u"Ab", u"12"},         {u"Abc", u"123"},
                          {u"Abcd", u"1234"}, {u"ProductName", u"x"}, {u"FileVersion", u"2.3.4"}};
    const std::optional<VersionStrings> s = read(image(0x014c, versionResource(keys)).bytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->productName, "x");
    EXPECT_EQ(s->fileVersion, "2.3.4");
}

TEST(VersionStrings, ReadsAStringTheTableLacksAsEmptyAndTheFirstOfOneGivenTwice) {
    const std::optional<VersionStrings> s =
        read(image(0x014c, versionResource({{u"ProductName", u"first"},
                                            {u"Comments", u"c"},
                                            {u"productname", u"second"},
                                            {u"FILEVERSION", u"9"}}))
                 .bytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->productName, "first");
    EXPECT_EQ(s->fileVersion, "9");
    EXPECT_EQ(s->internalName, "");
    EXPECT_EQ(s->originalFilename, "");
    EXPECT_EQ(s->fileDescription, "");
}

TEST(VersionStrings, ConvertsTheValuesToUtf8AndABrokenSurrogateToTheReplacementCharacter) {
    std::u16string broken = u"a";
    broken += static_cast<char16_t>(0xd800);  // a high surrogate, then no low one
    broken += u"b";
    broken += static_cast<char16_t>(0xdc00);  // a low surrogate alone
    broken += static_cast<char16_t>(0xdbff);  // a high one at the end
    const std::optional<VersionStrings> s =
        read(image(0x8664, versionResource({{u"ProductName", u"Zugsicherung \u00e4\u20ac"},
                                            {u"FileDescription", u"\U0001F686 train"},
                                            {u"InternalName", broken}}))
                 .bytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->productName, "Zugsicherung \xc3\xa4\xe2\x82\xac");
    EXPECT_EQ(s->fileDescription, "\xf0\x9f\x9a\x86 train");
    EXPECT_EQ(s->internalName,
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(VersionStrings, FindsTheVersionTypeAmongOthersAndNoneWhereThereIsNoVersionResource) {
    EXPECT_FALSE(read(image(0x014c, versionResource(projectStrings), 24).bytes).has_value())
        << "a manifest, no version resource";
    // A named type and another numbered one before RT_VERSION: the named
    // one's name word (a string's offset, high bit set) is never a number.
    Image im = image(0x014c, versionResource(projectStrings));
    Bytes& b = im.bytes;
    const std::size_t r = sectionAt;
    put16(b, r + 12, 1);  // one named entry
    put16(b, r + 14, 2);  // and two numbered
    put32(b, r + 16, 0x80000010);
    put32(b, r + 20, 0x80000000);  // a directory that is the root itself
    put32(b, r + 24, 3);
    put32(b, r + 28, 0x80000000);
    put32(b, r + 32, 16);
    put32(b, r + 36, 0x80000030);
    expectProjectStrings(read(b), "after a named and a numbered type");

    Image noDirectory = image(0x014c, versionResource(projectStrings));
    put32(noDirectory.bytes, noDirectory.directories + 16, 0);
    EXPECT_FALSE(read(noDirectory.bytes).has_value()) << "no resource directory";
    Image twoDirectories = image(0x014c, versionResource(projectStrings));
    put32(twoDirectories.bytes, peAt + 24 + 92, 2);
    EXPECT_FALSE(read(twoDirectories.bytes).has_value()) << "only two data directories";
    Image unmapped = image(0x014c, versionResource(projectStrings));
    put32(unmapped.bytes, unmapped.directories + 16, 0x9000);
    EXPECT_FALSE(read(unmapped.bytes).has_value()) << "a directory no section holds";
}

TEST(VersionStrings, ReadsNoneFromAVersionResourceWithoutAStringTable) {
    Bytes fixed(52, 0);
    const Bytes onlyFixed = block(u"VS_VERSION_INFO", fixed, 52, 0);
    EXPECT_FALSE(read(image(0x014c, onlyFixed).bytes).has_value());
    const Bytes noTable =
        block(u"VS_VERSION_INFO", fixed, 52, 0, {block(u"StringFileInfo", {}, 0, 1)});
    EXPECT_FALSE(read(image(0x014c, noTable).bytes).has_value());
    Bytes otherKey = versionResource(projectStrings);
    otherKey[6] = 'X';  // XS_VERSION_INFO
    EXPECT_FALSE(read(image(0x014c, otherKey).bytes).has_value());
}

TEST(VersionStrings, EndsTheWalkOfACircularOrHugeDirectory) {
    // The version type's directory is the root: its first entry leads back
    // there, and the third level is a directory again, not data.
    Image circular = image(0x014c, versionResource(projectStrings));
    put32(circular.bytes, sectionAt + 20, 0x80000000);
    EXPECT_FALSE(read(circular.bytes).has_value());
    // The name's directory naming itself.
    Image self = image(0x014c, versionResource(projectStrings));
    put32(self.bytes, sectionAt + 0x30 + 20, 0x80000030);
    EXPECT_FALSE(read(self.bytes).has_value());
    // A root of 131070 entries, far more than the file holds, none of them
    // RT_VERSION.
    Image huge = image(0x014c, versionResource(projectStrings));
    put16(huge.bytes, sectionAt + 12, 0xffff);
    put16(huge.bytes, sectionAt + 14, 0xffff);
    EXPECT_FALSE(read(huge.bytes).has_value());
}

TEST(VersionStrings, ReadsNoneFromBlocksOfBrokenLengths) {
    const Bytes good = versionResource(projectStrings);
    const std::size_t fileInfo = 0x5c;  // after the fixed part
    ASSERT_EQ(good[fileInfo + 6], 'S');
    Bytes zero = good;
    put16(zero, fileInfo, 0);  // StringFileInfo of no length
    EXPECT_FALSE(read(image(0x014c, zero).bytes).has_value());
    Bytes longer = good;
    put16(longer, 0, 0xffff);  // longer than the resource: read as far as it goes
    expectProjectStrings(read(image(0x014c, longer).bytes), "a length past the resource's end");
    Bytes unended = good;
    put16(unended, 0, 20);  // ends inside its own key
    EXPECT_FALSE(read(image(0x014c, unended).bytes).has_value());
    Image bigger = image(0x014c, good);
    put32(bigger.bytes, sectionAt + 0x60 + 4, static_cast<std::uint32_t>(good.size() + 1));
    EXPECT_FALSE(read(bigger.bytes).has_value()) << "data past the file's end";
}

// The project's own DLLs, from the Windows builds.

// The file's bytes, in a buffer of exactly their size.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) return {};
    return bytes;
}

// The file offset of the resource directory, 0 when there is none.
std::size_t resourceOffset(const Bytes& b) {
    using namespace ats::loading::pe_detail;
    const std::size_t pe = u32(b.data(), b.size(), 60);
    const bool wide = u16(b.data(), b.size(), pe + 24) == 0x20b;
    const std::uint32_t rva = u32(b.data(), b.size(), pe + 24 + (wide ? 112 : 96) + 16);
    return fileOffset(b.data(), b.size(), pe, rva);
}

// The DLL's bytes; the test is skipped when a build that does not make the
// Windows builds first finds none.
#define ATS_DLL_BYTES(var, path)                                                        \
    const Bytes var = fileBytes(path);                                                  \
    if (var.empty()) {                                                                  \
        if (windowsBuildsMade) FAIL() << "no " << (path);                               \
        GTEST_SKIP() << "no " << (path) << ": build the win32 and win64 presets first"; \
    }

#ifdef ATS_TEST_WINDOWS_BUILDS_MADE
constexpr bool windowsBuildsMade = true;
#else
constexpr bool windowsBuildsMade = false;
#endif

struct Module {
    std::string path;
    std::string name;
    std::string description;
};

const std::vector<Module> modules = {
    {ATS_TEST_WIN32_DIR "/ats.dll", "ats.dll", "ATS plug-in (32-bit)"},
    {ATS_TEST_WIN64_DIR "/ats64.dll", "ats64.dll", "ATS plug-in (64-bit)"},
    {ATS_TEST_WIN32_DIR "/ats_recorder.dll", "ats_recorder.dll",
     "ATS plug-in call recorder (32-bit)"},
    {ATS_TEST_WIN64_DIR "/ats64_recorder.dll", "ats64_recorder.dll",
     "ATS plug-in call recorder (64-bit)"},
    {ATS_TEST_WIN32_DIR "/simhost.exe", "simhost.exe", "ATS plug-in test bench (32-bit plug-ins)"},
    {ATS_TEST_WIN64_DIR "/simhost64.exe", "simhost64.exe",
     "ATS plug-in test bench (64-bit plug-ins)"},
};

TEST(VersionStrings, ReadsTheProjectsOwnModules) {
    for (const Module& m : modules) {
        ATS_DLL_BYTES(bytes, m.path);
        const std::optional<VersionStrings> s = read(bytes);
        ASSERT_TRUE(s.has_value()) << m.path;
        EXPECT_EQ(s->productName, ATS_TEST_PRODUCT_NAME) << m.path;
        EXPECT_EQ(s->internalName, m.name) << m.path;
        EXPECT_EQ(s->originalFilename, m.name) << m.path;
        EXPECT_EQ(s->fileDescription, m.description) << m.path;
        EXPECT_EQ(s->fileVersion, ATS_TEST_VERSION) << m.path;
        EXPECT_EQ(s->productVersion, ATS_TEST_VERSION) << m.path;
    }
}

TEST(VersionStrings, ReadsNoneFromADllWithoutAVersionResource) {
    for (const char* path : {ATS_TEST_WIN32_DIR "/faulty/fault_crash.dll",
                             ATS_TEST_WIN64_DIR "/faulty/fault_crash.dll"}) {
        ATS_DLL_BYTES(bytes, path);
        ASSERT_TRUE(ats::loading::peHeader(bytes.data(), bytes.size()).library) << path;
        EXPECT_FALSE(read(bytes).has_value()) << path;
    }
}

bool same(const VersionStrings& a, const VersionStrings& b) {
    return a.productName == b.productName && a.internalName == b.internalName &&
           a.originalFilename == b.originalFilename && a.fileDescription == b.fileDescription &&
           a.fileVersion == b.fileVersion && a.productVersion == b.productVersion;
}

// Every length the file can be cut to, longest first, the bytes past the cut
// made unreadable (under AddressSanitizer) before each read: the whole
// file's strings down to a cut inside the resource section, none below it.
TEST(VersionStrings, ReadsAFileCutAtEveryLengthAsNothingOrTheSameStrings) {
    for (const char* path : {ATS_TEST_WIN32_DIR "/ats.dll", ATS_TEST_WIN64_DIR "/ats64.dll"}) {
        ATS_DLL_BYTES(bytes, path);
        const std::optional<VersionStrings> whole = read(bytes);
        ASSERT_TRUE(whole.has_value()) << path;
        std::size_t shortest = bytes.size();  // the shortest cut that reads them
        std::size_t readBelow = 0;            // cuts that read after a longer one did not
        for (std::size_t n = bytes.size(); n-- > 0;) {
            ATS_POISON(bytes.data() + n, 1);
            const std::optional<VersionStrings> s = readVersionStrings(bytes.data(), n);
            if (!s) continue;
            EXPECT_TRUE(same(*s, *whole)) << path << " cut to " << n;
            if (shortest != n + 1) ++readBelow;
            shortest = n;
        }
        ATS_UNPOISON(bytes.data(), bytes.size());
        EXPECT_EQ(readBelow, 0u) << path;
        EXPECT_GT(shortest, resourceOffset(bytes)) << path;
        EXPECT_GT(resourceOffset(bytes), 0u) << path;
    }
}

// Each byte of the headers and of the resource section set to 0, 0xff and
// its complement in turn, in a buffer of exactly the file's size: the same
// strings, others or none, never a read past the end.
TEST(VersionStrings, ReadsACorruptedFileWithinItsBytes) {
    for (const char* path : {ATS_TEST_WIN32_DIR "/ats.dll", ATS_TEST_WIN64_DIR "/ats64.dll"}) {
        ATS_DLL_BYTES(file, path);
        const std::optional<VersionStrings> whole = read(file);
        ASSERT_TRUE(whole.has_value()) << path;
        const std::size_t resources = resourceOffset(file);
        ASSERT_GT(resources, 0u) << path;
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < 0x400; ++at) places.push_back(at);
        for (std::size_t at = resources; at < file.size(); ++at) places.push_back(at);
        Bytes bytes = file;
        std::size_t none = 0, others = 0;
        for (const std::size_t at : places) {
            const unsigned char was = bytes[at];
            for (const unsigned char to :
                 {std::uint8_t{0}, std::uint8_t{0xff}, static_cast<std::uint8_t>(~was)}) {
                bytes[at] = to;
                const std::optional<VersionStrings> s = read(bytes);
                if (!s) {
                    ++none;
                } else if (!same(*s, *whole)) {
                    ++others;
                }
            }
            bytes[at] = was;
        }
        // Both kinds of damage were done.
        EXPECT_GT(none, 0u) << path;
        EXPECT_GT(others, 0u) << path;
    }
}

}  // namespace
