// The built help file read back by two independent CHM readers (fp-utils' chmls and libchm's
// extract_chmLib), compared with the HTML copies beside the program, and checked for what a user
// relies on: every page reachable from the contents, no broken link, the hot keys and the
// settings keys that the program really uses.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

const fs::path kChm = TOVRIX_HELP_CHM;
const fs::path kHtmlDir = TOVRIX_HELP_HTML;
const fs::path kSourceDir = TOVRIX_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Text in GB2312, the help file's encoding, as UTF-8; nothing when a byte sequence is not GB2312.
std::optional<std::string> FromGb2312(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool IsPage(const std::string& name) {
    return name.ends_with(".html");
}

// Every match of the pattern's first group in text.
std::vector<std::string> Captures(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern, std::regex::icase);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.push_back((*it)[1].str());
    return found;
}

// Whether `word` stands in text on its own, not as part of a longer name.
bool MentionsWord(const std::string& text, const std::string& word) {
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && isNameChar(text[at - 1]);
        const size_t end = at + word.size();
        const bool after = end < text.size() && isNameChar(text[end]);
        if (!before && !after) return true;
    }
    return false;
}

// The help file as its two readers see it: chmls's listing and extract_chmLib's files.
class HelpFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::is_regular_file(kChm)) << kChm;
        const CommandResult listing = RunProgram({CHMLS, "-n", "list", kChm.string()});
        ASSERT_EQ(listing.code, 0) << "chmls cannot list " << kChm;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);) {
            // The files of the help itself sit in the root; "#" and "$" entries are the format's.
            if (line.size() > 1 && line[0] == '/' && line.find('/', 1) == std::string::npos &&
                line[1] != '#' && line[1] != '$' && line[1] != '_')
                listed_.insert(line.substr(1));
        }

        extracted_ = new TempDir;
        ASSERT_EQ(RunProgram({EXTRACT_CHMLIB, kChm.string(), extracted_->Path()}).code, 0)
            << "extract_chmLib cannot extract " << kChm;
        for (const auto& entry : fs::directory_iterator(extracted_->Path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name[0] != '#' && name[0] != '$' && name[0] != '_')
                extractedNames_.insert(name);
        }
    }

    static void TearDownTestSuite() {
        delete extracted_;
        extracted_ = nullptr;
    }

    static std::string Extracted(const std::string& name) {
        return ReadFile(extracted_->File(name));
    }

    // The pages and style sheets of the help, by the HTML copies beside the program.
    static std::set<std::string> Copies() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(kHtmlDir)) {
            const std::string name = entry.path().filename().string();
            if (IsPage(name) || name.ends_with(".css")) names.insert(name);
        }
        return names;
    }

    static std::set<std::string> Pages() {
        std::set<std::string> pages;
        for (const std::string& name : extractedNames_)
            if (IsPage(name)) pages.insert(name);
        return pages;
    }

    // The page text as UTF-8, failing the test when it is not GB2312.
    static std::string PageText(const std::string& name) {
        const auto text = FromGb2312(Extracted(name));
        EXPECT_TRUE(text) << name << " is not GB2312 text";
        return text.value_or("");
    }

    static inline std::set<std::string> listed_;
    static inline std::set<std::string> extractedNames_;
    static inline TempDir* extracted_ = nullptr;
};

TEST_F(HelpFile, BothReadersFindEveryPageOfTheHtmlCopiesWithTheContentsAndIndex) {
    const std::set<std::string> copies = Copies();
    ASSERT_TRUE(copies.contains("index.html"));
    ASSERT_TRUE(copies.contains("style.css"));

    std::set<std::string> expected = copies;
    expected.insert({"Tovrix.hhc", "Tovrix.hhk"});
    EXPECT_EQ(listed_, expected) << "chmls's listing";
    EXPECT_EQ(extractedNames_, expected) << "extract_chmLib's files";

    for (const std::string& name : copies) {
        if (!extractedNames_.contains(name)) continue;
        EXPECT_TRUE(Extracted(name) == ReadFile(kHtmlDir / name))
            << name << " in the help file differs from the HTML copy";
    }
}

// The #SYSTEM file holds the project's settings as records: a 16-bit code, a 16-bit length, data.
TEST_F(HelpFile, ProjectSettingsAreChineseWithTheHomePageAndTitle) {
    const std::string system = ReadFile(extracted_->File("#SYSTEM"));
    ASSERT_GE(system.size(), 4u);
    std::map<uint16_t, std::string> records;
    for (size_t at = 4; at + 4 <= system.size();) {
        uint16_t code, length;
        std::memcpy(&code, system.data() + at, 2);
        std::memcpy(&length, system.data() + at + 2, 2);
        ASSERT_LE(at + 4 + length, system.size());
        records[code] = system.substr(at + 4, length);
        at += 4 + length;
    }
    auto text = [&](uint16_t code) { return std::string(records[code].c_str()); };

    EXPECT_EQ(text(0), "Tovrix.hhc");
    EXPECT_EQ(text(1), "Tovrix.hhk");
    EXPECT_EQ(text(2), "index.html");
    EXPECT_EQ(FromGb2312(text(3)).value_or("<not GB2312>"), "Tovrix屏幕捕捉软件 帮助");
    ASSERT_GE(records[4].size(), 4u);
    uint32_t language;
    std::memcpy(&language, records[4].data(), 4);
    EXPECT_EQ(language, 0x804u);
}

