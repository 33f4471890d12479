#pragma once
// A sequence with a movable hole: inserting or erasing at the hole costs
// nothing, and the hole moves by as many elements as it travels. A table's
// delete loop (each delete at or just after the last one) and its appends at
// the end so cost a constant each instead of shifting every later row.
#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace cl::detail {

template <typename T>
class GapVector {
public:
    std::size_t size() const { return items_.size() - gapLength(); }
    bool empty() const { return size() == 0; }

    T& operator[](std::size_t i) { return items_[physical(i)]; }
    const T& operator[](std::size_t i) const { return items_[physical(i)]; }

    void clear() {
        items_.clear();
        gapBegin_ = gapEnd_ = 0;
    }
    void shrink_to_fit() {
        close();
        items_.shrink_to_fit();
    }
    void reserve(std::size_t n) {
        close();
        items_.reserve(n);
    }
    void assign(std::size_t n, const T& v) {
        items_.assign(n, v);
        gapBegin_ = gapEnd_ = n;
    }
    void resize(std::size_t n) {
        close();
        items_.resize(n);
        gapBegin_ = gapEnd_ = n;
    }

    void push_back(T v) { insert(size(), std::move(v)); }

    void insert(std::size_t at, T v) {
        if (gapLength() == 0) {
            if (at == items_.size()) {   // the common append: no hole needed
                items_.push_back(std::move(v));
                gapBegin_ = gapEnd_ = items_.size();
                return;
            }
            grow();
        }
        moveGap(at);
        items_[gapBegin_++] = std::move(v);
    }

    void erase(std::size_t at) {
        moveGap(at);
        items_[gapEnd_] = T{};   // let go of what it holds now
        ++gapEnd_;
    }

    // Keeps, in order, the elements whose position (before) `keep(i)` is
    // true for; the others are handed to `letGo` (moved from). One pass,
    // whatever goes where.
    template <typename Keep, typename LetGo>
    void keepIf(Keep keep, LetGo letGo) {
        close();
        std::size_t out = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!keep(i)) {
                letGo(std::move(items_[i]));
                continue;
            }
            if (out != i) items_[out] = std::move(items_[i]);
            ++out;
        }
        items_.resize(out);
        gapBegin_ = gapEnd_ = out;
    }
    template <typename Keep>
    void keepIf(Keep keep) {
        keepIf(keep, [](T&&) {});
    }

    // The elements in order as at most two contiguous runs.
    std::span<const T> front() const { return {items_.data(), gapBegin_}; }
    std::span<const T> back() const { return {items_.data() + gapEnd_, items_.size() - gapEnd_}; }

private:
    std::size_t gapLength() const { return gapEnd_ - gapBegin_; }
    std::size_t physical(std::size_t i) const { return i < gapBegin_ ? i : i + gapLength(); }

    void moveGap(std::size_t at) {
        if (gapLength() == 0) {   // nothing to carry: moving onto itself would empty elements
            gapBegin_ = gapEnd_ = at;
            return;
        }
        if (at < gapBegin_) {
            const std::size_t n = gapBegin_ - at;
            std::move_backward(items_.begin() + static_cast<std::ptrdiff_t>(at),
                               items_.begin() + static_cast<std::ptrdiff_t>(gapBegin_),
                               items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
            gapBegin_ -= n;
            gapEnd_ -= n;
        } else if (at > gapBegin_) {
            const std::size_t n = at - gapBegin_;
            std::move(items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                      items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + n),
                      items_.begin() + static_cast<std::ptrdiff_t>(gapBegin_));
            gapBegin_ += n;
            gapEnd_ += n;
        }
    }

    // Doubles the hole (at least 16) at its current place.
    void grow() {
        const std::size_t extra = std::max<std::size_t>(16, size());
        const std::size_t tail = items_.size() - gapEnd_;
        items_.resize(items_.size() + extra);
        std::move_backward(items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                           items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + tail),
                           items_.end());
        gapEnd_ += extra;
    }

    // No hole left: the elements stand contiguous in order.
    void close() {
        if (gapLength() == 0) return;
        moveGap(size());
        items_.resize(gapBegin_);
        gapEnd_ = gapBegin_;
    }

    std::vector<T> items_;
    std::size_t gapBegin_ = 0, gapEnd_ = 0;   // the hole is [gapBegin_, gapEnd_)
};

}  // namespace cl::detail
