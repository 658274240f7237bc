// Splitting completed modules into resources (single resources and
// multipart/mixed entities) and writing them into a folder.
#include "CarouselFixtures.h"
#include "ScratchDirTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kService = 1024;
// Expected paths in these tests start with this tag as two hex digits, followed by the module id
// as four digits: tag 0x40 and module 1 give "40/0001". A change here means changing those strings
// too.
constexpr uint8_t kTag = 0x40;

// Goes by the string's own length, so NUL bytes and bytes above 0x7F come through unchanged and
// the result can be compared with what ReadFile returns.
Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty store and can
// number its modules from 1 again.
struct ResourcesTest : ScratchDirTest {
    CarouselResources resources;

    // Feeds one completed module under the fixed service and tag. The size is passed beside the
    // pointer, so entities with NUL bytes inside reach the parser whole. An empty type makes the
    // store look at the data itself.
    void Module(uint16_t id, const std::string& type, const std::string& data, uint8_t version = 0)
    {
        resources.ProcessModule(kService, kTag, id, version, type, reinterpret_cast<const uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size()));
    }
    // location -> content of module id's entry.
    std::map<std::string, std::string> Stored(uint16_t id) const
    {
        std::map<std::string, std::string> out;
        const auto m = resources.Modules().find(ModuleKey(kService, kTag, id));
        // A module without an entry gives an empty map, just as an entry without resources would.
        // A test that must tell the two apart has to ask Modules() directly.
        if (m != resources.Modules().end())
            for (const auto& [location, r] : m->second)
                out[location] = std::string(r.content.begin(), r.content.end());
        return out;
    }
    // Both lookups use at(), so a missing module or location throws and fails the test with a
    // message instead of reading past the end of a map.
    const Resource& At(uint16_t id, const std::string& location) const
    {
        return resources.Modules().at(ModuleKey(kService, kTag, id)).at(location);
    }
    // Every regular file below root, as paths relative to it.
    static std::set<std::string> FilesBelow(const fs::path& root)
    {
        std::set<std::string> out;
        // Folders are left out, so an empty one goes unnoticed. Comparing the whole set, rather
        // than looking for single files, is what makes a stray or misplaced file fail a test.
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                out.insert(fs::relative(e.path(), root).string());
        return out;
    }
};

// A data-broadcast module as broadcasters send it: a quoted boundary with a
// blank in it, a preamble, a BML document, a PNG picture, the resource list
// (never stored) and an epilogue.
const std::string kEntity =
    "Content-Type: multipart/mixed; boundary=\"--- arib\"\r\n"
    "\r\n"
    "preamble, ignored\r\n"
    "----- arib\r\n"
    "Content-Type: application/X-arib-bml; charset=\"euc-jp\"\r\n"
    "Content-Location: index.bml\r\n"
    "Content-Length: 13\r\n"
    "\r\n"
    "<bml>x</bml>\n"
    "\r\n"
    "----- arib\r\n"
    "content-type: image/X-arib-png\r\n"
    "CONTENT-LOCATION:   logo.png\r\n"
    "Content-Encoding: binary\r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "\x89PNG"
    "\r\n"
    "----- arib\r\n"
    "Content-Type: application/X-arib-resourceList\r\n"
    "Content-Location: list\r\n"
    "Content-Length: 3\r\n"
    "\r\n"
    "abc\r\n"
    "----- arib--\r\n"
    "epilogue\r\n";

}  // namespace

TEST_F(ResourcesTest, MultipartModuleYieldsItsPartsWithoutTheResourceList)
{
    // The boundary brings three dashes of its own, so with the leading "--" its delimiter line has
    // five. The declared 13 bytes are the 12 of "<bml>x</bml>" and its "\n"; the CRLF after them
    // belongs to the delimiter and must not end up in the content.
    Module(1, "multipart/mixed", kEntity, 3);
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"index.bml", "<bml>x</bml>\n"}, {"logo.png", "\x89PNG"}}));
    const Resource& png = At(1, "logo.png");
    EXPECT_EQ(png.contentType, "image/X-arib-png");
    EXPECT_EQ(png.contentEncoding, "binary");
    EXPECT_EQ(png.contentLength, 4);
    // Parts carry the version of the module they came in; here it is the 3 passed to Module above.
    EXPECT_EQ(png.moduleVersion, 3);
    EXPECT_EQ(png.relativePath, "40/0001/logo.png");
    // The header value is kept with its parameters and quotes, not shortened to the bare media
    // type.
    EXPECT_EQ(At(1, "index.bml").contentType, "application/X-arib-bml; charset=\"euc-jp\"");
}

