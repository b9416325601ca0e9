// A log of what happened on the board, kept to its most recent entries: once it holds `capacity`
// entries each new one replaces the oldest, so that a host that runs for days (zlhub sensors
// --watch, a long hostile run) keeps a flat footprint however many accesses it makes.
//
// The logs are read by tests, which clear them before the accesses they look at. A reader that
// needs every entry since the last clear takes whole(): it fails with a std::logic_error once the
// log has lost some of them, rather than answer with a part that looks like the whole.
#pragma once

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

template <class T> class BoundedLog {
  public:
    // What a log keeps unless its owner says otherwise.
    static constexpr std::size_t kDefaultCapacity = 16384;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const BoundedLog *log, std::size_t index) : log_(log), index_(index) {}
        reference operator*() const { return (*log_)[index_]; }
        pointer operator->() const { return &(*log_)[index_]; }
        reference operator[](difference_type n) const { return (*log_)[index_ + n]; }
        const_iterator &operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++index_;
            return was;
        }
        const_iterator &operator--()
        {
            --index_;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --index_;
            return was;
        }
        const_iterator &operator+=(difference_type n)
        {
            index_ += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.index_ <=> b.index_;
        }

      private:
        const BoundedLog *log_ = nullptr;
        std::size_t index_ = 0;
    };

    explicit BoundedLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    void add(T entry)
    {
        if (entries_.size() < capacity_) {
            entries_.push_back(std::move(entry));
            return;
        }
        entries_[oldest_] = std::move(entry);
        oldest_ = (oldest_ + 1) % capacity_;
        dropped_++;
    }

    // The entries kept, oldest first.
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const T &operator[](std::size_t index) const { return entries_[(oldest_ + index) % entries_.size()]; }
    const T &at(std::size_t index) const
    {
        if (index >= entries_.size())
            throw std::out_of_range("no log entry " + std::to_string(index) + " among " +
                                    std::to_string(entries_.size()));
        return (*this)[index];
    }
    const T &front() const { return (*this)[0]; }
    const T &back() const { return (*this)[entries_.size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, entries_.size()); }
    // A copy of the entries kept, oldest first.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // The log as a whole since the last clear; a std::logic_error naming `what` when entries were lost.
    const BoundedLog &whole(const char *what) const
    {
        if (dropped_ != 0)
            throw std::logic_error(std::string(what) + " kept only the last " + std::to_string(capacity_) +
                                   " of " + std::to_string(capacity_ + dropped_) +
                                   " entries since it was cleared: clear it before the accesses to be read");
        return *this;
    }

    // How many entries were replaced since the last clear.
    std::size_t dropped() const { return dropped_; }
    std::size_t capacity() const { return capacity_; }

    void clear()
    {
        // The storage is given back, so that a log cleared after a burst does not keep its size.
        std::vector<T>().swap(entries_);
        oldest_ = 0;
        dropped_ = 0;
    }

  private:
    std::size_t capacity_;
    std::vector<T> entries_;
    std::size_t oldest_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace sim