TEST_F(HelpFile, EveryPageDeclaresGb2312AndIsInTheContents) {
    const std::string contents = Extracted("Tovrix.hhc");
    std::set<std::string> inContents;
    for (const std::string& local :
         Captures(contents, R"re(<param\s+name="Local"\s+value="([^"#]*))re"))
        inContents.insert(local);

    for (const std::string& page : Pages()) {
        const std::string bytes = Extracted(page);
        EXPECT_NE(bytes.find(R"(content="text/html; charset=gb2312")"), std::string::npos)
            << page << " does not declare its encoding";
        EXPECT_FALSE(PageText(page).empty());
        EXPECT_TRUE(inContents.contains(page)) << page << " is missing from the contents";
        EXPECT_EQ(Captures(bytes, R"re(<title>([^<]+)</title>)re").size(), 1u)
            << page << " has no title for the contents and the search";
    }
}

TEST_F(HelpFile, EveryLinkImageAndEntryLeadsToAPageAndAnchorInTheHelpFile) {
    const std::set<std::string> pages = Pages();
    auto anchorsOf = [&](const std::string& page) {
        std::set<std::string> anchors;
        for (const std::string& id : Captures(Extracted(page), R"re(\s(?:id|name)="([^"]+)")re"))
            anchors.insert(id);
        return anchors;
    };
    // A target of a link from `from`: a file in the help file, and an anchor of the page.
    auto check = [&](const std::string& from, const std::string& target) {
        if (std::regex_search(target, std::regex("^[a-zA-Z][a-zA-Z0-9+.-]*:"))) {
            ADD_FAILURE() << from << " links outside the help: " << target;
            return;
        }
        const size_t hash = target.find('#');
        const std::string file = hash == std::string::npos ? target : target.substr(0, hash);
        const std::string page = file.empty() ? from : file;
        if (!extractedNames_.contains(page)) {
            ADD_FAILURE() << from << " links to " << target << ", which is not in the help file";
            return;
        }
        if (hash != std::string::npos) {
            EXPECT_TRUE(anchorsOf(page).contains(target.substr(hash + 1)))
                << from << " links to " << target << ", whose anchor does not exist";
        }
    };

    size_t links = 0;
    for (const std::string& page : pages) {
        for (const std::string& target :
             Captures(Extracted(page), R"re(\s(?:href|src)\s*=\s*"([^"]*)")re")) {
            check(page, target);
            ++links;
        }
    }
    EXPECT_GT(links, 0u) << "no link found in the pages";
    for (const char* sitemap : {"Tovrix.hhc", "Tovrix.hhk"}) {
        const auto locals =
            Captures(Extracted(sitemap), R"re(<param\s+name="Local"\s+value="([^"]*)")re");
        EXPECT_FALSE(locals.empty()) << sitemap;
        for (const std::string& local : locals) check(sitemap, local);
    }
}

// The keys are taken from the program's own sources, so a hot key or a settings key added there
// and not described here fails the test.
TEST_F(HelpFile, PagesDescribeEveryHotKeyTheProgramRegisters) {
    const std::string source = ReadFile(kSourceDir / "settings/hot_key_settings.h");
    const auto keys = Captures(source, R"re(\{"HotKey\w+", "([^"]+)")re");
    ASSERT_EQ(keys.size(), 6u) << "the six hot keys not found in settings/hot_key_settings.h";
    for (const char* page : {"hotkeys.html", "commands.html", "index.html"}) {
        const std::string text = PageText(page);
        for (const std::string& key : keys)
            EXPECT_TRUE(MentionsWord(text, key)) << page << " lacks " << key;
    }
}

TEST_F(HelpFile, SettingsFilePageDescribesEveryKeyTheProgramReads) {
    const std::string source = ReadFile(kSourceDir / "settings/settings_file.cpp");
    const auto sections = Captures(source, R"re(kSection\s*=\s*QStringLiteral\("(\w+)"\))re");
    ASSERT_EQ(sections.size(), 1u) << "no section name found in settings/settings_file.cpp";
    auto keys = Captures(source, R"re(ini\.Read\w+\(kSection,\s*"(\w+)")re");
    ASSERT_FALSE(keys.empty()) << "no settings key found in settings/settings_file.cpp";
    for (const std::string& key : Captures(ReadFile(kSourceDir / "settings/hot_key_settings.h"),
                                           R"re(\{"(HotKey\w+)", ")re"))
        keys.push_back(key);

    const std::string text = PageText("inifile.html");
    EXPECT_NE(text.find("[" + sections[0] + "]"), std::string::npos);
    EXPECT_TRUE(MentionsWord(text, "tovrix.ini"));
    for (const std::string& key : keys) {
        EXPECT_TRUE(MentionsWord(text, key)) << "inifile.html lacks the key " << key;
        // Each key has its own row, which the other pages and the index link to.
        EXPECT_NE(text.find("id=\"" + key + "\""), std::string::npos) << key;
    }
}

}  // namespace