// A type other than multipart/mixed stores the data as one resource under the empty location, even
// when the data would parse as an entity. An empty type or multipart/mixed sends it through the
// parser.
TEST_F(ResourcesTest, ModuleTypeDecidesBetweenOneResourceAndAnEntity)
{
    Module(1, "application/X-arib-bml", kEntity);  // stored whole, as it is
    Module(2, "", kEntity);                         // no type: parsed
    Module(3, "multipart/mixed", "<bml>not an entity</bml>");
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"", kEntity}}));
    EXPECT_EQ(At(1, "").contentType, "application/X-arib-bml");
    EXPECT_EQ(Stored(2).size(), 2u);
    EXPECT_TRUE(Stored(3).empty());
    // Data that yields no part must not leave an empty entry behind. Stored() cannot show this, as
    // it returns an empty map either way.
    EXPECT_TRUE(resources.Modules().find(ModuleKey(kService, kTag, 3)) == resources.Modules().end());
}

TEST(MultipartBoundary, FoundByTheRulesOfTheContentTypeLine)
{
    // 76 characters is the longest boundary accepted. One more gives an empty result, not one cut
    // to 76, since a shortened boundary would match the wrong delimiter lines.
    const std::string b76(76, 'b');
    // Quoted values run to the closing quote or, without one, to the end of the line. Unquoted
    // values end at a blank or tab and nowhere else, which is why "abc;" keeps its semicolon.
    // Blanks around the '=' are skipped, and the parameter name must be in lower case.
    const struct {
        std::string value;
        std::string boundary;
    } cases[] = {
        {"multipart/mixed; boundary=\"a b\"", "a b"},
        {"multipart/mixed; boundary=abc; charset=x", "abc;"},
        {"multipart/mixed; boundary = \t abc", "abc"},
        {"multipart/mixed;boundary=abc\tdef", "abc"},
        {"multipart/mixed; boundary=\"open", "open"},
        {"multipart/mixed; boundary=" + b76, b76},
        {"multipart/mixed; boundary=" + b76 + "b", ""},
        {"multipart/mixed; boundary=\"\"", ""},
        {"multipart/mixed; boundary=", ""},
        {"multipart/mixed; Boundary=abc", ""},
        {"multipart/mixed", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindBoundary(c.value), c.boundary) << c.value;
}

// One part (location a, content "1234") in entities that differ in one rule.
TEST_F(ResourcesTest, MultipartLineAndDelimiterRules)
{
    // Exactly four content bytes, matching the declared length. The rows for lone LF, CR and NUL
    // line ends spell out their own part, because this one has CRLF line ends.
    const std::string part = "Content-Location: a\r\nContent-Length: 4\r\n\r\n1234\r\n";
    // The rows marked false still hold a well-formed part, apart from the empty data, so an empty
    // result comes from the one broken rule. In "no boundary" the line "--" is what an empty
    // boundary would make a delimiter, and it must not count as one. The NUL is added through
    // std::string(1, '\0') because a literal would end at it.
    const struct {
        const char* name;
        std::string entity;
        bool found;
    } cases[] = {
        {"unquoted boundary keeps its ';'", "Content-Type: multipart/mixed; boundary=b; x=1\r\n--b;\r\n" + part, true},
        {"a delimiter without the ';' is none", "Content-Type: multipart/mixed; boundary=b;\r\n--b\r\n" + part, false},
        {"delimiter with trailing blanks is none", "Content-Type: multipart/mixed; boundary=b\r\n--b  \r\n" + part, false},
        {"delimiter compared without case", "Content-Type: multipart/mixed; boundary=b\r\n--B\r\n" + part, true},
        {"lone LF line ends", "Content-Type: multipart/mixed; boundary=b\n--b\nContent-Location: a\n"
                              "Content-Length: 4\n\n1234", true},
        {"lone CR and NUL line ends", "Content-Type: multipart/mixed; boundary=b\r--b" + std::string(1, '\0') +
                                          "Content-Location: a\rContent-Length: 4\r\r1234", true},
        {"header name without case", "content-type: multipart/mixed; boundary=b\r\n--b\r\n" + part, true},
        {"first line not a Content-Type", "X: y\r\nContent-Type: multipart/mixed; boundary=b\r\n--b\r\n" + part, false},
        {"not multipart", "Content-Type: text/plain; boundary=b\r\n--b\r\n" + part, false},
        {"no boundary", "Content-Type: multipart/mixed\r\n\r\n--\r\n" + part, false},
        {"close delimiter first", "Content-Type: multipart/mixed; boundary=b\r\n--b--\r\n--b\r\n" + part, false},
        {"empty data", "", false},
    };
    // Each case gets its own module id. Locations stored earlier under the same id stay when new
    // data lacks them, so with a shared id a part from one row could be taken for the result of
    // the next.
    uint16_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type is left empty so that the entity's own first line decides; the text/plain row
        // could not be tested with a module type that already says multipart/mixed.
        Module(id, "", c.entity);
        const auto stored = Stored(id);
        if (c.found) {
            EXPECT_EQ(stored, (std::map<std::string, std::string>{{"a", "1234"}}));
        } else {
            EXPECT_TRUE(stored.empty());
        }
        ++id;
    }
}

