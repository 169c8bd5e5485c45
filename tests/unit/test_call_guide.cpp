// The call tables of the programmer's guide (docs/programming.md) against the
// list in abi/syscalls.h: every call has exactly one row, numbered as in the
// list, whose wrapper cell is the generated wrapper's name and parameters;
// no row names a call the list does not have; a wrapper written out
// elsewhere in the guide ("`long dided::read(...)`") is written as generated;
// the guide says where the unassigned numbers start; and the drawing
// routines it writes out are declared so in user/ui/widgets.h.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "abi/syscalls.h"

namespace {

struct ListedCall {
    unsigned number;
    const char* name;
    const char* parameters;  // as written in the list, e.g. "(uint32_t n)"
    const char* returns;     // "value" or "never"
};

#define LISTED_CALL(number, CONSTANT, name, group, returns, parameters, registers) \
    {number, #name, #parameters, #returns},
const ListedCall LIST[] = {DIDED_SYSCALLS(LISTED_CALL)};
#undef LISTED_CALL

std::string file_text(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string guide_text() { return file_text(DIDED_GUIDE_PATH); }

// The wrapper cells of the guide's call rows "| N | `cell` | ...", by number
// (several when a number has several rows).
std::multimap<unsigned, std::string> call_rows(const std::string& guide) {
    std::multimap<unsigned, std::string> rows;
    const std::regex row(R"(^\| *([0-9]+) *\| *`([^`]*)` *\|)");
    std::istringstream lines(guide);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) rows.emplace(std::stoul(match[1].str()), match[2].str());
    }
    return rows;
}

TEST(CallGuide, TheGuideIsThere) {
    const std::string guide = guide_text();
    ASSERT_FALSE(guide.empty()) << DIDED_GUIDE_PATH;
    EXPECT_GE(call_rows(guide).size(), 1u);
}

TEST(CallGuide, EveryCallHasOneRowWithItsWrapper) {
    const std::multimap<unsigned, std::string> rows = call_rows(guide_text());
    for (const ListedCall& call : LIST) {
        const std::string wrapper = std::string(call.name) + call.parameters;
        ASSERT_EQ(1u, rows.count(call.number)) << "call " << call.number << " (" << call.name << ")";
        EXPECT_EQ(wrapper, rows.find(call.number)->second) << "call " << call.number;
    }
}

TEST(CallGuide, NoRowNamesACallTheListDoesNotHave) {
    for (const auto& [number, cell] : call_rows(guide_text())) {
        EXPECT_LT(number, abi::SYSCALL_COUNT) << "the guide has a row for call " << number << ": " << cell;
    }
}

TEST(CallGuide, WrappersWrittenOutAreWrittenAsGenerated) {
    const std::string guide = guide_text();
    const std::regex written(R"(`(long|\[\[noreturn\]\] void) dided::(\w+)(\([^`]*\))`)");
    unsigned seen = 0;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), written); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        for (const ListedCall& call : LIST) {
            if (match[2].str() != call.name) continue;
            ++seen;
            EXPECT_EQ(std::string(call.parameters), match[3].str()) << match[0].str();
            EXPECT_EQ(std::string(call.returns) == "never" ? "[[noreturn]] void" : "long", match[1].str())
                << match[0].str();
        }
    }
    EXPECT_GE(seen, 1u);
}

TEST(CallGuide, TheGuideSaysWhereTheUnassignedNumbersStart) {
    const std::string sentence = "Numbers from " + std::to_string(abi::SYSCALL_COUNT) + " on give -38";
    EXPECT_NE(std::string::npos, guide_text().find(sentence)) << "expected: " << sentence;
}

// The declarations "`TYPE name(parameters)`" written in the guide's section
// on ui/widgets.h.
TEST(CallGuide, DrawingRoutinesAreWrittenAsDeclared) {
    const std::string guide = guide_text();
    const size_t start = guide.find("### `ui/widgets.h`");
    const size_t end = guide.find("### `ui/app.h`");
    ASSERT_NE(std::string::npos, start);
    ASSERT_NE(std::string::npos, end);
    const std::string section = guide.substr(start, end - start);
    const std::string header = file_text(DIDED_WIDGETS_PATH);
    ASSERT_FALSE(header.empty()) << DIDED_WIDGETS_PATH;
    const std::regex written(R"(`((long|void|uint32_t) \w+\([^`]*\))`)");
    unsigned seen = 0;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), written); it != std::sregex_iterator(); ++it) {
        ++seen;
        EXPECT_NE(std::string::npos, header.find((*it)[1].str() + ";")) << (*it)[1].str();
    }
    EXPECT_GE(seen, 8u);
}

}  // namespace
