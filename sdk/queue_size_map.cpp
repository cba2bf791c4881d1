#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <pybind11/stl_bind.h>

#include "registration.h"

#include "record_fields/record_fields.h"

namespace py = pybind11;

namespace {

using Map = tesri::sdk::MessageQueueSizeMap;
using Key = Map::key_type;
using Size = Map::mapped_type;

// Walks a copy of the map's entries taken when iteration starts. Iterating the
// map itself would hold iterators into its nodes, and a script that deletes an
// entry or assigns the map while a Python iterator is pending would make the
// next step read freed memory; the copy keeps every step well defined.
template <typename Entry>
class SnapshotIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = Entry;

  SnapshotIterator(std::shared_ptr<const std::vector<Entry>> entries, std::size_t index)
      : entries_(std::move(entries)), index_(index) {}

  Entry operator*() const { return (*entries_)[index_]; }
  SnapshotIterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator==(const SnapshotIterator& other) const { return index_ == other.index_; }
  bool operator!=(const SnapshotIterator& other) const { return index_ != other.index_; }

 private:
  std::shared_ptr<const std::vector<Entry>> entries_;
  std::size_t index_;
};

template <typename Entry, typename Project>
py::iterator iterateSnapshot(const Map& map, Project project) {
  auto entries = std::make_shared<std::vector<Entry>>();
  entries->reserve(map.size());
  for (const auto& entry : map) {
    entries->push_back(project(entry));
  }
  const std::size_t count = entries->size();
  std::shared_ptr<const std::vector<Entry>> shared = std::move(entries);
  return py::make_iterator(SnapshotIterator<Entry>(shared, 0), SnapshotIterator<Entry>(shared, count));
}

py::iterator iterateKeys(const Map& map) {
  return iterateSnapshot<Key>(map, [](const Map::value_type& entry) { return entry.first; });
}

py::iterator iterateValues(const Map& map) {
  return iterateSnapshot<Size>(map, [](const Map::value_type& entry) { return entry.second; });
}

py::iterator iterateItems(const Map& map) {
  return iterateSnapshot<std::pair<Key, Size>>(
      map, [](const Map::value_type& entry) { return std::pair<Key, Size>(entry.first, entry.second); });
}

// The view objects of keys(), values() and items(): live length and lookup,
// iteration over a copy (see SnapshotIterator).
class KeysOf : public record_fields::MapKeysView {
 public:
  explicit KeysOf(Map& map) : map_(map) {}
  std::size_t len() override { return map_.size(); }
  py::iterator iter() override { return iterateKeys(map_); }
  bool contains(const py::handle& key) override {
    try {
      return map_.find(key.cast<Key>()) != map_.end();
    } catch (const py::cast_error&) {
      return false;
    }
  }

 private:
  Map& map_;
};

class ValuesOf : public record_fields::MapValuesView {
 public:
  explicit ValuesOf(Map& map) : map_(map) {}
  std::size_t len() override { return map_.size(); }
  py::iterator iter() override { return iterateValues(map_); }

 private:
  Map& map_;
};

class ItemsOf : public record_fields::MapItemsView {
 public:
  explicit ItemsOf(Map& map) : map_(map) {}
  std::size_t len() override { return map_.size(); }
  py::iterator iter() override { return iterateItems(map_); }

 private:
  Map& map_;
};

// Swaps the iterating members of the bound map for the snapshot ones while
// keeping the class's member order: the members that follow them are taken
// out and put back in their order after the new ones.
template <typename Class>
void iterateOverSnapshots(Class& cls) {
  const char* const following[] = {"__getitem__", "__contains__", "__setitem__", "__delitem__", "__len__"};
  const py::dict members(cls.attr("__dict__"));
  std::vector<std::pair<const char*, py::object>> kept;
  for (const char* name : following) {
    kept.emplace_back(name, members[name]);
  }
  for (const char* name : {"__iter__", "keys", "values", "items", "__getitem__", "__contains__", "__setitem__",
                           "__delitem__", "__len__"}) {
    py::delattr(cls, name);
  }
  cls.def("__iter__", &iterateKeys, py::keep_alive<0, 1>());
  cls.def(
      "keys", [](Map& map) {
        return std::unique_ptr<record_fields::MapKeysView>(std::make_unique<KeysOf>(map));
      },
      py::keep_alive<0, 1>());
  cls.def(
      "values", [](Map& map) {
        return std::unique_ptr<record_fields::MapValuesView>(std::make_unique<ValuesOf>(map));
      },
      py::keep_alive<0, 1>());
  cls.def(
      "items", [](Map& map) {
        return std::unique_ptr<record_fields::MapItemsView>(std::make_unique<ItemsOf>(map));
      },
      py::keep_alive<0, 1>());
  for (auto& [name, member] : kept) {
    py::setattr(cls, name, member);
  }
}

}  // namespace

void bindMessageQueueSizeMap(py::module_& m) {
  auto cls = py::bind_map<Map>(m, "MessageQueueSizeMap");
  iterateOverSnapshots(cls);
}