TEST_F(ResourcesTest, ContentLengthIsCutToTheModuleAndNeverNegative)
{
    const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n--b\r\n";
    // 100 bytes are declared but five are left in the module, so the part is "short" and its
    // length is recorded as 5.
    Module(1, "", head + "Content-Location: a\r\nContent-Length: 100\r\n\r\nshort");
    // This number does not fit into 64 bits. It must end up cut to the remaining five bytes like
    // any other length that is too large, not wrap round to some small or negative value.
    Module(2, "", head + "Content-Location: a\r\nContent-Length: 99999999999999999999\r\n\r\nshort");
    // A negative length counts as 0, so reading goes on right after the empty line and finds the
    // next delimiter there. In the second part the leading blanks are skipped and the number ends
    // at the first non-digit: "  3xyz" is 3.
    Module(3, "", head + "Content-Location: a\r\nContent-Length: -5\r\n\r\n--b\r\nContent-Location: c\r\n"
                         "Content-Length:  3xyz\r\n\r\nabc");
    // Without a length the part is empty and its content is read as lines,
    // so the delimiter inside it starts the next part.
    Module(4, "", head + "Content-Location: a\r\n\r\nbody\r\n--b\r\nContent-Location: d\r\n"
                         "Content-Length: 2\r\n\r\nok\r\n--b--\r\n");
    // The data ends inside the part's header. The part is still stored, with empty content,
    // although four bytes were announced.
    Module(5, "", head + "Content-Location: a\r\nContent-Length: 4");  // no empty line
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"a", "short"}}));
    EXPECT_EQ(At(1, "a").contentLength, 5);
    EXPECT_EQ(Stored(2), (std::map<std::string, std::string>{{"a", "short"}}));
    EXPECT_EQ(Stored(3), (std::map<std::string, std::string>{{"a", ""}, {"c", "abc"}}));
    EXPECT_EQ(Stored(4), (std::map<std::string, std::string>{{"a", ""}, {"d", "ok"}}));
    EXPECT_EQ(Stored(5), (std::map<std::string, std::string>{{"a", ""}}));
}

