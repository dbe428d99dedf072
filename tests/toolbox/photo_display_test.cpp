// The photo members of both builds: which file a key finds, what the picture
// control shows afterwards, the unreadable picture, the older build's fixed
// folder and PhotoWay's hand-over to the capture window.

#include "toolbox/core/photo_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_support.h"
#include "toolbox/core/photo_capture.h"
#include "toolbox/nilva.h"
#include "ui/headless.h"

namespace corwin::qns {
namespace {

namespace fs = std::filesystem;
using test_support::errorOf;
using test_support::TempFolder;

// A 2 x 2 grey JPEG written by the suite's own encoder (qns-jpeg -g).
const std::vector<unsigned char> kJpeg = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x71, 0x4a, 0x50, 0x45, 0x47, 0x20, 0x45, 0x6e, 0x63,
    0x6f, 0x64, 0x65, 0x72, 0x20, 0x43, 0x6c, 0x61, 0x73, 0x73, 0x0d, 0x0a, 0x43, 0x6f, 0x72, 0x76,
    0x61, 0x6e, 0x61, 0x20, 0x6d, 0x75, 0x6c, 0x74, 0x69, 0x6d, 0x65, 0x64, 0x69, 0x61, 0x20, 0x61,
    0x6e, 0x64, 0x20, 0x63, 0x61, 0x70, 0x74, 0x75, 0x72, 0x65, 0x20, 0x6c, 0x69, 0x62, 0x72, 0x61,
    0x72, 0x79, 0x0d, 0x0a, 0x42, 0x61, 0x73, 0x65, 0x6c, 0x69, 0x6e, 0x65, 0x20, 0x44, 0x43, 0x54,
    0x2c, 0x20, 0x48, 0x75, 0x66, 0x66, 0x6d, 0x61, 0x6e, 0x20, 0x74, 0x61, 0x62, 0x6c, 0x65, 0x73,
    0x20, 0x66, 0x69, 0x74, 0x74, 0x65, 0x64, 0x20, 0x74, 0x6f, 0x20, 0x65, 0x61, 0x63, 0x68, 0x20,
    0x70, 0x69, 0x63, 0x74, 0x75, 0x72, 0x65, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x08,
    0x06, 0x06, 0x08, 0x08, 0x07, 0x08, 0x0a, 0x09, 0x08, 0x0a, 0x0c, 0x14, 0x0e, 0x0c, 0x0c, 0x0c,
    0x0c, 0x19, 0x12, 0x13, 0x0f, 0x14, 0x1e, 0x1a, 0x1f, 0x1e, 0x1d, 0x1a, 0x1c, 0x1c, 0x20, 0x24,
    0x2e, 0x28, 0x20, 0x22, 0x2c, 0x23, 0x1c, 0x1c, 0x28, 0x37, 0x29, 0x2c, 0x30, 0x32, 0x34, 0x34,
    0x34, 0x20, 0x27, 0x39, 0x3d, 0x38, 0x32, 0x3c, 0x2e, 0x33, 0x34, 0x32, 0xff, 0xc0, 0x00, 0x0b,
    0x08, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xff,
    0xc4, 0x00, 0x1f, 0x10, 0x00, 0x01, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0x15, 0x25, 0x34, 0x43, 0x52, 0x61,
    0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x54, 0x0a, 0x14, 0x6c, 0x9c, 0x7d,
    0x3e, 0x12, 0xd9, 0xde, 0x06, 0x75, 0x57, 0x13, 0xff, 0xd9};

// Copies the JPEG table into a string for the file helpers.
std::string jpegBytes() {
    return {kJpeg.begin(), kJpeg.end()};
}

// A 2 x 2 24-bit bitmap: file header, info header, two padded rows.
std::string bitmapBytes() {
    // Appends v as the given number of little-endian bytes.
    auto le = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // Each row is 2 pixels of 3 bytes, padded to a multiple of 4, so 8 bytes, and both rows take
    // 16.
    const std::uint32_t pixels = 2 * 8;  // 6 bytes of colour and 2 of padding per row
    std::string b = "BM";
    // File header: total size 14 + 40 + 16 = 70, a reserved zero field, and pixel data starting at
    // offset 54.
    le(b, 14 + 40 + pixels, 4);
    le(b, 0, 4);
    le(b, 14 + 40, 4);
    // Info header: its own size 40, width and height 2, one plane, 24 bits per pixel, no
    // compression, the 16-byte image size, the two resolution fields and zero palette counts.
    le(b, 40, 4);
    le(b, 2, 4);
    le(b, 2, 4);
    le(b, 1, 2);
    le(b, 24, 2);
    le(b, 0, 4);
    le(b, pixels, 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    // Each row holds six colour bytes followed by two zero padding bytes.
    for (int row = 0; row < 2; ++row) b += std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
    return b;
}

// A client window with its picture control Image1, showing an earlier picture.
struct Form {
    std::shared_ptr<ui::headless::HeadlessWindow> window =
        std::make_shared<ui::headless::HeadlessWindow>("frmEmpleado");
    std::shared_ptr<ui::headless::HeadlessControl> image = window->add("Image1", "Image");

    // Stretch starts false and Picture names an earlier file, so a test can tell whether a call
    // replaced, cleared or left the picture.
    Form() {
        image->addProperty("Stretch", Variant(false));
        image->setProperty("Picture", Variant("earlier.bmp"));
    }
    std::string picture() const { return CStr(image->property("Picture")); }
    bool stretched() const { return CBool(image->property("Stretch")); }
};

class PhotoDisplay : public testing::Test {
  protected:
    // Members are built in declaration order, so dir_ exists before folder_ takes its path with a
    // trailing separator.
    TempFolder dir_{"photos"};
    std::string folder_ = dir_.path().string() + "/";
    Form form_;
    Nilva nilva_;
};

// Each case gets a fresh folder and form, so only its one file can match. Picture must then be the
// file's exact path on disk, with Stretch turned on.
TEST_F(PhotoDisplay, AcceptedPhotoIsShownStretchedWhateverTheCaseOfItsName) {
    // Name and content agree or not: the reader goes by the content, so a
    // bitmap saved under a .jpg name shows too.
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {{"0000001234.jpg", jpegBytes()},   {"0000001234.JPG", jpegBytes()},
                 {"0000001234.Jpg", bitmapBytes()}, {"0000001234.bmp", bitmapBytes()},
                 {"0000001234.BMP", bitmapBytes()}, {"0000001234.Bmp", jpegBytes()}};
    for (const auto& c : cases) {
        TempFolder dir("photos");
        const fs::path file = dir.file(c.file, c.bytes);
        Form form;
        nilva_.Fotografia(dir.path().string() + "/", "0000001234", *form.window);
        EXPECT_EQ(form.picture(), file.string()) << c.file;
        EXPECT_TRUE(form.stretched()) << c.file;
    }
}

TEST_F(PhotoDisplay, OnlyTheLastTenCharactersOfTheKeyNameThePhoto) {
    const fs::path file = dir_.file("0000001234.jpg", jpegBytes());
    dir_.file("990000001234.jpg", bitmapBytes());  // the whole key would find this one
    // The first key is 13 characters with leading spaces and the second is 12. Cutting each to its
    // last ten gives 0000001234, never the 990000001234 file.
    for (const std::string key : {"   0000001234", "990000001234", "0000001234"}) {
        Form form;
        nilva_.Fotografia(folder_, key, *form.window);
        EXPECT_EQ(form.picture(), file.string()) << key;
    }
    // A short key is used whole, trimmed; the name matches without regard to case.
    const fs::path short_ = dir_.file("emp07.BMP", bitmapBytes());
    // The key with spaces is trimmed to EMP07 and finds emp07.BMP.
    nilva_.Fotografia(folder_, "  EMP07 ", *form_.window);
    EXPECT_EQ(form_.picture(), short_.string());
}

TEST_F(PhotoDisplay, OtherExtensionLeavesTheWindowAndNoMatchClearsIt) {
    // A .png file with the key's name isn't taken, so Picture and Stretch stay as they were.
    dir_.file("0000001234.png", jpegBytes());
    nilva_.Fotografia(folder_, "0000001234", *form_.window);
    EXPECT_EQ(form_.picture(), "earlier.bmp");
    EXPECT_FALSE(form_.stretched());

    // A key with no matching file clears Picture but leaves Stretch alone.
    nilva_.Fotografia(folder_, "0000009999", *form_.window);
    EXPECT_EQ(form_.picture(), "");
    EXPECT_FALSE(form_.stretched());

    form_.image->setProperty("Picture", Variant("earlier.bmp"));
    // NOFoto clears Picture whatever it showed.
    nilva_.NOFoto(*form_.window);
    EXPECT_EQ(form_.picture(), "");
}

// After one employee's photo, an employee without one never keeps it on show.
TEST_F(PhotoDisplay, NoPhotoToBeFoundClearsThePreviousOne) {
    const fs::path shown = dir_.file("0000001234.jpg", jpegBytes());
    TempFolder empty("empty");
    const struct {
        const char* what;
        std::string folder;
        const char* key;
    } cases[] = {{"missing folder", folder_ + "nowhere/", "0000001234"},
                 {"missing folder without separator", folder_ + "nowhere/sub", "0000001234"},
                 {"empty folder", empty.path().string() + "/", "0000001234"},
                 {"missing photo", folder_, "0000009999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first shows the photo, so a blank Picture afterwards proves that the case
        // cleared it.
        nilva_.Fotografia(folder_, "0000001234", *form_.window);
        ASSERT_EQ(form_.picture(), shown.string());
        nilva_.Fotografia(c.folder, c.key, *form_.window);
        EXPECT_EQ(form_.picture(), "");
    }
}

TEST_F(PhotoDisplay, KeysNeverReachOutsideThePhotoFolder) {
    // photos/ holds the folder's only ordinary photo; its parent holds another.
    const fs::path photos = dir_.path() / "photos";
    fs::create_directories(photos / "sub");
    dir_.file("outside.jpg", jpegBytes());
    test_support::putBytes(photos / "a.jpg", jpegBytes());
    test_support::putBytes(photos / "sub" / "b.jpg", jpegBytes());
    test_support::putBytes(photos / ".jpg", jpegBytes());  // hidden
    const std::string folder = photos.string() + "/";
    // Relative paths with either separator, wildcards, a blank key and a subfolder's name all find
    // nothing, and the blank key doesn't find the hidden .jpg either.
    for (const std::string key :
         {"../outside", "..\\outside", "sub/b", "sub\\b", "*", "?", "a*", "          ", "sub"}) {
        Form form;
        nilva_.Fotografia(folder, key, *form.window);
        EXPECT_EQ(form.picture(), "") << "[" << key << "]";
    }
    // Wildcard characters in a key only match themselves.
    const fs::path literal = photos / "a*b?.jpg";
    test_support::putBytes(literal, jpegBytes());
    // A key with * and ? finds only the file whose name holds those very characters.
    nilva_.Fotografia(folder, "a*b?", *form_.window);
    EXPECT_EQ(form_.picture(), literal.string());
}

TEST_F(PhotoDisplay, UnreadablePictureRaises481) {
    const fs::path text = dir_.file("0000001234.jpg", "not a picture\r\n");
    // A .jpg file that isn't a picture raises 481 from both members and leaves the earlier picture
    // showing.
    EXPECT_EQ(errorOf([&] { nilva_.Fotografia(folder_, "0000001234", *form_.window); }), 481);
    EXPECT_EQ(errorOf([&] { nilva_.Fotografia_Esp(text.string(), *form_.image); }), 481);
    EXPECT_EQ(form_.picture(), "earlier.bmp");
}

// A FIFO in a photo's place is refused at once, never opened: 481 naming it.
TEST_F(PhotoDisplay, AFifoInAPhotosPlaceRaises481AtOnce) {
    const test_support::FifoGuard fifo(dir_ / "0000001234.jpg");
    const std::function<void()> calls[] = {
        [&] { nilva_.Fotografia(folder_, "0000001234", *form_.window); },
        [&] { nilva_.Fotografia_Esp(fifo.path().string(), *form_.image); },
    };
    for (const auto& call : calls) {
        // Both members raise InvalidPicture with a message that names the FIFO's path.
        EXPECT_EQ(test_support::descriptionOf(call, err::InvalidPicture),
                  "El archivo " + fifo.path().string() +
                      " no es un archivo común; no se lee como imagen");
    }
    EXPECT_EQ(form_.picture(), "earlier.bmp");
}

TEST_F(PhotoDisplay, FotografiaEspShowsTheFileItIsGiven) {
    const fs::path bmp = dir_.file("Foto.bmp", bitmapBytes());
    dir_.file("Foto.png", jpegBytes());

    // A missing file, an unsupported extension and a name without an extension all leave Picture
    // and Stretch alone.
    nilva_.Fotografia_Esp(folder_ + "missing.bmp", *form_.image);
    nilva_.Fotografia_Esp(folder_ + "Foto.png", *form_.image);
    nilva_.Fotografia_Esp(folder_ + "Foto", *form_.image);  // no extension is added
    EXPECT_EQ(form_.picture(), "earlier.bmp");
    EXPECT_FALSE(form_.stretched());

    // The name given in capitals finds Foto.bmp, and Picture then holds the name as it is on disk.
    nilva_.Fotografia_Esp(folder_ + "FOTO.BMP", *form_.image);
    EXPECT_EQ(form_.picture(), bmp.string());
    EXPECT_TRUE(form_.stretched());
}

TEST(PhotoWay, HandsTrimmedCapitalsToTheCaptureWindowAndStartsWithNoResult) {
    // The leftover result isn't returned: takePhoto answers empty and stores the trimmed,
    // upper-cased name and folder in photoState.
    toolbox::photoState().result = "left over";
    EXPECT_EQ(toolbox::takePhoto(" emp07 ", " c:\\fotos\\ "), "");
    EXPECT_EQ(toolbox::photoState().name, "EMP07");
    EXPECT_EQ(toolbox::photoState().folder, "C:\\FOTOS\\");
}

// Late bound, as clients of either build call them.
Variant call(com::Dispatch& object, std::string_view member, std::vector<Variant>& args) {
    return object.invoke(member, args);
}

// Collects member names from first through last, in table order. It gives nothing if first never
// appears, and runs to the end of the table if last never does.
std::vector<std::string> methodsBetween(const com::Dispatch& object, const std::string& first,
                                        const std::string& last) {
    std::vector<std::string> names;
    bool inside = false;
    for (const auto& m : object.memberTable().members()) {
        inside = inside || m.name == first;
        if (inside) names.push_back(m.name);
        if (m.name == last) break;
    }
    return names;
}

TEST(PhotoMembersLateBound, SitInInterfaceOrderInBothBuilds) {
    const auto qns = com::createObject("QNS.Nilva");
    const auto older = com::createObject("QuendaSys.Nilva");
    // QNS has Fotografia_Esp between NumRomano and Fotografia. The older build lacks it, and its
    // list is taken only as far as PhotoWay.
    EXPECT_EQ(methodsBetween(*qns, "NumRomano", "Access"),
              (std::vector<std::string>{"NumRomano", "Fotografia_Esp", "Fotografia", "NOFoto",
                                        "FechaValida", "Derecho", "PhotoWay", "Access"}));
    EXPECT_EQ(methodsBetween(*older, "NumRomano", "PhotoWay"),
              (std::vector<std::string>{"NumRomano", "Fotografia", "NOFoto", "FechaValida",
                                        "Derecho", "PhotoWay"}));
}

TEST(PhotoMembersLateBound, QnsCallsLeaveTheirTextArgumentsAlone) {
    TempFolder dir("photos");
    const fs::path file = dir.file("0000001234.jpg", jpegBytes());
    Form form;
    const auto qns = com::createObject("QNS.Nilva");
    // The key has two leading spaces, and the argument must still have them after the call.
    std::vector<Variant> args{Variant(dir.path().string() + "/"), Variant("  0000001234"),
                              Variant(ObjectRef(form.window))};
    call(*qns, "Fotografia", args);
    EXPECT_EQ(form.picture(), file.string());
    EXPECT_EQ(args[1].asString(), "  0000001234");

    form.image->setProperty("Picture", Variant("earlier.bmp"));
    std::vector<Variant> esp{Variant(file.string()), Variant(ObjectRef(form.image))};
    call(*qns, "Fotografia_Esp", esp);
    EXPECT_EQ(form.picture(), file.string());

    // PhotoWay returns empty here and leaves its name argument untrimmed.
    std::vector<Variant> way{Variant(" emp07 "), Variant(" c:\\fotos\\ ")};
    EXPECT_EQ(CStr(call(*qns, "PhotoWay", way)), "");
    EXPECT_EQ(way[0].asString(), " emp07 ");
}

TEST(PhotoMembersLateBound, OlderBuildLooksForTheWholeKeyInItsFixedFolder) {
    TempFolder root("root");
    setInstallRoot(root.path());
    // The older build takes only a key and a window, and looks in Bascula/Fotos below the install
    // root.
    const fs::path folder = root.path() / "Bascula" / "Fotos";
    fs::create_directories(folder);
    test_support::putBytes(folder / "  EMP07.jpg", jpegBytes());
    test_support::putBytes(folder / "0000001234.jpg", jpegBytes());
    const auto older = com::createObject("QuendaSys.Nilva");

    // The key is used untrimmed and whole, but matched without regard to case.
    const struct {
        const char* key;
        std::string picture;
    } cases[] = {{"  EMP07", (folder / "  EMP07.jpg").string()},
                 {"  emp07", (folder / "  EMP07.jpg").string()},
                 {"EMP07", ""},          // not trimmed
                 {"990000001234", ""}};  // not cut to ten characters
    for (const auto& c : cases) {
        Form form;
        std::vector<Variant> args{Variant(c.key), Variant(ObjectRef(form.window))};
        call(*older, "Fotografia", args);
        EXPECT_EQ(form.picture(), c.picture) << "[" << c.key << "]";
    }
    Form form;
    std::vector<Variant> three{Variant(folder.string() + "/"), Variant("0000001234"),
                               Variant(ObjectRef(form.window))};
    // Three arguments, as QNS takes them, raise an error in the older build, and Fotografia_Esp,
    // which that build lacks, raises 438.
    EXPECT_NE(errorOf([&] { call(*older, "Fotografia", three); }), 0);
    std::vector<Variant> esp{Variant("x.jpg"), Variant(ObjectRef(form.image))};
    EXPECT_EQ(errorOf([&] { call(*older, "Fotografia_Esp", esp); }), 438);
    // The install root is reset to an empty path for the tests that follow.
    setInstallRoot({});
}

}  // namespace
}  // namespace corwin::qns
