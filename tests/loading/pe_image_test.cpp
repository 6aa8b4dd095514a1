// The PE reader (loading/pe_image.h) on images built here byte by byte: the
// edition and kind of file it reads, and the import table's names.
#include "loading/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ats::loading::importedDlls;
using ats::loading::peHeader;

struct Image {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x400, 0);
    void u16(std::size_t at, unsigned v) {
        bytes[at] = static_cast<unsigned char>(v);
        bytes[at + 1] = static_cast<unsigned char>(v >> 8);
    }
    void u32(std::size_t at, std::uint32_t v) {
        u16(at, v & 0xffff);
        u16(at + 2, v >> 16);
    }
    void text(std::size_t at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) bytes[at + i] = static_cast<unsigned char>(s[i]);
    }
};

constexpr std::size_t peAt = 0x80;

// A DLL (or a program) for `machine`, with one section whose raw data at file
// offset 0x200 is mapped at 0x1000 and holds an import table of `imports`.
Image image(unsigned machine, bool library, const std::vector<std::string>& imports) {
    Image im;
    im.text(0, "MZ");
    im.u32(60, peAt);
    im.text(peAt, std::string("PE\0\0", 4));
    im.u16(peAt + 4, machine);
    im.u16(peAt + 6, 1);  // sections
    const bool wide = machine == ats::loading::machineAmd64;
    const unsigned optionalSize = wide ? 240 : 224;
    im.u16(peAt + 20, optionalSize);
    im.u16(peAt + 22, library ? 0x2002 : 0x0002);
    const std::size_t optional = peAt + 24;
    im.u16(optional, wide ? 0x20b : 0x10b);
    const std::size_t directories = optional + (wide ? 112 : 96);
    im.u32(directories + 8, imports.empty() ? 0 : 0x1000);  // the import directory
    const std::size_t section = optional + optionalSize;
    im.u32(section + 12, 0x1000);  // its address
    im.u32(section + 16, 0x200);   // its raw size
    im.u32(section + 20, 0x200);   // its file offset
    // The descriptors, then a null one, then the names.
    std::size_t name = 0x200 + 20 * (imports.size() + 1);
    for (std::size_t k = 0; k < imports.size(); ++k) {
        im.u32(0x200 + 20 * k + 12, static_cast<std::uint32_t>(0x1000 + name - 0x200));
        im.text(name, imports[k]);
        name += imports[k].size() + 1;
    }
    return im;
}

struct HeaderCase {
    const char* what;
    Image im;
    bool executable, pe;
    unsigned machine;
    bool library;
};

TEST(PeImage, ReadsTheEditionAndKindOfFileFromItsHeader) {
    Image noMz = image(0x014c, true, {});
    noMz.bytes[0] = 'X';
    Image noPe = image(0x014c, true, {});
    noPe.bytes[peAt + 1] = 'X';
    Image cut = image(0x8664, true, {});
    cut.bytes.resize(peAt + 10);
    const HeaderCase cases[] = {
        {"a 32-bit DLL", image(0x014c, true, {}), true, true, 0x014c, true},
        {"a 64-bit DLL", image(0x8664, true, {}), true, true, 0x8664, true},
        {"a 32-bit program", image(0x014c, false, {}), true, true, 0x014c, false},
        {"an ARM64 DLL", image(0xaa64, true, {}), true, true, 0xaa64, true},
        {"no MZ", noMz, false, false, 0, false},
        {"no PE signature", noPe, true, false, 0, false},
        {"cut short in the PE header", cut, true, false, 0, false},
        {"empty", Image{{}}, false, false, 0, false},
    };
    for (const HeaderCase& c : cases) {
        const ats::loading::PeHeader h = peHeader(c.im.bytes.data(), c.im.bytes.size());
        EXPECT_EQ(h.executable, c.executable) << c.what;
        EXPECT_EQ(h.pe, c.pe) << c.what;
        EXPECT_EQ(h.machine, c.machine) << c.what;
        EXPECT_EQ(h.library, c.library) << c.what;
    }
}

TEST(PeImage, ListsTheImportedDllsInTheTablesOrderForEitherEdition) {
    const std::vector<std::string> names = {"KERNEL32.dll", "vcruntime140.dll", "msvcrt.dll"};
    for (const unsigned machine : {0x014cu, 0x8664u}) {
        const Image im = image(machine, true, names);
        EXPECT_EQ(importedDlls(im.bytes.data(), im.bytes.size()), names) << machine;
    }
    const Image none = image(0x014c, true, {});
    EXPECT_TRUE(importedDlls(none.bytes.data(), none.bytes.size()).empty());
}

TEST(PeImage, ReadsNoImportsPastTheEndOfAFileCutShort) {
    const Image im = image(0x014c, true, {"KERNEL32.dll", "USER32.dll"});
    // The bytes given end inside the first descriptor; the whole table lies
    // in memory past them, which must not be read.
    EXPECT_TRUE(importedDlls(im.bytes.data(), 0x200 + 10).empty());
    EXPECT_EQ(importedDlls(im.bytes.data(), im.bytes.size()).size(), 2u);
}

}  // namespace