TEST_F(ResourcesTest, OverlongLineIsCutAndItsRestReadAsTheNextLine)
{
    // "X-Pad: " is 7 characters and 1016 more fill the line to 1023, the longest piece read as one
    // line. Content-Location follows without a line end, so it is recognised only if the cut falls
    // exactly there; one 'x' more or less would break the test.
    const std::string pad = "X-Pad: " + std::string(1023 - 7, 'x');
    Module(1, "", "Content-Type: multipart/mixed; boundary=b\r\n--b\r\n" + pad +
                      "Content-Location: tail.bml\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"tail.bml", "z"}}));
}

TEST_F(ResourcesTest, PartsWithTheSameLocationShareOneResource)
{
    // Neither part has a Content-Location, so both go under the empty location. The second
    // replaces the content "one" by "two", while the type stays that of the first.
    Module(1, "", "Content-Type: multipart/mixed; boundary=b\r\n--b\r\nContent-Type: image/jpeg\r\n"
                  "Content-Length: 3\r\n\r\none\r\n--b\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\ntwo");
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"", "two"}}));
    EXPECT_EQ(At(1, "").contentType, "image/jpeg") << "the first part's header stays";
}

TEST_F(ResourcesTest, NewModuleVersionReplacesSharedLocationsAndKeepsTheRest)
{
    const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n";
    Module(1, "", head + "--b\r\nContent-Location: a\r\nContent-Length: 2\r\n\r\na0\r\n"
                         "--b\r\nContent-Location: b\r\nContent-Length: 2\r\n\r\nb0\r\n", 0);
    // Version 1 sends location a again and leaves out b. The missing part is no deletion: b keeps
    // its content from version 0.
    Module(1, "", head + "--b\r\nContent-Location: a\r\nContent-Type: text/x\r\nContent-Length: 3\r\n\r\na1!\r\n", 1);
    EXPECT_EQ(Stored(1), (std::map<std::string, std::string>{{"a", "a1!"}, {"b", "b0"}}));
    EXPECT_EQ(At(1, "a").contentLength, 3);
    // Content and length are renewed, but the type stays as it was first stored. Version 0 gave a
    // no type, so the text/x sent now is not taken over.
    EXPECT_EQ(At(1, "a").contentType, "");
    // Dropping removes the module with everything gathered over its versions, b included. The
    // return value tells whether there was an entry, so the second call gives false.
    EXPECT_TRUE(resources.DropModule(ModuleKey(kService, kTag, 1)));
    EXPECT_FALSE(resources.DropModule(ModuleKey(kService, kTag, 1)));
    EXPECT_TRUE(Stored(1).empty());
}

TEST_F(ResourcesTest, HeaderFieldsAreCutTo79Characters)
{
    // 100 characters are well over the limit of 79, which applies to the type and to the location
    // alike.
    const std::string longText(100, 'q');
    Module(1, "", "Content-Type: multipart/mixed; boundary=b\r\n--b\r\nContent-Type: " + longText +
                      "\r\nContent-Location: " + longText + "\r\nContent-Length: 1\r\n\r\nz");
    const auto& entry = resources.Modules().at(ModuleKey(kService, kTag, 1));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry.begin()->first, std::string(79, 'q'));
    EXPECT_EQ(entry.begin()->second.contentType, std::string(79, 'q'));
    // "40/0001/" is 8 characters and the cut location 79, together 87: the path is built from the
    // location after the cut.
    EXPECT_EQ(entry.begin()->second.relativePath.size(), 87u);
}

