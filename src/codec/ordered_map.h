// The object type of codec::Json: members in insertion order (a record's declared field order,
// a document's key order), with a hash index of their keys beside them, so that finding,
// adding or replacing a key costs the same in an object of a million keys as in one of ten.
//
// It offers basic_json what nlohmann::ordered_map offers (a vector of pair<const Key, T> with
// map-like look-ups), with the same results: a key added twice keeps its first place, erasing
// keeps the order of the rest. Objects smaller than KeyIndex::kFrom members have no index and
// are searched one key after another, as cheap as before; from that size on, every change
// keeps the index up to date, so that a const look-up never writes (a Json shared between
// threads for reading stays safe to read). The index holds positions, not addresses, so the
// vector may reallocate under it.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace addon::codec {

namespace ordered_map_internal {

// A keyed hash of a key (SipHash-1-3 under a key drawn at random once per process), so that
// the keys of a hostile document cannot be chosen to collide.
uint64_t HashKey(std::string_view key) noexcept;

// Open addressing with linear probing over the positions of the members. Each slot holds a
// position and 32 bits of its key's hash: the low bits choose the slot, all of them are
// compared before a key is, and growing the table needs no key again.
class KeyIndex {
 public:
  // Objects with fewer members have no index.
  static constexpr size_t kFrom = 16;

  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  bool Active() const { return !slots_.empty(); }
  void Clear() { slots_ = {}; }

  static uint32_t Tag(std::string_view key) { return static_cast<uint32_t>(HashKey(key)); }

