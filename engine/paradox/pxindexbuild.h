#pragma once
// Secondary indexes of a Paradox table appended to by streaming (see
// pxindexbuild.cpp).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/paradox/pxtable.h"

namespace engine::io {
class ScratchFile;
}

namespace engine::paradox {

class PxIndexBuilder {
public:
    // t: the table, its header and indexes read (rows stay on disk).
    explicit PxIndexBuilder(ParadoxTable& t);
    ~PxIndexBuilder();

    // Reads the values of the unique indexes of the rows already there.
    void start();
    // The unique values of a prepared row; KeyViolation when one of them is
    // held already. Give them to note() once the row is stored.
    std::vector<std::string> check(const ParadoxTable::Entry& e) const;
    void note(std::vector<std::string> keys);
    // Writes every secondary index again from the table file as it stands.
    void rebuild();

private:
    struct Sorter;
    void walk(const std::function<void(const std::uint8_t* rec, std::size_t block)>& f) const;
    std::string uniqueValue(const SecondaryIndex& ix, const std::uint8_t* rec) const;
    int compare(const Sorter& s, const std::uint8_t* a, const std::uint8_t* b) const;
    void spill(Sorter& s, io::ScratchFile& scratch) const;
    void writeIndex(Sorter& s, const io::ScratchFile& scratch, std::size_t records) const;

    ParadoxTable& t_;
    std::vector<std::pair<std::size_t, std::unordered_set<std::string>>> unique_;  // index position, values held
};

}  // namespace engine::paradox