// Locations from the broadcast can only name a place inside the module's
// folder, however they are written.
TEST_F(ResourcesTest, SavedPathsStayInsideTheFolder)
{
    // Slash and backslash both separate names, and a colon becomes '_'. Empty names, "." and ".."
    // are dropped rather than resolved, so "c\..\..\d" gives c/d and not d. A location of which no
    // name is left gives no file.
    const struct {
        std::string location;
        std::string saved;  // empty: not written
    } cases[] = {
        {"index.bml", "40/0001/index.bml"},
        {"sub/pic.png", "40/0001/sub/pic.png"},
        {"../../x", "40/0001/x"},
        {"/etc/y", "40/0001/etc/y"},
        {"C:\\z", "40/0001/C_/z"},
        {"a//./b", "40/0001/a/b"},
        {"c\\..\\..\\d", "40/0001/c/d"},
        {"..", ""},
        {"/./", ""},
    };
    std::string entity = "Content-Type: multipart/mixed; boundary=b\r\n";
    std::set<std::string> expected;
    for (const auto& c : cases) {
        // The location doubles as the part's content, so reading a file back tells which part was
        // written to it.
        entity += "--b\r\nContent-Location: " + c.location + "\r\nContent-Length: " +
                  std::to_string(c.location.size()) + "\r\n\r\n" + c.location + "\r\n";
        if (!c.saved.empty())
            expected.insert(c.saved);
    }
    Module(1, "", entity);
    // Nothing creates this folder or its parent beforehand; Save has to make the whole chain.
    const fs::path folder = dir_ / "save" / "1024-20080320-213000";
    std::vector<SavedFile> written;
    resources.Save(folder.string(), kService, kTag, &written);

    // The listing starts at the scratch folder, two levels above the target, so that a file which
    // climbed out of the target shows up as well.
    EXPECT_EQ(FilesBelow(dir_), [&] {
        std::set<std::string> all;
        for (const auto& e : expected)
            all.insert("save/1024-20080320-213000/" + e);
        return all;
    }());
    // Parts without a usable path are passed over and do not appear in the list: nine parts went
    // in and seven are reported.
    EXPECT_EQ(written.size(), expected.size());
    for (const auto& c : cases) {
        if (!c.saved.empty()) {
            EXPECT_EQ(ReadFile((folder / c.saved).string()), B(c.location)) << c.location;
        }
    }
}

TEST_F(ResourcesTest, ResourcesWithoutLocationGetTheExtensionOfTheirType)
{
    const struct {
        const char* type;
        const char* file;
    } cases[] = {
        {"application/X-arib-bml", "40/0001.bml"},
        {"application/X-arib-btable", "40/0002.bta"},
        {"image/X-arib-png", "40/0003.png"},
        {"image/jpeg", "40/0004.jpg"},
        {"image/X-arib-mng", "40/0005"},
        {"application/x-arib-bml", "40/0006"},  // the rules are case-sensitive
    };
    // A row's position gives its module id, and the id is part of the expected file name. Rows
    // can't be moved or inserted without renumbering those after them.
    uint16_t id = 1;
    for (const auto& c : cases)
        Module(id++, c.type, c.type);
    // The list of written files is optional; null means that the caller does not want it.
    resources.Save(dir_.string(), kService, kTag, nullptr);
    std::set<std::string> expected;
    for (const auto& c : cases) {
        expected.insert(c.file);
        EXPECT_EQ(ReadFile((dir_ / c.file).string()), B(c.type));
    }
    EXPECT_EQ(FilesBelow(dir_), expected);
}

TEST_F(ResourcesTest, SavingWritesOnlyTheServiceComponentAndReplacesFiles)
{
    Module(1, "application/X-arib-bml", "mine");
    // Same module id under another tag, then under another service. The tag would show as a folder
    // "41", but the service is not part of the path: its "svc" would land in the same 40/0001.bml,
    // and only the content check below can reveal that.
    resources.ProcessModule(kService, 0x41, 1, 0, "application/X-arib-bml", B("tag").data(), 3);
    resources.ProcessModule(kService + 1, kTag, 1, 0, "application/X-arib-bml", B("svc").data(), 3);
    fs::create_directories(dir_ / "40");
    // Puts a file where the resource goes, so that the first Save has to replace an existing one.
    Touch((dir_ / "40" / "0001.bml").string());
    std::vector<SavedFile> written;
    resources.Save(dir_.string(), kService, kTag, &written);
    // The list is appended to, not cleared, so two calls leave two entries for the one file.
    resources.Save(dir_.string(), kService, kTag, &written);  // saving twice writes the same
    EXPECT_EQ(FilesBelow(dir_), (std::set<std::string>{"40/0001.bml"}));
    EXPECT_EQ(ReadFile((dir_ / "40/0001.bml").string()), B("mine"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].path, (dir_ / "40/0001.bml").string());
    EXPECT_EQ(written[0].bytes, 4u);
    EXPECT_EQ(written[0].type, "application/X-arib-bml");
}

