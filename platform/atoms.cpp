/*
 * Numbers map to a name and a reference count in one process-wide table: adding searches it by
 * name, deleting and reading go by number. The table has no lock, so calls from different threads
 * must not overlap.
 */
#include "platform/atoms.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr unsigned kFirstAtom = 0xC000;
// The largest value an ATOM holds, so the search for a free number counts in unsigned: a 16-bit
// counter would wrap to 0 and never end.
constexpr unsigned kLastAtom = 0xFFFF;
constexpr size_t kMaxName = 255;

struct Entry {
    std::string name;
    unsigned references;
};

std::map<ATOM, Entry>& Table() {
    static std::map<ATOM, Entry> table;
    return table;
}

}  // namespace

ATOM GlobalAddAtomA(const char* name) {
    if (!name || !*name || std::strlen(name) > kMaxName) return 0;
    auto& table = Table();
    // Adding "Key" and then "KEY" gives one number with two references, still spelt "Key".
    for (auto& [atom, entry] : table) {
        if (strcasecmp(entry.name.c_str(), name) == 0) {
            ++entry.references;
            return atom;
        }
    }
    // The lowest free number, so that a freed number is taken again before the table grows.
    for (unsigned atom = kFirstAtom; atom <= kLastAtom; ++atom) {
        if (table.count(static_cast<ATOM>(atom)) == 0) {
            table.emplace(static_cast<ATOM>(atom), Entry{name, 1});
            return static_cast<ATOM>(atom);
        }
    }
    return 0;
}

void GlobalDeleteAtom(ATOM atom) {
    auto& table = Table();
    auto found = table.find(atom);
    if (found != table.end() && --found->second.references == 0) table.erase(found);
}

unsigned GlobalGetAtomNameA(ATOM atom, char* buffer, int size) {
    const auto& table = Table();
    auto found = table.find(atom);
    if (found == table.end() || !buffer || size <= 0) return 0;
    // With size 4, "Hotkey" yields "Hot" and 3; size 0 was refused above, so size - 1 cannot go
    // negative.
    const size_t length = std::min(found->second.name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, found->second.name.data(), length);
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}