  // The position of key, or kNotFound. key_at(i) is the key at position i.
  template <typename KeyAt>
  size_t Find(std::string_view key, uint32_t tag, const KeyAt& key_at) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position_plus_one == 0) return kNotFound;
      if (slot.tag == tag && std::string_view(key_at(slot.position_plus_one - 1)) == key) {
        return slot.position_plus_one - 1;
      }
    }
  }

  // Notes the member at position, whose key is not in the index yet. count: the members
  // indexed once it is added.
  void Add(uint32_t tag, size_t position, size_t count) {
    if (count * 2 > slots_.size()) Resize(count * 2);
    Place(tag, position);
  }

  // Indexes all count members from scratch.
  template <typename KeyAt>
  void Build(size_t count, const KeyAt& key_at) {
    slots_ = {};
    Resize(count * 2);
    for (size_t i = 0; i < count; ++i) Place(Tag(key_at(i)), i);
  }

  // Forgets the member at position, whose key has the tag.
  void Delete(uint32_t tag, size_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = tag & mask;
    while (slots_[i].position_plus_one != position + 1) i = (i + 1) & mask;
    // Later slots of the probe sequence move up into the gap, unless that would put them
    // before their home slot.
    for (size_t j = (i + 1) & mask; slots_[j].position_plus_one != 0; j = (j + 1) & mask) {
      size_t home = slots_[j].tag & mask;
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
  }

  // The members from position `from` on moved down by `by`.
  void ShiftDown(size_t from, size_t by) {
    for (Slot& slot : slots_) {
      if (slot.position_plus_one > from) slot.position_plus_one -= static_cast<uint32_t>(by);
    }
  }

 private:
  struct Slot {
    uint32_t position_plus_one = 0;  // 0: empty
    uint32_t tag = 0;
  };

  // At least `wanted` slots (a power of two), the present entries placed again.
  void Resize(size_t wanted) {
    size_t size = kFrom * 2;
    while (size < wanted) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old) {
      if (slot.position_plus_one != 0) Place(slot.tag, slot.position_plus_one - 1);
    }
  }

  void Place(uint32_t tag, size_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = tag & mask;
    while (slots_[i].position_plus_one != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(position + 1), tag};
  }

  std::vector<Slot> slots_;  // empty, or a power of two in size, at most half full
};

}  // namespace ordered_map_internal

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class OrderedMap {
  static_assert(std::is_same_v<Key, std::string>, "keys are text");
  using KeyIndex = ordered_map_internal::KeyIndex;

  // Types that a key can be looked up by without making a std::string of it.
  template <typename K>
  static constexpr bool kIsKeyLike = std::is_convertible_v<const K&, std::string_view>;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using Container = std::vector<value_type, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using allocator_type = Allocator;
  // basic_json offers its look-ups by any key-like type when the map names a transparent
  // comparison.
  using key_compare = std::equal_to<>;

  OrderedMap() = default;
  explicit OrderedMap(const Allocator& allocator) : entries_(allocator) {}
  template <class It>
  OrderedMap(It first, It last, const Allocator& allocator = Allocator()) : entries_(allocator) {
    insert(first, last);
  }
  OrderedMap(std::initializer_list<value_type> init, const Allocator& allocator = Allocator()) : entries_(allocator) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return entries_.begin(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator cbegin() const noexcept { return entries_.cbegin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const_iterator cend() const noexcept { return entries_.cend(); }
  reverse_iterator rbegin() noexcept { return entries_.rbegin(); }
  const_reverse_iterator rbegin() const noexcept { return entries_.rbegin(); }
  reverse_iterator rend() noexcept { return entries_.rend(); }
  const_reverse_iterator rend() const noexcept { return entries_.rend(); }

  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  size_type max_size() const noexcept { return std::min<size_type>(entries_.max_size(), UINT32_MAX - 1); }
  size_type capacity() const noexcept { return entries_.capacity(); }
  allocator_type get_allocator() const { return entries_.get_allocator(); }

  void reserve(size_type n) {
    if (n > entries_.capacity()) Grow(n);
  }
  void clear() noexcept {
    entries_.clear();
    index_.Clear();
  }

  // Adds the member when key is new; a key already there keeps its place and value.
  template <class K, class... Args>
    requires kIsKeyLike<K>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    if (size_t at = Position(key); at != KeyIndex::kNotFound) return {begin() + Offset(at), false};
    return {Append(std::forward<K>(key), std::forward<Args>(args)...), true};
  }
  template <class K, class... Args>
    requires kIsKeyLike<K>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    return emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  template <class InputIt>
    requires std::is_convertible_v<typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }

  template <class K>
    requires kIsKeyLike<K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <class K>
    requires kIsKeyLike<K>
  const T& operator[](K&& key) const {
    return at(key);
  }

  template <class K>
    requires kIsKeyLike<K>
  T& at(const K& key) {
    size_t position = Position(key);
    if (position == KeyIndex::kNotFound) throw std::out_of_range("key not found");
    return entries_[position].second;
  }
  template <class K>
    requires kIsKeyLike<K>
  const T& at(const K& key) const {
    size_t position = Position(key);
    if (position == KeyIndex::kNotFound) throw std::out_of_range("key not found");
    return entries_[position].second;
  }

  template <class K>
    requires kIsKeyLike<K>
  iterator find(const K& key) {
    size_t position = Position(key);
    return position == KeyIndex::kNotFound ? end() : begin() + Offset(position);
  }
  template <class K>
    requires kIsKeyLike<K>
  const_iterator find(const K& key) const {
    size_t position = Position(key);
    return position == KeyIndex::kNotFound ? end() : begin() + Offset(position);
  }
  template <class K>
    requires kIsKeyLike<K>
  size_type count(const K& key) const {
    return Position(key) == KeyIndex::kNotFound ? 0 : 1;
  }
  template <class K>
    requires kIsKeyLike<K>
  bool contains(const K& key) const {
    return Position(key) != KeyIndex::kNotFound;
  }

  template <class K>
    requires kIsKeyLike<K>
  size_type erase(const K& key) {
    size_t position = Position(key);
    if (position == KeyIndex::kNotFound) return 0;
    erase(cbegin() + Offset(position));
    return 1;
  }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  // The later members move down, in order.
  iterator erase(const_iterator first, const_iterator last) {
    const size_t from = static_cast<size_t>(first - cbegin());
    const size_t removed = static_cast<size_t>(last - first);
    if (removed == 0) return begin() + Offset(from);
    const bool keep_index = entries_.size() - removed >= KeyIndex::kFrom;
    if (!keep_index) {
      index_.Clear();
    } else {
      for (size_t i = from; i < from + removed; ++i) index_.Delete(KeyIndex::Tag(entries_[i].first), i);
      if (from + removed < entries_.size()) index_.ShiftDown(from + removed, removed);
    }
    // A pair with a const key cannot be assigned: each later member is rebuilt in its new place.
    for (size_t i = from; i + removed < entries_.size(); ++i) {
      std::destroy_at(&entries_[i]);
      std::construct_at(&entries_[i], std::move(entries_[i + removed]));
    }
    for (size_t i = 0; i < removed; ++i) entries_.pop_back();
    return begin() + Offset(from);
  }

  void swap(OrderedMap& other) noexcept {
    entries_.swap(other.entries_);
    std::swap(index_, other.index_);
  }
  friend void swap(OrderedMap& a, OrderedMap& b) noexcept { a.swap(b); }

  // Members compare in order, as the vector of them does.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }
  friend auto operator<=>(const OrderedMap& a, const OrderedMap& b) { return a.entries_ <=> b.entries_; }

 private:
  static difference_type Offset(size_t position) { return static_cast<difference_type>(position); }

  // Where key is, or KeyIndex::kNotFound.
  size_t Position(std::string_view key) const {
    if (!index_.Active()) {
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
      }
      return KeyIndex::kNotFound;
    }
    return index_.Find(key, KeyIndex::Tag(key), KeyAt());
  }

  auto KeyAt() const {
    return [this](size_t i) -> const std::string& { return entries_[i].first; };
  }

  // Adds a member whose key is not there yet.
  template <class K, class... Args>
  iterator Append(K&& key, Args&&... args) {
    if (entries_.size() == entries_.capacity()) {
      // The arguments may refer into the members that growing moves: they are taken first.
      Key new_key(std::forward<K>(key));
      T new_value(std::forward<Args>(args)...);
      Grow(std::max<size_t>(4, entries_.size() * 2));
      entries_.emplace_back(std::move(new_key), std::move(new_value));
    } else {
      entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    }
    const size_t count = entries_.size();
    if (count == KeyIndex::kFrom) {
      index_.Build(count, KeyAt());
    } else if (count > KeyIndex::kFrom) {
      index_.Add(KeyIndex::Tag(entries_.back().first), count - 1, count);
    }
    return std::prev(end());
  }

  // The vector's own growth would copy every value: a pair with a const key has no move that
  // cannot throw. Here the keys are copied and the values moved.
  void Grow(size_t capacity) {
    Container bigger(entries_.get_allocator());
    bigger.reserve(capacity);
    for (value_type& entry : entries_) bigger.emplace_back(std::move(entry));
    entries_.swap(bigger);
  }

  Container entries_;
  KeyIndex index_;
};

}  // namespace addon::codec