TEST_F(ResourcesTest, FileThatCannotBeCreatedIsSkipped)
{
    Module(1, "", "Content-Type: multipart/mixed; boundary=b\r\n--b\r\nContent-Location: a/x\r\n"
                  "Content-Length: 1\r\n\r\n1\r\n--b\r\nContent-Location: b\r\nContent-Length: 1\r\n\r\n2");
    fs::create_directories(dir_ / "40" / "0001");
    Touch((dir_ / "40" / "0001" / "a").string());  // a file where a folder must go
    std::vector<SavedFile> written;
    resources.Save(dir_.string(), kService, kTag, &written);
    // The blocked a/x is left out of the list, and the failure does not keep b from being written.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ReadFile((dir_ / "40/0001/b").string()), B("2"));
}

// Each file that cannot be written is reported with the system's reason: a
// folder blocked by a file, and a file on a full disk (/dev/full takes the
// open and refuses the bytes), which must not count as written.
TEST_F(ResourcesTest, FailedWritesAreReportedWithTheirReason)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Module(1, "", "Content-Type: multipart/mixed; boundary=b\r\n--b\r\nContent-Location: a/x\r\n"
                  "Content-Length: 1\r\n\r\n1\r\n--b\r\nContent-Location: b\r\nContent-Length: 1\r\n\r\n2");
    fs::create_directories(dir_ / "40" / "0001");
    Touch((dir_ / "40" / "0001" / "a").string());
    // Opening the path of resource b follows this link to the full device, so the open succeeds
    // and the error appears when the bytes are written or flushed. A Save that checked the open
    // alone would report b as written.
    fs::create_symlink("/dev/full", dir_ / "40" / "0001" / "b");
    std::vector<SavedFile> written;
    std::vector<SaveFailure> failed;
    resources.Save(dir_.string(), kService, kTag, &written, &failed);
    EXPECT_TRUE(written.empty());
    ASSERT_EQ(failed.size(), 2u);
    // The path reported is the folder that could not be made, "a", not the file a/x that was to go
    // into it.
    EXPECT_EQ(failed[0].path, (dir_ / "40/0001/a").string());
    // The wording is left open here, as the error for a blocked folder can differ. For the full
    // disk below the exact system text is expected.
    EXPECT_FALSE(failed[0].reason.empty());
    EXPECT_EQ(failed[1].path, (dir_ / "40/0001/b").string());
    EXPECT_EQ(failed[1].reason, std::strerror(ENOSPC));
}

// Through the carousel: the PID picks the record, the record the service
// and component whose resources are written.
TEST_F(ResourcesTest, CarouselSavesByPidAndRefusesPidsWithoutCarousel)
{
    CarouselRecorder rec;
    CDataCarousel carousel;
    CarouselFeeder data{carousel, 0x0140, kService, kTag};
    CarouselFeeder other{carousel, 0x0141, kService, 0x41};
    // Both components complete the same module id, each with one block of four bytes, under
    // different PIDs and tags. If the wrong record were picked, the folder would be "41" and the
    // content "othr".
    for (const CarouselFeeder* f : {&data, &other}) {
        ASSERT_TRUE(f->Dii(DiiMessage(1, 64, {{2, 4, 0, TypeDescriptor("application/X-arib-bml")}})));
        f->Ddb(DdbMessage(1, 2, 0, 0, B(f == &data ? "data" : "othr")));
    }
    const std::string folder = (dir_ / "1024-20080320-213000").string();
    EXPECT_EQ(carousel.SaveFiles(folder, 0x0110), 0);  // a video PID
    // A PID without a carousel must be refused before any folder is created, or each such attempt
    // would leave an empty one behind.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(carousel.SaveFiles(folder, 0x0140), 1);
    EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"40/0002.bml"}));
    EXPECT_EQ(ReadFile(folder + "/40/0002.bml"), B("data"));
}
