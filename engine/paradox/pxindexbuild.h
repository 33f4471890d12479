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
    // canDefer: the caller can leave rows out on close (see findRepeats),
    // so the values of unique indexes need not all be held.
    explicit PxIndexBuilder(ParadoxTable& t, bool canDefer = false);
    ~PxIndexBuilder();

    // Reads the values of the unique indexes of the rows already there.
    void start();
    // The unique values of a prepared row; KeyViolation when one of them is
    // held already. Give them to note() once the row is stored.
    std::vector<std::string> check(const ParadoxTable::Entry& e) const;
    void note(std::vector<std::string> keys);
    // True once the values held outgrew the sort budget (and were dropped):
    // repeats are then found on close by findRepeats.
    bool deferred() const { return deferred_; }

    // A row given to findRepeats: its record and its arrival (0 for a row
    // already in the table, else its place among the new rows, from 1).
    using RowSink = std::function<void(const std::uint8_t* rec, std::uint32_t arrival)>;
    struct Repeat {
        std::uint32_t arrival;
        std::string index;  // the unique index whose value it repeats
    };
    // `rows` gives every row to its sink; the new rows whose value of a
    // unique index an earlier row (old, or new and arrived before) holds
    // are returned by arrival, ascending. Sorted in runs in a scratch file.
    std::vector<Repeat> findRepeats(const std::function<void(const RowSink&)>& rows) const;

    // Writes every secondary index again from the table file as it stands.
    void rebuild();

private:
    struct Sorter;
    void walk(const std::function<void(const std::uint8_t* rec, std::size_t block)>& f) const;
    std::string uniqueValue(const SecondaryIndex& ix, const std::uint8_t* rec) const;
    int compare(const Sorter& s, const std::uint8_t* a, const std::uint8_t* b) const;
    void spill(Sorter& s, io::ScratchFile& scratch) const;
    void writeIndex(Sorter& s, const io::ScratchFile& scratch, std::size_t records) const;

    void dropHeld();

    ParadoxTable& t_;
    std::vector<std::pair<std::size_t, std::unordered_set<std::string>>> unique_;  // index position, values held
    bool canDefer_ = false, deferred_ = false;
    std::size_t heldBytes_ = 0;
};

}  // namespace engine::paradox
